/*
 * Computes the module positions once, on first use, and hands out views of them. The order of each
 * list is the order of the samples, so changing a start angle or direction renumbers the modules.
 */
#include "pelindor/mobile/dovracode/modules.h"

#include <array>
#include <cmath>
#include <vector>

namespace pelindor {
namespace dovracode {
namespace {

constexpr double kCentre = 750;
constexpr double kPi = 3.14159265358979323846;
constexpr double kInnerRadius = 320;
constexpr double kRingSpacing = 64;
constexpr double kAngleStep = 11.25;

ModuleLocation OnRing(double radius, double degrees) {
  const double radians = degrees * kPi / 180;
  // The cast drops the fraction: the first metadata module, at 976.27 and 523.73, becomes (976,
  // 523).
  return {static_cast<int16_t>(kCentre + radius * std::cos(radians)),
          static_cast<int16_t>(kCentre + radius * std::sin(radians))};
}

// Whether `degrees` points along an axis, where the finder patterns sit.
bool OnAxis(double degrees) {
  const double turns = degrees / 90;
  return std::fabs(turns - std::round(turns)) < 1e-9;
}

struct Layout {
  std::vector<ModuleLocation> metadata;
  std::vector<ModuleLocation> payload;
};

const Layout& GetLayout() {
  // Never freed, so the returned spans stay valid until the program ends.
  static const Layout* const layout = [] {
    auto* built = new Layout;
    // The inner ring: metadata from -45 degrees counter-clockwise, the rest
    // of the ring for the payload.
    for (int i = 0; i < Modules::kMetadataModuleCount; ++i) {
      built->metadata.push_back(OnRing(kInnerRadius, -45 - kAngleStep * i));
    }
    // Metadata takes 24 of the ring's 32 steps and ends at -303.75 degrees; the next step, -315,
    // is 45.
    for (int i = 0; i < 8; ++i) {
      built->payload.push_back(OnRing(kInnerRadius, 45 - kAngleStep * i));
    }
    for (int ring = 1; ring <= 6; ++ring) {
      const int count = 32 + 4 * ring;
      const double radius = kInnerRadius + kRingSpacing * ring;
      for (int i = 0; i < count; ++i) {
        // Ring 4 has 48 positions 7.5 degrees apart, so i = 6 gives -90 and is skipped. The rings
        // keep 272 modules, which with the inner 8 make 280.
        const double degrees = -45 - 360.0 * i / count;
        // The finder patterns take the axis positions of the middle ring.
        if (ring == 4 && OnAxis(degrees)) continue;
        built->payload.push_back(OnRing(radius, degrees));
      }
    }
    return built;
  }();
  return *layout;
}

// Each centre lies 576 units from the middle, the radius of ring 4.
constexpr std::array<ModuleLocation, Modules::kFinderPatternCount>
    kCodeFinderPatternCenterLocations = {
        {{750, 1326}, {174, 750}, {750, 174}, {1326, 750}}};

}  // namespace

absl::Span<const ModuleLocation>
Modules::GetCodeFinderPatternCenterLocations() {
  return kCodeFinderPatternCenterLocations;
}

absl::Span<const ModuleLocation> Modules::GetMetadataModuleLocations() {
  return GetLayout().metadata;
}

absl::Span<const ModuleLocation> Modules::GetPayloadModuleLocations() {
  return GetLayout().payload;
}

}  // namespace dovracode
}  // namespace pelindor
