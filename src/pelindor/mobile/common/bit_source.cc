/*
 * Extracts bit fields, most significant bit first, from packed bytes or from a vector of bools.
 * Read finishes a partly used byte, then takes whole bytes, then the top bits of the next one,
 * keeping its position in mutable members so that it works on a const source. The static functions
 * keep no state; NeedBits adds a length check to ReadBits.
 */
#include "pelindor/mobile/common/bit_source.h"

#include <algorithm>

#include "base/logging.h"

namespace pelindor {

int BitSource::Read(int count) const {
  CHECK(count >= 1);
  CHECK(static_cast<size_t>(count) <= sizeof(int) * 8);
  // Charged before the check, so a failed read leaves the count negative and later reads fail too.
  available_ -= count;
  if (available_ < 0) return 0;

  const std::vector<uint8_t>& bytes = *bytes_;
  // Accumulate unsigned so that a full 32-bit read does not overflow.
  unsigned value = 0;
  if (bit_offset_ > 0) {
    const int taken = std::min(8 - bit_offset_, count);
    // With 3 bits of 0xA5 used, a 7-bit read takes 5 here: 0xA5 & 0x1F = 5.
    value = (bytes[byte_offset_] >> (8 - bit_offset_ - taken)) &
            (0xFFu >> (8 - taken));
    bit_offset_ += taken;
    if (bit_offset_ == 8) {
      bit_offset_ = 0;
      ++byte_offset_;
    }
    count -= taken;
    if (count == 0) return static_cast<int>(value);
  }
  while (count >= 8) {
    value = (value << 8) | bytes[byte_offset_++];
    count -= 8;
  }
  if (count > 0) {
    value = (value << count) | (bytes[byte_offset_] >> (8 - count));
    bit_offset_ = count;
  }
  return static_cast<int>(value);
}

int BitSource::ReadBits(const std::vector<bool>& bits, int start, int count) {
  CHECK(count <= static_cast<int>(sizeof(int) * 8));
  unsigned value = 0;
  for (int i = 0; i < count; ++i) {
    value = (value << 1) | (bits[start + i] ? 1u : 0u);
  }
  return static_cast<int>(value);
}

bool BitSource::NeedBits(const std::vector<bool>& bits, int count,
                         int* offset, int* value) {
  CHECK(count <= static_cast<int>(sizeof(int) * 8));
  if (static_cast<int>(bits.size()) - *offset < count) return false;
  *value = ReadBits(bits, *offset, count);
  *offset += count;
  return true;
}

}  // namespace pelindor
