/*
 * Runs the input through three words a, b and c in blocks of 12 bytes for the 32-bit hash and 24
 * for the 64-bit one. The reference primitive, seeded with c, condenses a block into a; a mix then
 * stirs all three, so c carries the state forward and is the value returned. One-shot functions
 * and hashers share these block steps and must cut blocks at the same offsets to agree. A hasher
 * runs Reset, then AddString calls, then Result.
 */
#include "util/hash/hasher.h"

#include <algorithm>
#include <cstring>

#include "absl/base/internal/raw_logging.h"

namespace {

constexpr uint32_t kPrimes32[16] = {
    65537, 65539, 65543, 65551, 65557, 65563, 65579, 65581,
    65587, 65599, 65609, 65617, 65629, 65633, 65647, 65651};
constexpr uint64_t kPrimes64[16] = {
    0x10000000full,  0x10000003dull, 0x10000004bull, 0x100000051ull,
    0x10000005bull, 0x10000005dull, 0x1000000a3ull, 0x1000000b5ull,
    0x1000000c9ull, 0x1000000d9ull, 0x1000000f3ull, 0x1000000f7ull,
    0x1000000fdull, 0x100000109ull, 0x10000010bull, 0x100000111ull};

constexpr uint32_t kInitial32 = 0x12F905FF;
constexpr uint64_t kInitial64 = 0x2C2CA38CD0CC731Bull;
constexpr size_t kBlock32 = 12;
constexpr size_t kBlock64 = 24;

// Each step can be undone from the other two words, so distinct (a, b, c) stay distinct. Later
// lines use words the earlier ones changed; reordering steps or altering a shift changes the hash
// values.
void Mix32(uint32_t& a, uint32_t& b, uint32_t& c) {
  a = (a - b - c) ^ (c >> 13);
  b = (b - c - a) ^ (a << 8);
  c = (c - a - b) ^ (b >> 13);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 16);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 3);
  b = (b - c - a) ^ (a << 10);
  c = (c - a - b) ^ (b >> 15);
}

void Mix64(uint64_t& a, uint64_t& b, uint64_t& c) {
  a = (a - b - c) ^ (c >> 43);
  b = (b - c - a) ^ (a << 9);
  c = (c - a - b) ^ (b >> 8);
  a = (a - b - c) ^ (c >> 38);
  b = (b - c - a) ^ (a << 23);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 35);
  b = (b - c - a) ^ (a << 49);
  c = (c - a - b) ^ (b >> 11);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 18);
  c = (c - a - b) ^ (b >> 22);
}

// Little-endian unit of `width` bytes at `p`, with bytes at or past `end`
// counting as zero.
uint64_t Unit(const unsigned char* p, const unsigned char* end, int width) {
  uint64_t unit = 0;
  // The byte is widened before shifting, as an int could overflow at shift 24. For "abc" in 2-byte
  // units the second unit is 0x0063.
  for (int i = 0; i < width && p + i < end; ++i) unit |= uint64_t{p[i]} << (8 * i);
  return unit;
}

void Block32(const char* data, size_t length, uint32_t& a, uint32_t& b,
             uint32_t& c) {
  // The old a is overwritten unread, so its starting value does not matter: the one-shot function
  // begins with 0 and the hasher with kInitial32, yet they agree.
  a = VISTRELx_Hash32StringWithSeedReferenceImplementation(data, length, c);
  Mix32(a, b, c);
}

void Block64(const char* data, size_t length, uint64_t& a, uint64_t& b,
             uint64_t& c) {
  a = VISTRELx_Hash64StringWithSeedReferenceImplementation(data, length, c);
  Mix64(a, b, c);
}

}  // namespace

uint32_t VISTRELx_Hash32StringWithSeedReferenceImplementation(
    const char* data, size_t length, uint32_t seed) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = p + length;
  uint32_t h = seed;
  for (size_t k = 0; 2 * k < length; ++k) {
    const auto unit = static_cast<uint32_t>(Unit(p + 2 * k, end, 2));
    h = (h * kPrimes32[k % 16]) ^ (unit * kPrimes32[(k + 8) % 16]);
  }
  return h;
}

uint64_t VISTRELx_Hash64StringWithSeedReferenceImplementation(
    const char* data, size_t length, uint64_t seed) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = p + length;
  uint64_t h = seed;
  for (size_t k = 0; 4 * k < length; ++k) {
    const uint64_t unit = Unit(p + 4 * k, end, 4);
    h = (h * kPrimes64[k % 16]) ^ (unit * kPrimes64[(k + 8) % 16]);
  }
  return h;
}

uint32_t VISTRELx_Hash32StringWithSeed(const char* data, size_t length,
                                       uint32_t seed) {
  // Without this, the final block step would still mix an empty block and change c.
  if (length == 0) return seed;
  uint32_t a = 0, b = kInitial32, c = seed;
  // The strict comparison leaves 1 to 12 bytes for the last step. 24 bytes make one pass and a
  // full last block; with >= an empty block would follow, which the hasher never mixes.
  for (; length > kBlock32; data += kBlock32, length -= kBlock32) {
    Block32(data, kBlock32, a, b, c);
  }
  Block32(data, length, a, b, c);
  return c;
}

uint64_t VISTRELx_Hash64StringWithSeed(const char* data, size_t length,
                                       uint64_t seed) {
  if (length == 0) return seed;
  uint64_t a = 0, b = kInitial64, c = seed;
  for (; length > kBlock64; data += kBlock64, length -= kBlock64) {
    Block64(data, kBlock64, a, b, c);
  }
  Block64(data, length, a, b, c);
  return c;
}

uint64_t FingerprintFromHashes(uint32_t hi, uint32_t lo) {
  // Widened first, since a 32-bit value cannot be shifted by 32. Halves 0xABC and 0xDEF give
  // 0x00000ABC00000DEF.
  uint64_t f = (uint64_t{hi} << 32) | lo;
  // 0 and 1 are reserved for callers' own markers.
  if (f <= 1) f |= 0x130F9BEF94A0A928ull;
  return f;
}

uint64_t FingerprintReferenceImplementation(const char* data, size_t length) {
  return FingerprintFromHashes(
      VISTRELx_Hash32StringWithSeed(data, length, kFingerprintHighSeed),
      VISTRELx_Hash32StringWithSeed(data, length, kFingerprintLowSeed));
}

uint64_t FingerprintInterleavedImplementation(const char* data, size_t length) {
  return FingerprintReferenceImplementation(data, length);
}

void VISTRELx_Hasher32::Reset(uint32_t seed) {
  a_ = b_ = kInitial32;
  c_ = seed;
  pending_size_ = 0;
  total_ = 0;
  done_ = false;
}

void VISTRELx_Hasher32::AddString(const char* data, uint32_t length) {
  if (done_) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "!done_",
                 "Can not call AddString after Result.");
  }
  total_ += length;
  while (length > 0) {
    // Fewer than 12 bytes are pending here, so n is at least 1 and the loop ends. With 10 pending,
    // 5 new bytes split into 2 that finish the block and 3 that start the next.
    const uint32_t n = std::min<uint32_t>(length, kBlock32 - pending_size_);
    std::memcpy(pending_ + pending_size_, data, n);
    pending_size_ += n;
    data += n;
    length -= n;
    if (pending_size_ == kBlock32) {
      Block32(pending_, kBlock32, a_, b_, c_);
      pending_size_ = 0;
    }
  }
}

uint32_t VISTRELx_Hasher32::Result() {
  if (pending_size_ > 0) {
    Block32(pending_, pending_size_, a_, b_, c_);
    // Cleared so that a repeated call returns c_ unchanged instead of mixing the tail again.
    pending_size_ = 0;
  }
  done_ = true;
  return c_;
}

uint32_t VISTRELx_Hasher32::ResultNonReserved() {
  return std::min<uint32_t>(Result(), 0xFFFFFFFE);
}

void VISTRELx_Hasher64::Reset(uint64_t seed) {
  a_ = b_ = kInitial64;
  c_ = seed;
  pending_size_ = 0;
  done_ = false;
  total_ = 0;
}

void VISTRELx_Hasher64::AddString(const char* data, uint32_t length) {
  if (done_) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "!done_",
                 "Can not call AddString after Result.");
  }
  total_ += length;
  while (length > 0) {
    const uint32_t n = std::min<uint32_t>(length, kBlock64 - pending_size_);
    std::memcpy(pending_ + pending_size_, data, n);
    pending_size_ += n;
    data += n;
    length -= n;
    // Full blocks are mixed at once, so between calls at most 23 bytes wait, and an input of
    // exactly 24 leaves Result nothing to mix.
    if (pending_size_ == kBlock64) {
      Block64(pending_, kBlock64, a_, b_, c_);
      pending_size_ = 0;
    }
  }
}

uint64_t VISTRELx_Hasher64::Result() {
  if (pending_size_ > 0) {
    Block64(pending_, pending_size_, a_, b_, c_);
    pending_size_ = 0;
  }
  done_ = true;
  return c_;
}
