/*
 * Follows values through setting, copying, comparing and clearing, checking both the content and
 * whether a string was allocated.
 */
#include "strings/lazy_string.h"

#include "gtest/gtest.h"

namespace {

using VISTRELx_strings::LazyString;

TEST(LazyStringTest, AllocatesOnlyWhenSet) {
  LazyString empty;
  LazyString copy(empty);
  EXPECT_FALSE(copy.allocated());
  // Comparing addresses shows that an unset value returns the shared string itself.
  EXPECT_EQ(&copy.get(), &LazyString::EmptyString());

  LazyString set_empty;
  set_empty.set("");
  EXPECT_TRUE(set_empty.allocated());
  EXPECT_TRUE(set_empty.Equals(empty));
  EXPECT_TRUE(empty.Equals(set_empty));

  LazyString text;
  text.set("abc");
  EXPECT_FALSE(text.Equals(empty));
  EXPECT_FALSE(empty.Equals(text));
  copy = text;
  EXPECT_TRUE(copy.Equals(text));
  EXPECT_EQ(copy.get(), "abc");
  const LazyString& same = copy;
  copy = same;  // Assignment to itself keeps the content.
  EXPECT_EQ(copy.get(), "abc");
  LazyString other;
  other.set("abd");
  EXPECT_FALSE(other.Equals(text));
  // Assigning an unset value frees the string the target held.
  copy = empty;
  EXPECT_FALSE(copy.allocated());
  text.clear();
  EXPECT_FALSE(text.allocated());
  EXPECT_EQ(text.get(), "");
}

}  // namespace
