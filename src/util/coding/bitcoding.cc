/*
 * Packs bit fields into little-endian 64-bit words and unpacks them again. PutBits gathers bits in
 * accumulator_ and passes on each full word; Flush must come last, since up to 63 bits wait there
 * until then. The decoder serves reads from a 64-bit buffer and refills it when a read needs more
 * than it holds. Initialize tabulates the gamma codes of 1 to 255 for PutGamma, then decodes them
 * all as a check.
 */
#include "util/coding/bitcoding.h"

#include <bit>
#include <cstring>

#include "base/init/load_order.h"
#include "base/logging.h"

namespace {

// Shifting a 64-bit value by 64 is undefined, so k = 64 is answered with all ones.
constexpr uint64_t Mask(int k) {
  return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1;
}

}  // namespace

const uint64_t BitEncoder::mask_[65] = {
    Mask(0),  Mask(1),  Mask(2),  Mask(3),  Mask(4),  Mask(5),  Mask(6),
    Mask(7),  Mask(8),  Mask(9),  Mask(10), Mask(11), Mask(12), Mask(13),
    Mask(14), Mask(15), Mask(16), Mask(17), Mask(18), Mask(19), Mask(20),
    Mask(21), Mask(22), Mask(23), Mask(24), Mask(25), Mask(26), Mask(27),
    Mask(28), Mask(29), Mask(30), Mask(31), Mask(32), Mask(33), Mask(34),
    Mask(35), Mask(36), Mask(37), Mask(38), Mask(39), Mask(40), Mask(41),
    Mask(42), Mask(43), Mask(44), Mask(45), Mask(46), Mask(47), Mask(48),
    Mask(49), Mask(50), Mask(51), Mask(52), Mask(53), Mask(54), Mask(55),
    Mask(56), Mask(57), Mask(58), Mask(59), Mask(60), Mask(61), Mask(62),
    Mask(63), Mask(64)};

uint32_t BitEncoder::gamma_[256];

void BitEncoder::StoreWord(uint64_t word) {
  out_->Ensure(8);
  out_->put64(word);
}

void BitEncoder::PutBits(int n, uint32_t v) {
  const uint64_t bits = v & mask_[n];
  // At most 63 bits are held here, so the shift is defined and bits beyond the word drop off. With
  // 60 held and n = 10, the word takes 4 bits and the other 6 stay held, as bits >> 4.
  accumulator_ |= bits << held_bits_;
  held_bits_ += n;
  if (held_bits_ >= 64) {
    StoreWord(accumulator_);
    held_bits_ -= 64;
    // The bits that did not fit; none when the word ended exactly.
    accumulator_ = held_bits_ == 0 ? 0 : bits >> (n - held_bits_);
  }
}

void BitEncoder::PutBits64(int n, uint64_t v) {
  if (n > 32) {
    PutBits(32, static_cast<uint32_t>(v));
    PutBits(n - 32, static_cast<uint32_t>(v >> 32));
  } else {
    PutBits(n, static_cast<uint32_t>(v));
  }
}

void BitEncoder::PutGamma(uint32_t v) {
  // A zero entry means the table is not built yet; the code is then computed below, with the same
  // bits.
  if (v < 256 && gamma_[v] != 0) {
    PutBits(static_cast<int>(gamma_[v] >> 24), gamma_[v] & 0xFFFFFF);
    return;
  }
  const int n = static_cast<int>(std::bit_width(v)) - 1;
  PutBits(n + 1, static_cast<uint32_t>(mask_[n]));  // n ones, then a zero
  PutBits(n, v - (uint32_t{1} << n));
}

void BitEncoder::Flush() {
  const int bytes = (held_bits_ + 7) / 8;
  out_->Ensure(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) {
    out_->put8(static_cast<uint8_t>(accumulator_ >> (8 * i)));
  }
  accumulator_ = 0;
  held_bits_ = 0;
}

uint32_t BitEncoder::ReverseBits(int n, uint32_t v) {
  uint32_t result = 0;
  for (int i = 0; i < n; ++i) result |= ((v >> i) & 1) << (n - 1 - i);
  return result;
}

char* BitEncoder::UnparseLSBFirst(char* buf, uint32_t bits, int n) {
  for (int i = 0; i < n; ++i) buf[i] = ((bits >> i) & 1) != 0 ? '1' : '0';
  buf[n] = '\0';
  return buf;
}

void BitEncoder::Initialize() {
  for (uint32_t v = 1; v < 256; ++v) {
    const int n = static_cast<int>(std::bit_width(v)) - 1;
    const int length = 2 * n + 1;
    unsigned char code_bytes[8] = {};
    Encoder e(code_bytes, sizeof code_bytes);
    BitEncoder writer(&e);
    writer.PutBits(n + 1, static_cast<uint32_t>(mask_[n]));
    writer.PutBits(n, v - (uint32_t{1} << n));
    writer.Flush();
    uint32_t value = 0;
    for (size_t i = 0; i < e.length(); ++i) value |= uint32_t{code_bytes[i]} << (8 * i);
    // The longest code here is 15 bits, for v >= 128, which leaves bits 24 and up free for the
    // length.
    CHECK((value & 0xffffff) == value);
    gamma_[v] = value | (static_cast<uint32_t>(length) << 24);
  }

  // The 255 codes take 3331 bits, or 417 bytes, so they fit this buffer, which cannot grow.
  unsigned char all_codes[2048] = {};
  Encoder e(all_codes, sizeof all_codes);
  BitEncoder writer(&e);
  for (uint32_t v = 1; v < 256; ++v) writer.PutGamma(v);
  writer.Flush();
  BitDecoder bd(all_codes, e.length());
  for (uint32_t i = 1; i < 256; ++i) {
    uint32_t v = 0;
    CHECK(bd.GetGamma(&v));
    CHECK(v == i);
  }
}

namespace {
// The table is ready before main and constant afterwards.
BASE_LOAD_PRIORITY(kGammaTable)
const base::LoadStep gamma_table_ready(base::LoadStage::kGammaTable, &BitEncoder::Initialize);
}  // namespace

// Overwrites the buffer, so callers first save or drop the bits it holds.
void BitDecoder::Refill() {
  if (end_ - next_ >= 8) {
    std::memcpy(&buffer_, next_, 8);
    if constexpr (std::endian::native == std::endian::big) {
      buffer_ = __builtin_bswap64(buffer_);
    }
    next_ += 8;
    held_bits_ = 64;
    return;
  }
  buffer_ = 0;
  held_bits_ = 0;
  while (next_ < end_) {
    buffer_ |= uint64_t{*next_++} << held_bits_;
    held_bits_ += 8;
  }
}

bool BitDecoder::GetBitsNoInline(int n, uint32_t* v) {
  uint64_t value;
  if (!GetBits64NoInline(n, &value)) return false;
  *v = static_cast<uint32_t>(value);
  return true;
}

bool BitDecoder::GetBits64NoInline(int n, uint64_t* v) {
  const int kept_bits = held_bits_;
  const uint64_t kept = buffer_ & BitEncoder::mask_[kept_bits];
  Refill();
  // Callers come here with fewer than n bits held, so missing is 1 to 64 and a single refill is
  // enough if the input has them.
  const int missing = n - kept_bits;
  if (held_bits_ < missing) return false;
  *v = kept | (TakeHeld(missing) << kept_bits);
  return true;
}

bool BitDecoder::SkipBitsNoInline(int n) {
  const int remaining = n - held_bits_;
  buffer_ = 0;
  held_bits_ = 0;
  const auto whole_bytes = static_cast<size_t>(remaining / 8);
  // The counts are compared before next_ moves, so it never points past end_.
  if (whole_bytes > static_cast<size_t>(end_ - next_)) {
    next_ = end_;
    return false;
  }
  next_ += whole_bytes;
  Refill();
  // With 59 bits held, skipping 100 leaves 41 to go: 5 whole bytes stepped over, then 1 bit taken
  // from the new buffer.
  const int partial = remaining % 8;
  if (held_bits_ < partial) {
    buffer_ = 0;
    held_bits_ = 0;
    return false;
  }
  TakeHeld(partial);
  return true;
}

bool BitDecoder::GetGamma(uint32_t* v) {
  int ones = 0;
  for (;;) {
    uint32_t bit;
    if (!GetBits(1, &bit)) return false;
    if (bit == 0) break;
    // A 32nd one-bit would make the shift below as wide as the 32-bit value, which is undefined.
    if (++ones > 31) return false;
  }
  uint32_t low = 0;
  if (ones > 0 && !GetBits(ones, &low)) return false;
  *v = low + (uint32_t{1} << ones);
  return true;
}
