// CleanPath must accept any bytes, and its result is already clean.
#include <cstddef>
#include <cstdint>
#include <string>

#include "file/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string clean = file::CleanPath(input);
  if (clean.empty() || file::CleanPath(clean) != clean) __builtin_trap();
  return 0;
}
