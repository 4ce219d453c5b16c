/*
 * Walks the mappings of the calling process and writes one text line for each that fits the line
 * buffer, stopping at the first short write.
 */
#include "base/profiler/memory_map.h"

#include <unistd.h>

#include "base/system/proc_maps_iterator.h"

namespace base {

bool WriteMemoryMap(FILE* out) {
  ProcMapsIterator::Buffer iterator_buffer;
  ProcMapsIterator it(getpid(), &iterator_buffer);
  uint64_t start, end, offset;
  int64_t inode;
  char *flags, *filename;
  int dev;
  char line[2048];
  while (it.NextExt(&start, &end, &flags, &offset, &inode, &filename, &dev)) {
    const int length = ProcMapsIterator::FormatLine(line, sizeof(line), start, end, flags,
                                                    offset, inode, filename, dev);
    if (length == 0) continue;  // a line too long to describe
    // Output is buffered, so success here doesn't prove the text reached the file; the caller must
    // also check fclose().
    if (fwrite(line, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length)) {
      return false;
    }
  }
  return true;
}

}  // namespace base
