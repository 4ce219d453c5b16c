/*
 * Joins, splits and cleans paths by looking at their text alone. Dirname, Basename, Stem and
 * Extension all rest on SplitPath's search for the last slash, and their empty results are still
 * views into the argument. JoinPath and JoinPathImpl build a new string and leave "." and ".."
 * alone; CleanPath resolves those by rewriting a copy in place.
 */
#include "file/path.h"

#include <cstring>

namespace file {
namespace internal {

std::string JoinPathImpl(bool honor_absolute,
                         std::initializer_list<absl::string_view> pieces) {
  size_t total = 0;
  for (absl::string_view piece : pieces) total += piece.size();
  std::string result;
  // Upper bound: all pieces plus one slash per joint. The check keeps size() - 1 from wrapping
  // around for an empty list.
  result.reserve(total + (pieces.size() > 0 ? pieces.size() - 1 : 0));
  bool ends_with_slash = false;
  for (absl::string_view piece : pieces) {
    // Skipping here keeps front() off an empty view and avoids a slash for a piece that adds
    // nothing.
    if (piece.empty()) continue;
    if (piece.front() == '/') {
      if (honor_absolute) {
        result.clear();
      } else if (ends_with_slash) {
        // One slash is dropped, not the whole run: "a//" and "//b" give "a///b".
        piece.remove_prefix(1);
      }
    } else if (!result.empty() && !ends_with_slash) {
      result.push_back('/');
    }
    // A piece "/" after "a/" is empty by now. The result still ends with its slash, so the flag
    // stays true and a following "b" gives "a/b".
    if (piece.empty()) continue;
    result.append(piece.data(), piece.size());
    ends_with_slash = piece.back() == '/';
  }
  return result;
}

// A leading dot counts as the split point too: ".profile" has an empty stem and the extension
// "profile".
std::pair<absl::string_view, absl::string_view> SplitBasename(absl::string_view path) {
  absl::string_view base = Basename(path);
  size_t dot = base.rfind('.');
  if (dot == absl::string_view::npos) {
    return {base, base.substr(base.size())};
  }
  return {base.substr(0, dot), base.substr(dot + 1)};
}

}  // namespace internal

std::string JoinPath(absl::string_view a, absl::string_view b) {
  return internal::JoinPathImpl(false, {a, b});
}

std::pair<absl::string_view, absl::string_view> SplitPath(absl::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == absl::string_view::npos) return {path.substr(0, 0), path};
  // The root keeps its slash; otherwise the directory of "/a" would be empty, like that of the
  // relative "a".
  if (slash == 0) return {path.substr(0, 1), path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

absl::string_view Dirname(absl::string_view path) { return SplitPath(path).first; }
absl::string_view Basename(absl::string_view path) { return SplitPath(path).second; }
absl::string_view Stem(absl::string_view path) {
  return internal::SplitBasename(path).first;
}
absl::string_view Extension(absl::string_view path) {
  return internal::SplitBasename(path).second;
}

bool IsAbsolutePath(absl::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string AddSlash(absl::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

std::string CollapseSlashes(absl::string_view path) {
  std::string result;
  result.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result.push_back(c);
  }
  return result;
}

std::string CleanPath(absl::string_view unclean) {
  // Everything after an embedded NUL is ignored.
  const size_t nul = unclean.find('\0');
  if (nul != absl::string_view::npos) unclean = unclean.substr(0, nul);

  // One pass over a copy, writing behind the read position.
  std::string path(unclean);
  // src reads and dst writes in the same buffer. No step writes more than it has read, so dst
  // cannot overtake src, and the terminating NUL ends both the loop and the lookahead.
  const char* src = path.c_str();
  char* dst = path.data();
  char* const start = dst;
  const bool absolute = *src == '/';
  if (absolute) {
    *dst++ = *src++;
    while (*src == '/') ++src;
  }
  // The output is never backed over below the floor.
  char* floor = dst;

  while (*src != '\0') {
    // "." as a whole component: dropped.
    if (src[0] == '.' && (src[1] == '/' || src[1] == '\0')) {
      src += src[1] == '/' ? 2 : 1;
    } else if (src[0] == '.' && src[1] == '.' && (src[2] == '/' || src[2] == '\0')) {
      src += 2;
      const bool more = *src == '/';
      if (more) ++src;
      // Output above the floor ends with a slash here. For "a/b/" the steps back pass that slash
      // and "b", leaving "a/". At the floor of an absolute path neither branch applies and ".." is
      // dropped.
      if (dst != floor) {
        // Remove the last component: back over its trailing slash, then to
        // just after the previous slash (or to the floor).
        --dst;
        while (dst != floor && dst[-1] != '/') --dst;
      } else if (!absolute) {
        *dst++ = '.';
        *dst++ = '.';
        if (more) *dst++ = '/';
        // A kept ".." moves the floor behind it so that a later ".." cannot cancel it:
        // "../a/../.." removes "a" and gives "../..".
        floor = dst;
      }
    } else {
      while (*src != '/' && *src != '\0') *dst++ = *src++;
      if (*src == '/') *dst++ = *src++;
    }
    while (*src == '/') ++src;
  }

  path.resize(static_cast<size_t>(dst - start));
  // Components can cancel out completely, as in "a/..".
  if (path.empty()) return ".";
  // The size check keeps the root "/" from becoming empty.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace file
