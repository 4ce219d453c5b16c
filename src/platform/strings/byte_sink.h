// A destination for a stream of bytes.
#ifndef PLATFORM_STRINGS_BYTE_SINK_H_
#define PLATFORM_STRINGS_BYTE_SINK_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;

  // Appends a copy of `n` bytes.
  virtual void Append(const char* data, size_t n) = 0;

  // Appends `data` and runs `release(arg)` once the sink no longer needs the
  // bytes. The base copies them and releases at once.
  virtual void AppendExternalMemory(absl::string_view data, void* arg,
                                    void (*release)(void*));

  // Writers should copy rather than hand over pieces shorter than this.
  virtual size_t MinAppendExternalMemoryLength() const;

  // A buffer of at least `min_capacity` bytes that the caller fills and then
  // passes to Append. The base hands back `scratch` when it is big enough.
  virtual char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity,
                                char* scratch, size_t scratch_size,
                                size_t* allocated_size);

  virtual void Flush() {}

  // Identifies the concrete sink type; null unless a subclass says otherwise.
  virtual const void* GetTypeId() const { return nullptr; }
};

// Appends to a caller-owned string, which must outlive the sink.
class StringByteSink : public ByteSink {
 public:
  explicit StringByteSink(std::string* target) : target_(target) {}
  void Append(const char* data, size_t n) override { target_->append(data, n); }

 private:
  std::string* target_;
};

}  // namespace VISTRELx_strings

#endif  // PLATFORM_STRINGS_BYTE_SINK_H_
