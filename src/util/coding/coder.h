// A growable output byte buffer. An Encoder over a caller's buffer writes
// into that buffer and may never grow; an empty Encoder owns its storage
// and at least doubles it whenever it runs out.
#ifndef UTIL_CODING_CODER_H_
#define UTIL_CODING_CODER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "util/coding/varint.h"

class Encoder {
 public:
  Encoder() = default;
  // Writes into the caller's `buffer` of `capacity` bytes.
  Encoder(void* buffer, size_t capacity)
      : buf_(static_cast<unsigned char*>(buffer)),
        limit_(buf_ + capacity),
        begin_(buf_) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  Encoder(Encoder&& other) noexcept { TakeFrom(other); }
  Encoder& operator=(Encoder&& other) noexcept;
  ~Encoder();

  // Makes room for `n` more bytes.
  void Ensure(size_t n) {
    if (avail() < n) EnsureSlowPath(n);
  }
  void EnsureSlowPath(size_t n);
  // Shortens the output to `n` bytes.
  void Resize(size_t n);

  // Writers; the caller has ensured the room.
  void put8(uint8_t v) { *buf_++ = v; }
  void put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *buf_++ = static_cast<unsigned char>(v >> (8 * i));
  }
  void put64(uint64_t v) {
    for (int i = 0; i < 8; ++i) *buf_++ = static_cast<unsigned char>(v >> (8 * i));
  }
  void putn(const void* data, size_t n) {
    if (n == 0) return;
    std::memcpy(buf_, data, n);
    buf_ += n;
  }
  void put_varint32(uint32_t v) {
    buf_ = reinterpret_cast<unsigned char*>(
        Varint::Encode32(reinterpret_cast<char*>(buf_), v));
  }
  void put_varint64(uint64_t v) {
    buf_ = reinterpret_cast<unsigned char*>(
        Varint::Encode64(reinterpret_cast<char*>(buf_), v));
  }

  size_t length() const { return static_cast<size_t>(buf_ - begin_); }
  size_t avail() const { return static_cast<size_t>(limit_ - buf_); }
  const char* base() const { return reinterpret_cast<const char*>(begin_); }
  bool ensure_allowed() const { return begin_ == owned_buffer_; }

  static int varint32_length(uint32_t v) { return Varint::Length32(v); }
  static int varint64_length(uint64_t v) { return Varint::Length64(v); }

  // The allocation seam: returns a block of at least `n` bytes and the
  // number of bytes granted.
  static std::pair<unsigned char*, size_t> NewBuffer(size_t n);
  static void DeleteBuffer(unsigned char* p, size_t n);

 private:
  void TakeFrom(Encoder& other);
  void FreeOwned();

  unsigned char* buf_ = nullptr;
  unsigned char* limit_ = nullptr;
  unsigned char* owned_buffer_ = nullptr;
  unsigned char* begin_ = nullptr;
};

#endif  // UTIL_CODING_CODER_H_
