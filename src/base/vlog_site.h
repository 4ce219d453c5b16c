// Verbose logging per source file. A file's level is that of the first
// pattern of the vmodule setting ("mod=2,other*=1") that matches it, else the
// process-wide verbose level. A pattern without a slash matches the file's
// module name (base name up to the first dot, without an "-inl" suffix); one
// with a slash matches the path without its extension. "*" and "?" are
// wildcards.
#ifndef BASE_VLOG_SITE_H_
#define BASE_VLOG_SITE_H_

#include <string>

#include "absl/strings/string_view.h"

namespace base_logging {

class VLogSite {
 public:
  explicit VLogSite(absl::string_view file);

  // Follows changes of the settings at once.
  int Level() const;
  bool IsEnabled(int level) const { return level <= Level(); }

 private:
  std::string module_;  // base name without extension and "-inl"
  std::string path_;    // full path without extension
};

// The level the vmodule text `modules` gives a file of that module name and
// path, or `fallback` when no pattern matches.
int VLogLevelFromModules(absl::string_view modules, absl::string_view module,
                         absl::string_view path, int fallback);

}  // namespace base_logging

#endif  // BASE_VLOG_SITE_H_
