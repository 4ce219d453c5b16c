#include "util/time/zoneinfo/zoneinfo_tables.h"

namespace third_party_tz {

// This build embeds no zones of its own; the system's zone files serve.
const ZoneInfoEntry* zoneinfo_embedded_create() { return nullptr; }
size_t zoneinfo_embedded_size() { return 0; }
const char* zoneinfo_embedded_version() { return nullptr; }

}  // namespace third_party_tz
