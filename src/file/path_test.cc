/*
 * Table-driven checks of the path functions, with each row giving an input and its exact result.
 * The rows concentrate on the edges: empty text, the root, repeated slashes, dots that are not
 * whole components, and ".." beyond the start. Most loops print the input on failure to identify
 * the row.
 */
#include "file/path.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(CleanPathTest, Table) {
  struct Case {
    // A std::string with an explicit length, because the last two rows contain NUL bytes that a C
    // string would end at.
    std::string input;
    const char* clean;
  };
  // In "x/y/../../../z" two ".." cancel "y" and "x" and the third is kept, giving "../z";
  // "/a/b/../../.." stops at the root instead. "..b" and "..." are ordinary names.
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {".", "."},
      {"./", "."},
      {"..", ".."},
      {"../", ".."},
      {"../..", "../.."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"//a//b/", "/a/b"},
      {"a/./b", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"a/b/../../..", ".."},
      {"x/y/../../../z", "../z"},
      {"../../a/b/..", "../../a"},
      {"/a/b/../../..", "/"},
      {"./a/./b/.", "a/b"},
      {".hidden", ".hidden"},
      {"a/..b", "a/..b"},
      {"a/.../b", "a/.../b"},
      {"a/./b", "a/b"},
      {"a/./../b/..", "."},
      {"../a/../..", "../.."},
      {std::string("a/b\0/../c", 9), "a/b"},
      {std::string("\0abc", 4), "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file::CleanPath(c.input), c.clean) << "input: " << c.input;
  }
}

// The slash at the joint is added or dropped as needed, but slashes inside a piece stay, hence
// "a///b".
TEST(JoinPathTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  const Case cases[] = {
      {"a/", "/b", "a/b"}, {"a", "/b", "a/b"}, {"a", "b", "a/b"},
      {"", "b", "b"},      {"a", "", "a"},     {"a//", "//b", "a///b"},
      {"a/", "b", "a/b"},  {"", "", ""},       {"/", "/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
  }
  // With the flag set, "/b" discards the "a" before it; without it, the same pieces are simply
  // joined.
  EXPECT_EQ(file::internal::JoinPathImpl(true, {"a", "/b", "c"}), "/b/c");
  EXPECT_EQ(file::internal::JoinPathImpl(false, {"a", "/b", "c"}), "a/b/c");
  EXPECT_EQ(file::internal::JoinPathImpl(false, {"", "a", "", "b", ""}), "a/b");
  // The middle "/" is used up entirely by the slash already there, and "b" must not get a second
  // one.
  EXPECT_EQ(file::internal::JoinPathImpl(false, {"a/", "/", "b"}), "a/b");
  EXPECT_EQ(file::internal::JoinPathImpl(false, {}), "");
}

TEST(SplitPathTest, Table) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
  };
  // A trailing slash means an empty base name: "a/" splits into "a" and "", not into "" and "a".
  const Case cases[] = {
      {"/a", "/", "a"}, {"a/b/c", "a/b", "c"}, {"a", "", "a"},
      {"a/", "a", ""},  {"/", "/", ""},        {"", "", ""},
  };
  for (const Case& c : cases) {
    auto [dir, base] = file::SplitPath(c.path);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(file::Dirname(c.path), c.dir);
    EXPECT_EQ(file::Basename(c.path), c.base);
  }
}

TEST(StemAndExtensionTest, Table) {
  struct Case {
    const char* path;
    const char* stem;
    const char* extension;
  };
  // Only the last dot of the base name counts, so "b.tar.gz" keeps "b.tar" as its stem and the dot
  // in the directory "a.b" is ignored.
  const Case cases[] = {
      {"a/b.tar.gz", "b.tar", "gz"}, {"a/.profile", "", "profile"},
      {"a.b/c", "c", ""},            {"a/b.", "b", ""},
      {"plain", "plain", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file::Stem(c.path), c.stem) << c.path;
    EXPECT_EQ(file::Extension(c.path), c.extension) << c.path;
  }
}

TEST(PathPredicatesTest, AbsoluteAddSlashCollapse) {
  EXPECT_FALSE(file::IsAbsolutePath(""));
  EXPECT_FALSE(file::IsAbsolutePath("a/b"));
  EXPECT_TRUE(file::IsAbsolutePath("/a"));
  EXPECT_EQ(file::AddSlash("a"), "a/");
  EXPECT_EQ(file::AddSlash("a/"), "a/");
  // An empty path stays empty; adding a slash would turn it into the root.
  EXPECT_EQ(file::AddSlash(""), "");
  EXPECT_EQ(file::CollapseSlashes("a//b///c"), "a/b/c");
  // Runs shrink to one slash, but the leading and trailing ones stay, unlike in CleanPath, which
  // removes the trailing one.
  EXPECT_EQ(file::CollapseSlashes("///a/"), "/a/");
  EXPECT_EQ(file::CollapseSlashes(""), "");
}

}  // namespace
