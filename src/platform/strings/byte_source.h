// A source of a stream of bytes, read a fragment at a time.
#ifndef PLATFORM_STRINGS_BYTE_SOURCE_H_
#define PLATFORM_STRINGS_BYTE_SOURCE_H_

#include <cstddef>

#include "absl/strings/string_view.h"
#include "platform/strings/byte_sink.h"

namespace VISTRELx_strings {

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Bytes not yet consumed.
  virtual size_t Available() const = 0;
  // The next unread fragment, empty at the end; consumes nothing.
  virtual absl::string_view Peek() = 0;
  // Consumes `n` bytes; `n` must not exceed Available().
  virtual void Skip(size_t n) = 0;
  // Consumes `n` bytes into `sink`. The base copies fragment by fragment and
  // stops early when the source runs dry.
  virtual void CopyTo(ByteSink* sink, size_t n);
};

}  // namespace VISTRELx_strings

#endif  // PLATFORM_STRINGS_BYTE_SOURCE_H_
