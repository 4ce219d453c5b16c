// A byte sink that appends to an absl::Cord, taking large caller buffers by
// reference instead of copying them.
#ifndef STRINGS_CORD_BYTE_SINK_H_
#define STRINGS_CORD_BYTE_SINK_H_

#include <cstddef>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "platform/strings/byte_sink.h"

class VISTRELx_CordByteSink : public VISTRELx_strings::ByteSink {
 public:
  // `dest` is not owned and must outlive the sink.
  explicit VISTRELx_CordByteSink(absl::Cord* dest) : dest_(dest) {}

  void Append(const char* data, size_t n) override;
  // Adds `data` without copying; `release(arg)` runs once the cord no longer
  // needs the bytes, possibly on another thread.
  void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) override;
  // Pieces shorter than this are cheaper to copy than to reference.
  size_t MinAppendExternalMemoryLength() const override { return 512; }
  const void* GetTypeId() const override { return TypeId(); }

  // What GetTypeId() returns for every cord sink.
  static const void* TypeId();
  absl::Cord* cord() const { return dest_; }

 private:
  absl::Cord* dest_;
};

#endif  // STRINGS_CORD_BYTE_SINK_H_
