/*
 * Finds time-zone data by name and serves it to Abseil as a readable stream of bytes. Abseil
 * reaches CustomFactory through the hook variable at the end; the first lookup that succeeds wins,
 * and null means that none did. The sources point straight into the compiled-in tables and copy
 * bytes only in Read, so the table data must outlive them.
 */
#include "util/time/zoneinfo/zone_info_source.h"

#include <algorithm>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/strings/match.h"
#include "util/time/zoneinfo/zoneinfo_tables.h"

namespace third_party_tz {
namespace {

// The entry named exactly `name` among `size` rows sorted by strcmp.
const ZoneInfoEntry* Find(const ZoneInfoEntry* table, size_t size,
                          const std::string& name) {
  const ZoneInfoEntry* end = table + size;
  const ZoneInfoEntry* it = std::lower_bound(
      table, end, name.c_str(), [](const ZoneInfoEntry& e, const char* n) {
        return std::strcmp(e.name, n) < 0;
      });
  // lower_bound gives the first row not below the name, which may be another zone or the end, so
  // equality is checked here.
  if (it == end || std::strcmp(it->name, name.c_str()) != 0) return nullptr;
  return it;
}

std::string WithoutPrefix(const std::string& name, const char* prefix) {
  return absl::StartsWith(name, prefix) ? name.substr(std::strlen(prefix))
                                        : name;
}

}  // namespace

size_t MemZoneInfoSource::Read(void* ptr, size_t size) {
  const size_t n = std::min(size, static_cast<size_t>(end_ - position_));
  if (n > 0) std::memcpy(ptr, position_, n);
  position_ += n;
  return n;
}

int MemZoneInfoSource::Skip(size_t offset) {
  // Clamping keeps position_ from passing end_, which would turn the unsigned remainder into a
  // huge count in the next Read.
  position_ += std::min(offset, static_cast<size_t>(end_ - position_));
  return 0;
}

std::string MemZoneInfoSource::Version() const {
  const char* version = zoneinfo_embedded_version();
  return version == nullptr ? std::string() : std::string(version);
}

std::unique_ptr<ZoneInfoSource> CustomFactory(
    const std::string& name, const ZoneInfoFallback& fallback) {
  // The inner call gets a different name, so the recursion goes one level deep.
  if (name == "Etc/Unknown") return CustomFactory("Etc/GMT", fallback);
  if (zoneinfo_embedded_size() > 0) {
    const ZoneInfoEntry* entry =
        Find(zoneinfo_embedded_create(), zoneinfo_embedded_size(),
             WithoutPrefix(name, "mem:"));
    if (entry != nullptr) {
      return std::make_unique<MemZoneInfoSource>(entry->data, entry->size);
    }
  }
  if (auto source = fallback(name)) return source;
  if (zoneinfo_critical_size() > 0) {
    const std::string zone = WithoutPrefix(name, "crit:");
    const ZoneInfoEntry* entry =
        Find(zoneinfo_critical_create(), zoneinfo_critical_size(), zone);
    if (entry != nullptr) {
      ABSL_RAW_LOG(WARNING, "Falling back to critical %s zoneinfo data",
                   zone.c_str());
      return std::make_unique<CriticalZoneInfoSource>(entry->data,
                                                      entry->size);
    }
  }
  return nullptr;
}

}  // namespace third_party_tz

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace time_internal {
namespace cctz_extension {

// The name, type and namespace must match Abseil's declaration, because this definition replaces
// the library's weak default at link time. The initial value is a function address, so it is in
// place before any dynamic initializer loads a zone.
ZoneInfoSourceFactory zone_info_source_factory = third_party_tz::CustomFactory;

}  // namespace cctz_extension
}  // namespace time_internal
ABSL_NAMESPACE_END
}  // namespace absl
