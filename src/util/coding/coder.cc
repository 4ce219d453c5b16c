#include "util/coding/coder.h"

#include <algorithm>
#include <new>

#include "base/logging.h"

// gperftools' tcmalloc, when the program links it, tells how many bytes a
// request really gets, and the encoder uses all of them. Without it a
// request gets exactly what it asked for.
extern "C" size_t tc_nallocx(size_t size, int flags) __attribute__((weak));

std::pair<unsigned char*, size_t> Encoder::NewBuffer(size_t n) {
  if (n == 0) return {nullptr, 0};
  const size_t granted = tc_nallocx != nullptr ? std::max(n, tc_nallocx(n, 0)) : n;
  return {static_cast<unsigned char*>(::operator new(granted)), granted};
}

// The size is for allocators that free faster when told it.
void Encoder::DeleteBuffer(unsigned char* p, [[maybe_unused]] size_t n) {
  ::operator delete(p);
}

Encoder& Encoder::operator=(Encoder&& other) noexcept {
  if (this != &other) {
    if (ensure_allowed()) FreeOwned();
    TakeFrom(other);
  }
  return *this;
}

Encoder::~Encoder() {
  CHECK(buf_ <= limit_);
  if (ensure_allowed()) FreeOwned();
}

void Encoder::TakeFrom(Encoder& other) {
  buf_ = std::exchange(other.buf_, nullptr);
  limit_ = std::exchange(other.limit_, nullptr);
  owned_buffer_ = std::exchange(other.owned_buffer_, nullptr);
  begin_ = std::exchange(other.begin_, nullptr);
}

void Encoder::FreeOwned() {
  DeleteBuffer(owned_buffer_, static_cast<size_t>(limit_ - owned_buffer_));
}

void Encoder::EnsureSlowPath(size_t n) {
  CHECK(ensure_allowed());
  const size_t written = length();
  auto [block, granted] = NewBuffer(std::max(2 * written, written + n));
  if (written != 0) std::memcpy(block, begin_, written);
  FreeOwned();
  owned_buffer_ = begin_ = block;
  buf_ = block + written;
  limit_ = block + granted;
  CHECK_GE(avail(), n);
}

void Encoder::Resize(size_t n) {
  CHECK_GE(length(), n);
  buf_ = begin_ + n;
}
