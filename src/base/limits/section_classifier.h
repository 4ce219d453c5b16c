// Sorting the executable's sections by how much their pages matter, and the
// registry of classified sections that page locking works from.
#ifndef BASE_LIMITS_SECTION_CLASSIFIER_H_
#define BASE_LIMITS_SECTION_CLASSIFIER_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"

namespace program_image_remapper::classification {

struct Section {
  uintptr_t start;
  uintptr_t end;  // exclusive
  // Sections closer than this merge; 0: only touching sections merge.
  uintptr_t merge_gap;
};

enum class MemoryImportance {
  kUnimportant = 1,
  kDefault = 2,
  kHot = 3,
  kBuildId = 4,
};

MemoryImportance ClassifySection(absl::string_view name);

// The registered sections of one class, in registration order.
std::vector<Section> GetSections(MemoryImportance importance);

// Sorted by start (then end), with touching or near sections merged.
std::vector<Section> SortAndCoalesce(std::vector<Section> sections);

// Exchanges the registry's sections of `importance` with `sections`.
void SwapElementsForTesting(std::vector<Section>& sections, MemoryImportance importance);

// Whether the build-id note counts as kBuildId (default: --lock_buildid).
void LockBuildIdForTesting(bool lock);

}  // namespace program_image_remapper::classification

#endif  // BASE_LIMITS_SECTION_CLASSIFIER_H_
