// The kernel version line is outside text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/limits/kernel_version.h"

// Feeds arbitrary bytes to the parser and aborts if it reports success with a negative major,
// minor or revision; build numbers are not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  KernelVersion version = {-1, -1, -1, -1, -1};
  if (base::internal::ParseKernelVersionString(text, &version)) {
    if (version.major < 0 || version.minor < 0 || version.revision < 0) abort();
  }
  return 0;
}
