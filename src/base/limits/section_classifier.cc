/*
 * Assigns an importance to executable sections by name and keeps a process-wide registry of
 * sections with their importance. Callers draw one class from the registry with GetSections and
 * can pass the list to SortAndCoalesce to get fewer, larger ranges. Classifying a name does not
 * register it; in this code entries enter the registry through SwapElementsForTesting.
 */
#include "base/limits/section_classifier.h"

#include <algorithm>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "absl/types/span.h"
#include "base/limits/resource_limits.h"

namespace program_image_remapper::classification {
namespace {

using Registry = std::vector<std::pair<Section, MemoryImportance>>;

// Created on first use and never deleted, so it stays usable during static destruction.
Registry& MutableSections() {
  static Registry* const sections = new Registry;
  return *sections;
}

constexpr absl::string_view kHotSections[] = {".text", ".text.hot", "quenfor_malloc"};

// Start-up, exit and loader data, and code known to be cold.
constexpr absl::string_view kUnimportantSections[] = {
    ".fini",          ".init",           ".iplt",
    ".dynstr",        ".dynsym",         ".interp",
    ".eh_frame",      ".gnu.hash",       ".rela.dyn",
    ".rela.plt",      ".relr.dyn",       ".fini_array",
    "malloc_hook",    ".gnu.version",    ".eh_frame_hdr",
    ".note.ABI-tag",  ".text.startup",   ".text.unknown",
    "__libc_atexit",  ".gnu.version_r",  ".text.unlikely",
    ".gcc_except_table", "__libc_IO_vtables", "__libc_thread_subfreeres",
    "__libc_thread_freeres_fn",
};

// Compares whole names, so ".text.hot.foo" does not match ".text.hot".
bool IsOneOf(absl::string_view name, absl::Span<const absl::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The "_cold" suffix is tested first and so wins over the name tables. The build-id note follows
// --lock_buildid at the time of the call, so a later flag change affects later calls. Names found
// nowhere are kDefault.
MemoryImportance ClassifySection(absl::string_view name) {
  if (name.size() >= 5 && absl::EndsWith(name, "_cold")) return MemoryImportance::kUnimportant;
  if (name == ".note.gnu.build-id") {
    return absl::GetFlag(FLAGS_lock_buildid) ? MemoryImportance::kBuildId
                                             : MemoryImportance::kUnimportant;
  }
  if (IsOneOf(name, kHotSections)) return MemoryImportance::kHot;
  if (IsOneOf(name, kUnimportantSections)) return MemoryImportance::kUnimportant;
  return MemoryImportance::kDefault;
}

std::vector<Section> GetSections(MemoryImportance importance) {
  std::vector<Section> result;
  for (const auto& [section, section_importance] : MutableSections()) {
    if (section_importance == importance) result.push_back(section);
  }
  return result;
}

// Works on its own copy, so the caller's order is kept. Sorting by start lets one pass compare
// each section with just the last range produced.
std::vector<Section> SortAndCoalesce(std::vector<Section> sections) {
  std::sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<Section> result;
  for (const Section& s : sections) {
    if (result.empty()) {
      result.push_back(s);
      continue;
    }
    Section& last = result.back();
    // The gap of the later section decides. After 10-20, a section at 24-30 with gap 5 merges
    // because 4 < 5, giving 10-30; one starting at 25 does not.
    const bool merges = s.merge_gap == 0 ? s.start == last.end : s.start - last.end < s.merge_gap;
    if (merges) {
      last.end = s.end;
    } else {
      result.push_back(Section{s.start, s.end, 0});
    }
  }
  return result;
}

// Gathers the entries of `importance` at the tail, copies them out, erases them and appends the
// new ones. The partition is stable, so both groups keep their registration order. Swapping twice
// with the same vector restores the original entries of that class.
void SwapElementsForTesting(std::vector<Section>& sections, MemoryImportance importance) {
  Registry& registry = MutableSections();
  const auto moved = std::stable_partition(
      registry.begin(), registry.end(),
      [importance](const auto& entry) { return entry.second != importance; });
  std::vector<Section> taken;
  for (auto it = moved; it != registry.end(); ++it) taken.push_back(it->first);
  registry.erase(moved, registry.end());
  for (const Section& s : sections) registry.emplace_back(s, importance);
  // Assigned last, because the loop above still reads the caller's sections.
  sections = std::move(taken);
}

void LockBuildIdForTesting(bool lock) { absl::SetFlag(&FLAGS_lock_buildid, lock); }

}  // namespace program_image_remapper::classification
