// The fixed module layout of DOVRA_CODE symbols in a 1500-unit square frame
// centred on (750, 750): four finder patterns on two perpendicular
// diameters, and metadata and payload modules on concentric rings.
#ifndef PELINDOR_MOBILE_DOVRACODE_MODULES_H_
#define PELINDOR_MOBILE_DOVRACODE_MODULES_H_

#include <cstdint>
#include <utility>

#include "absl/types/span.h"

namespace pelindor {
namespace dovracode {

// A module position (x, y) in layout units, x to the right, y downwards.
using ModuleLocation = std::pair<int16_t, int16_t>;

class Modules {
 public:
  static constexpr int kFinderPatternCount = 4;
  static constexpr int kMetadataModuleCount = 24;
  static constexpr int kPayloadModuleCount = 280;

  // Below, left of, above and right of the centre; they pair with the
  // top-left, top-right, fourth-corner and bottom-left patterns of a triple.
  static absl::Span<const ModuleLocation> GetCodeFinderPatternCenterLocations();
  static absl::Span<const ModuleLocation> GetMetadataModuleLocations();
  static absl::Span<const ModuleLocation> GetPayloadModuleLocations();
};

}  // namespace dovracode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DOVRACODE_MODULES_H_
