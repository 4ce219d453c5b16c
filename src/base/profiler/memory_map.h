// The process's memory map as the text that follows a profile's records,
// so that a reader can map the sampled program counters to files.
#ifndef BASE_PROFILER_MEMORY_MAP_H_
#define BASE_PROFILER_MEMORY_MAP_H_

#include <cstdio>

namespace base {

// Writes one line per mapping to `out`; false when a write fell short.
bool WriteMemoryMap(FILE* out);

}  // namespace base

#endif  // BASE_PROFILER_MEMORY_MAP_H_
