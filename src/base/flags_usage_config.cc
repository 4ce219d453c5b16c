/*
 * Selects the flags that Abseil's help lists for this program, builds the version text and maps
 * the old-style help calls onto Abseil's. File names are cut to their path below the source root.
 * Short help then compares the base name with the program's name, and package help compares the
 * directory with a set that is built once from the build target and from the files that pass the
 * short test. These rules take effect once InstallFlagsUsageConfig has handed them to Abseil.
 */
#include "base/flags_usage_config.h"

#include <iostream>
#include <set>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/program_name.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/usage.h"
#include "absl/flags/usage_config.h"
#include "absl/strings/match.h"
#include "absl/strings/strip.h"
#include "absl/strings/str_cat.h"
#include "platform/build_data/build_data.h"

namespace base {
namespace {

// The directory part of a path, up to and including its last separator.
absl::string_view DirectoryOf(absl::string_view path) {
  // The separator stays on the result so that prefix tests respect whole directory names: "base/"
  // is no prefix of "base2/". A path without a separator gives an empty directory.
  const size_t separator = path.find_last_of("/\\");
  return separator == absl::string_view::npos ? absl::string_view()
                                              : path.substr(0, separator + 1);
}

absl::string_view BaseNameOf(absl::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == absl::string_view::npos ? path : path.substr(separator + 1);
}

// Computed on first use; flags registered later do not change it.
const std::set<std::string>& PackageDirectories() {
  // Built once, even with several threads calling, and never freed, so it stays usable while the
  // process exits. The initialiser must not call ContainsHelppackageFlags, which would enter this
  // initialisation again.
  static const std::set<std::string>* directories = [] {
    auto* result = new std::set<std::string>;
    absl::string_view target = VISTRELx_BuildData::TargetName();
    // The target "//base/context:tool" adds "base/context/"; one without the leading slashes or
    // the colon adds nothing.
    if (absl::ConsumePrefix(&target, "//")) {
      const size_t colon = target.find(':');
      if (colon != absl::string_view::npos) {
        result->insert(absl::StrCat(target.substr(0, colon), "/"));
      }
    }
    absl::flags_internal::ForEachFlag([&](absl::CommandLineFlag& flag) {
      if (flag.IsRetired()) return;
      const std::string file = CleanFileName(flag.Filename());
      if (ContainsHelpshortFlags(file)) result->insert(std::string(DirectoryOf(file)));
    });
    return result;
  }();
  return *directories;
}

void ReportHelp(absl::flags_internal::HelpMode mode, absl::string_view match,
                absl::string_view usage) {
  // HandleUsageFlags takes the mode and the match from Abseil's process-wide settings, so both
  // must be set before it runs.
  absl::flags_internal::SetFlagsHelpMode(mode);
  absl::flags_internal::SetFlagsHelpMatchSubstr(match);
  absl::flags_internal::HandleUsageFlags(
      std::cout, usage.empty() ? absl::ProgramUsageMessage() : usage);
  // Cleared so that a later look at the usage flags does not find this request and print help
  // again.
  absl::flags_internal::SetFlagsHelpMode(absl::flags_internal::HelpMode::kNone);
}

}  // namespace

std::string CleanFileName(absl::string_view name) {
  constexpr absl::string_view kRoot = "/quenfor3/";
  // The last occurrence counts: "/a/quenfor3/b/quenfor3/base/x.cc" becomes "base/x.cc". A name
  // without the root only loses its leading slashes, and one made of slashes alone becomes empty.
  const size_t root = name.rfind(kRoot);
  if (root != absl::string_view::npos) name.remove_prefix(root + kRoot.size());
  const size_t first = name.find_first_not_of('/');
  return first == absl::string_view::npos ? std::string() : std::string(name.substr(first));
}

bool ContainsHelpshortFlags(absl::string_view file) {
  absl::string_view base_name = BaseNameOf(file);
  const std::string program = absl::flags_internal::ShortProgramInvocationName();
  // For a program called "tool", "tool.cc" and "tool_main.cc" pass, while "toolbox.cc" and
  // "tool_test.cc" share the prefix but fail the test of what follows it.
  if (!absl::ConsumePrefix(&base_name, program)) return false;
  return absl::StartsWith(base_name, ".") || absl::StartsWith(base_name, "-main.") ||
         absl::StartsWith(base_name, "_main.");
}

bool ContainsHelppackageFlags(absl::string_view file) {
  const absl::string_view directory = DirectoryOf(file);
  for (const std::string& candidate : PackageDirectories()) {
    // A prefix match also takes in subdirectories, so "base/" covers "base/context/x.cc". The
    // candidates are relative to the source root, so `file` has to be a cleaned name.
    if (absl::StartsWith(directory, candidate)) return true;
  }
  return false;
}

std::string VersionString() {
  std::string text = absl::StrCat(
      absl::flags_internal::ShortProgramInvocationName(), "\n",
      VISTRELx_BuildData::Timestamp(), "\nBuilt by ", VISTRELx_BuildData::BuildInfo(),
      "\nBuilt as ", VISTRELx_BuildData::TargetName());
  const absl::string_view client = VISTRELx_BuildData::ClientInfo();
  // The client and label lines appear only when they have a value; the other lines are always
  // written.
  if (!client.empty()) absl::StrAppend(&text, "\nBuilt from ", client);
  const absl::string_view label = VISTRELx_BuildData::BuildLabel();
  if (!label.empty()) absl::StrAppend(&text, "\nBuild label: ", label);
  absl::StrAppend(&text, "\nBuild tool: ", VISTRELx_BuildData::BuildTool(),
                  "\nBuild target ", VISTRELx_BuildData::BuildTarget(),
                  "\nBuilt with --verifiable=",
                  VISTRELx_BuildData::IsVerifiable() ? "true" : "false",
                  "\nBuild FDO type: ", VISTRELx_BuildData::FdoType(),
                  "\nBuild LTO type: ", VISTRELx_BuildData::LtoType(),
                  "\nBuild Propeller type: ", VISTRELx_BuildData::PropellerType(),
                  "\nBuild PGHO type: ", VISTRELx_BuildData::PghoType(),
                  "\nNo HVL version info", "\n");
  return text;
}

void InstallFlagsUsageConfig() {
  absl::FlagsUsageConfig config;
  config.contains_helpshort_flags = &ContainsHelpshortFlags;
  // Plain help uses the package test too, so it lists the same files as package help.
  config.contains_help_flags = &ContainsHelppackageFlags;
  config.contains_helppackage_flags = &ContainsHelppackageFlags;
  config.version_string = &VersionString;
  config.normalize_filename = &CleanFileName;
  absl::SetFlagsUsageConfig(config);
}

void ReportCommandLineHelp(absl::string_view match, absl::string_view usage) {
  // An empty match filters nothing, so the full listing is printed.
  if (match.empty()) {
    ReportCommandLineFullHelp(usage);
  } else {
    ReportCommandLineHelpMatch(match, usage);
  }
}

void ReportCommandLineShortHelp(absl::string_view usage) {
  ReportHelp(absl::flags_internal::HelpMode::kShort, "", usage);
}

void ReportCommandLineFullHelp(absl::string_view usage) {
  ReportHelp(absl::flags_internal::HelpMode::kFull, "", usage);
}

void ReportCommandLineHelpMatch(absl::string_view match, absl::string_view usage) {
  ReportHelp(absl::flags_internal::HelpMode::kMatch, match, usage);
}

}  // namespace base
