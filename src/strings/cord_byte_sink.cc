#include "strings/cord_byte_sink.h"

namespace {
// Only its address matters: it tells cord sinks apart from other sinks.
const char kCordByteSinkTag = 0;
}  // namespace

void VISTRELx_CordByteSink::Append(const char* data, size_t n) {
  dest_->Append(absl::string_view(data, n));
}

void VISTRELx_CordByteSink::AppendExternalMemory(absl::string_view data, void* arg,
                                                 void (*release)(void*)) {
  dest_->Append(absl::MakeCordFromExternal(data, [arg, release](absl::string_view) {
    if (release != nullptr) release(arg);
  }));
}

const void* VISTRELx_CordByteSink::TypeId() { return &kCordByteSinkTag; }
