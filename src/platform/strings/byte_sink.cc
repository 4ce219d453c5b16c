#include "platform/strings/byte_sink.h"

#include <limits>

namespace VISTRELx_strings {

void ByteSink::AppendExternalMemory(absl::string_view data, void* arg,
                                    void (*release)(void*)) {
  Append(data.data(), data.size());
  if (release != nullptr) release(arg);
}

size_t ByteSink::MinAppendExternalMemoryLength() const {
  // Copying is always what the base does, so no piece is worth handing over.
  return std::numeric_limits<size_t>::max();
}

char* ByteSink::GetAppendBuffer(size_t min_capacity, size_t /*desired_capacity*/,
                                char* scratch, size_t scratch_size,
                                size_t* allocated_size) {
  if (scratch == nullptr || scratch_size < min_capacity) {
    *allocated_size = 0;
    return nullptr;
  }
  *allocated_size = scratch_size;
  return scratch;
}

}  // namespace VISTRELx_strings
