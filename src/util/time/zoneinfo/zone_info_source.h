// The program's zone-info source factory, installed in Abseil's time-zone
// source hook: zones compiled into the program come first, then Abseil's
// file-based source, then the critical zones, so one zone stays available
// even on a system without zone files.
#ifndef UTIL_TIME_ZONEINFO_ZONE_INFO_SOURCE_H_
#define UTIL_TIME_ZONEINFO_ZONE_INFO_SOURCE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "absl/time/internal/cctz/include/cctz/zone_info_source.h"

namespace third_party_tz {

using ZoneInfoSource = absl::time_internal::cctz::ZoneInfoSource;
using ZoneInfoFallback =
    std::function<std::unique_ptr<ZoneInfoSource>(const std::string&)>;

// Reads zone data held in memory.
class MemZoneInfoSource : public ZoneInfoSource {
 public:
  MemZoneInfoSource(const char* data, size_t size)
      : position_(data), end_(data + size) {}

  // Copies min(size, bytes left) bytes and returns the count.
  size_t Read(void* ptr, size_t size) override;
  // Advances by min(offset, bytes left); always returns 0.
  int Skip(size_t offset) override;
  // The embedded data version, or an empty string when there is none.
  std::string Version() const override;

 private:
  const char* position_;
  const char* end_;
};

// Data that came from the critical table.
class CriticalZoneInfoSource : public MemZoneInfoSource {
 public:
  using MemZoneInfoSource::MemZoneInfoSource;
};

// The factory behind Abseil's hook. "Etc/Unknown" is served as "Etc/GMT";
// a "mem:" prefix is dropped for the embedded zones and a "crit:" prefix
// for the critical ones.
std::unique_ptr<ZoneInfoSource> CustomFactory(
    const std::string& name, const ZoneInfoFallback& fallback);

}  // namespace third_party_tz

#endif  // UTIL_TIME_ZONEINFO_ZONE_INFO_SOURCE_H_
