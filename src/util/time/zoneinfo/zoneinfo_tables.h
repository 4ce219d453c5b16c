// Zone files compiled into the program: the embedded table (empty in this
// build) and the critical table, which keeps one zone available even when
// the system has no zone files. Rows are sorted by name (strcmp order) and
// end with a row of zeros.
#ifndef UTIL_TIME_ZONEINFO_ZONEINFO_TABLES_H_
#define UTIL_TIME_ZONEINFO_ZONEINFO_TABLES_H_

#include <cstddef>
#include <cstdint>

namespace third_party_tz {

struct ZoneInfoEntry {
  const char* name;
  const char* data;  // a TZif file
  uint64_t size;
  unsigned char digest[16];  // MD5 of the data
};

const ZoneInfoEntry* zoneinfo_embedded_create();
size_t zoneinfo_embedded_size();
// The data version, or null when there is none.
const char* zoneinfo_embedded_version();

const ZoneInfoEntry* zoneinfo_critical_create();
size_t zoneinfo_critical_size();

}  // namespace third_party_tz

#endif  // UTIL_TIME_ZONEINFO_ZONEINFO_TABLES_H_
