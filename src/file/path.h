// Pure functions on slash-separated path strings; none touches the file
// system. Functions that return views return views into their argument.
#ifndef FILE_PATH_H_
#define FILE_PATH_H_

#include <initializer_list>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"

namespace file {

namespace internal {
// Joins the non-empty pieces with single slashes at the joints; when
// `honor_absolute` is set a piece that starts with "/" restarts the result.
std::string JoinPathImpl(bool honor_absolute,
                         std::initializer_list<absl::string_view> pieces);
// (stem, extension) of the base name, split at its last dot.
std::pair<absl::string_view, absl::string_view> SplitBasename(absl::string_view path);
}  // namespace internal

// a + "/" + b, with exactly one slash dropped when both bring one.
std::string JoinPath(absl::string_view a, absl::string_view b);

// (directory part, base name) at the last slash; the directory part keeps a
// trailing slash only for the root.
std::pair<absl::string_view, absl::string_view> SplitPath(absl::string_view path);
absl::string_view Dirname(absl::string_view path);
absl::string_view Basename(absl::string_view path);
absl::string_view Stem(absl::string_view path);
// Without the dot.
absl::string_view Extension(absl::string_view path);

bool IsAbsolutePath(absl::string_view path);
// Appends "/" to a non-empty path that does not end with one.
std::string AddSlash(absl::string_view path);
// Drops every "/" that directly follows another.
std::string CollapseSlashes(absl::string_view path);

// Lexical clean: collapses slashes, drops "." components, resolves ".."
// against earlier components (never above the root of an absolute path),
// removes a trailing slash; "" becomes ".". Reads up to the first NUL byte.
std::string CleanPath(absl::string_view path);

}  // namespace file

#endif  // FILE_PATH_H_
