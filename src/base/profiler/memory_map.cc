#include "base/profiler/memory_map.h"

#include <cstring>

namespace base {

bool WriteMemoryMap(FILE* out) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return true;  // nothing to describe the mappings with
  char line[2048];
  bool ok = true;
  while (ok && fgets(line, sizeof(line), maps) != nullptr) {
    const size_t length = strlen(line);
    ok = fwrite(line, 1, length, out) == length;
  }
  fclose(maps);
  return ok;
}

}  // namespace base
