// Reads an absl::Cord front to back, fragment by fragment, handing out
// sub-cords and copying ranges to sinks while sharing chunks where copying
// would cost more.
#ifndef STRINGS_CORD_READER_H_
#define STRINGS_CORD_READER_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "platform/strings/byte_source.h"

class VISTRELx_CordReader : public VISTRELx_strings::ByteSource {
 public:
  // The cord is not owned and must stay unchanged while it is read.
  explicit VISTRELx_CordReader(const absl::Cord& cord) { ResetInternal(&cord); }

  size_t Available() const override { return size_ - position_; }
  // The current unread fragment; empty at the end. Consumes nothing.
  absl::string_view Peek() override;
  // Consumes `n` bytes, or everything when fewer remain.
  void Skip(size_t n) override;
  // Consumes `n` bytes into `sink`, sharing chunks with cord sinks and
  // handing large pieces to sinks that take external memory.
  void CopyTo(VISTRELx_strings::ByteSink* sink, size_t n) override;

  // Like Peek, but consumes the fragment; false at the end.
  bool ReadFragment(absl::string_view* fragment);
  // The next 4 (8) bytes in host byte order, even across chunk edges; false,
  // consuming nothing, when fewer remain.
  bool Read32(uint32_t* value);
  bool Read64(uint64_t* value);
  // Consumes `n` bytes (fewer, with an error logged, when fewer remain).
  absl::Cord ReadCord(size_t n);

 private:
  void ResetInternal(const absl::Cord* cord);
  bool ReadSlowPath(char* out, size_t n);
  // Reads the bytes of one fixed-size value, from the current fragment when
  // it holds them all.
  template <typename T>
  bool ReadFixed(T* value);

  const absl::Cord* cord_;
  size_t size_;
  size_t position_;
  absl::Cord::CharIterator it_;
};

#endif  // STRINGS_CORD_READER_H_
