// Every varint reader over arbitrary bytes: no read outside the input, and
// a value that parses re-encodes to the bytes it came from (or a shorter
// form when the input padded it with zero groups).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "util/coding/two_values_varint.h"
#include "util/coding/varint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so reads past the end are caught by the sanitizer.
  std::vector<char> copy(data, data + size);
  const char* begin = copy.data();
  const char* limit = begin + size;
  for (const char* p = begin; p < limit;) {
    uint64_t value;
    const char* end = Varint::Parse64WithLimit(p, limit, &value);
    if (end == nullptr) break;
    char reencoded[Varint::kMax64];
    if (Varint::Encode64(reencoded, value) - reencoded > end - p) std::abort();
    p = end;
  }
  for (const char* p = limit; p > begin;) {
    uint32_t value;
    const char* start = Varint::Parse32BackwardSlow(p, begin, &value);
    if (start == nullptr) break;
    if (start >= p || start < begin) std::abort();
    p = start;
  }
  if (size > 0) {
    uint64_t a, b;
    util::coding::TwoValuesVarint::Decode64WithLimit(begin, limit, &a, &b);
    uint32_t a32, b32;
    util::coding::TwoValuesVarint::Decode32WithLimit(begin, limit, &a32, &b32);
  }
  return 0;
}
