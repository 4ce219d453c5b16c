/*
 * Finds the verbose level of one source file. The constructor cuts the file name into a module
 * name and a path once; each call of Level then reads the current vmodule text and the
 * process-wide level and matches the patterns afresh. No level is cached, so a call costs more the
 * more patterns are set.
 */
#include "base/vlog_site.h"

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "base/log_globals.h"
#include "base/logging.h"

namespace base_logging {
namespace {

// Glob match with "*" (any run) and "?" (any one character).
bool GlobMatches(absl::string_view pattern, absl::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = absl::string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != absl::string_view::npos) {
      // Mismatch after a star: let that star take one more character and retry from there. Only
      // the latest star is remembered, since it can absorb whatever an earlier one could. For
      // "*er" and "reader", the first "e" fails at "a", and the star grows until the final "er"
      // fits.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

VLogSite::VLogSite(absl::string_view file) {
  const size_t slash = file.rfind('/');
  const size_t base_start = slash == absl::string_view::npos ? 0 : slash + 1;
  // The search starts at the base name, so a dot in a directory name does not cut the path.
  // "src/a/reader-inl.h" gives the path "src/a/reader-inl" and the module "reader".
  const size_t dot = file.find('.', base_start);
  absl::string_view path = file.substr(0, dot);
  path_ = std::string(path);
  absl::string_view module = path.substr(base_start);
  absl::ConsumeSuffix(&module, "-inl");
  module_ = std::string(module);
}

int VLogSite::Level() const {
  return VLogLevelFromModules(VLogModules(), module_, path_, VLogLevel());
}

int VLogLevelFromModules(absl::string_view modules, absl::string_view module,
                         absl::string_view path, int fallback) {
  for (absl::string_view entry : absl::StrSplit(modules, ',', absl::SkipEmpty())) {
    const size_t equals = entry.rfind('=');
    if (equals == absl::string_view::npos) continue;
    int level = 0;
    if (!absl::SimpleAtoi(entry.substr(equals + 1), &level)) continue;
    const absl::string_view pattern = entry.substr(0, equals);
    const absl::string_view subject = absl::StrContains(pattern, '/') ? path : module;
    if (GlobMatches(pattern, subject)) return level;
  }
  return fallback;
}

}  // namespace base_logging
