#include "pelindor/mobile/aztec/detector/fixed_modules.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace pelindor {
namespace aztec {
namespace {

// Reference grid lines lie every this many modules from the centre.
constexpr int kReferenceSpacing = 16;

}  // namespace

FixedModules AztecFixedModules(const AztecStructure& structure) {
  const int d = structure.dimension();
  const int centre = d / 2;
  const int ring = structure.core_layers();
  FixedModules fixed(static_cast<size_t>(d) * d, -1);
  const auto at = [&](int column, int row) -> int8_t& {
    return fixed[static_cast<size_t>(row) * d + column];
  };
  for (int row = 0; row < d; ++row) {
    for (int column = 0; column < d; ++column) {
      const int dx = column - centre;
      const int dy = row - centre;
      const int distance = std::max(std::abs(dx), std::abs(dy));
      // The bullseye: square rings, dark at even distances from the centre.
      if (distance < ring) {
        at(column, row) = distance % 2 == 0 ? 1 : 0;
        continue;
      }
      if (distance == ring || structure.compact()) continue;
      // The reference grid: lines through the centre every sixteen
      // modules, alternating from the dark ones at even offsets.
      if (dx % kReferenceSpacing == 0) at(column, row) = dy % 2 == 0 ? 1 : 0;
      if (dy % kReferenceSpacing == 0) at(column, row) = dx % 2 == 0 ? 1 : 0;
    }
  }
  // The orientation marks: three dark modules around the top-left corner
  // of the ring, two at the top-right, one at the bottom-right, none at the
  // bottom-left.
  const int low = centre - ring;
  const int high = centre + ring;
  at(low, low) = 1;
  at(low + 1, low) = 1;
  at(low, low + 1) = 1;
  at(high, low) = 1;
  at(high, low + 1) = 1;
  at(high - 1, low) = 0;
  at(high, high - 1) = 1;
  at(high, high) = 0;
  at(high - 1, high) = 0;
  at(low, high) = 0;
  at(low, high - 1) = 0;
  at(low + 1, high) = 0;
  return fixed;
}

}  // namespace aztec
}  // namespace pelindor
