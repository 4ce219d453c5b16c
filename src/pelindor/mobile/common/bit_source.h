// Reads bit fields, most significant bit first, from corrected codewords.
#ifndef PELINDOR_MOBILE_COMMON_BIT_SOURCE_H_
#define PELINDOR_MOBILE_COMMON_BIT_SOURCE_H_

#include <cstdint>
#include <vector>

namespace pelindor {

class BitSource {
 public:
  // `bytes` must outlive the source.
  explicit BitSource(const std::vector<uint8_t>& bytes)
      : bytes_(&bytes),
        available_(8 * static_cast<int>(bytes.size())) {}

  // The next `count` (1 to 32) bits. Past the end it returns 0 without
  // moving, but still counts the bits as taken, so available() goes negative
  // and every later read also returns 0.
  int Read(int count) const;

  // Bits left; negative once a read ran past the end.
  int available() const { return available_; }

  // Bits start .. start + count - 1 of `bits`, first most significant; 0 for
  // count <= 0. The caller keeps the range inside the vector.
  static int ReadBits(const std::vector<bool>& bits, int start, int count);

  // Reads `count` bits at *offset into *value and advances *offset, or
  // returns false and changes nothing when fewer bits remain.
  static bool NeedBits(const std::vector<bool>& bits, int count, int* offset,
                       int* value);

 private:
  const std::vector<uint8_t>* bytes_;
  mutable int byte_offset_ = 0;
  mutable int bit_offset_ = 0;
  mutable int available_;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_BIT_SOURCE_H_
