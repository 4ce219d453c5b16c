/*
 * Walks a cord with a character iterator and a byte count that must move together: Skip advances
 * both, and the other reads go through it except where the cord call moves the iterator itself.
 * Small reads are copied, while larger ones return or hand over sub-cords that share the source's
 * chunks.
 */
#include "strings/cord_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "strings/cord_byte_sink.h"

namespace {

// Below this many bytes copying beats sharing chunks.
constexpr size_t kCopySharingThreshold = 512;
// Cords of at most this many bytes are stored inline, so copying is free.
constexpr size_t kMaxInline = 15;

}  // namespace

void VISTRELx_CordReader::ResetInternal(const absl::Cord* cord) {
  cord_ = cord;
  size_ = cord->size();
  position_ = 0;
  it_ = cord->char_begin();
}

absl::string_view VISTRELx_CordReader::Peek() {
  // At the end there is no chunk to ask the iterator for.
  if (position_ == size_) return absl::string_view();
  return absl::Cord::ChunkRemaining(it_);
}

void VISTRELx_CordReader::Skip(size_t n) {
  n = std::min(n, Available());
  if (n == 0) return;
  absl::Cord::Advance(&it_, n);
  position_ += n;
}

bool VISTRELx_CordReader::ReadFragment(absl::string_view* fragment) {
  *fragment = Peek();
  if (fragment->empty()) return false;
  Skip(fragment->size());
  return true;
}

bool VISTRELx_CordReader::ReadSlowPath(char* out, size_t n) {
  // Checking the total first means a failed read consumes nothing.
  if (Available() < n) return false;
  while (n > 0) {
    const absl::string_view fragment = Peek();
    const size_t take = std::min(n, fragment.size());
    std::memcpy(out, fragment.data(), take);
    Skip(take);
    out += take;
    n -= take;
  }
  return true;
}

template <typename T>
bool VISTRELx_CordReader::ReadFixed(T* value) {
  const absl::string_view fragment = Peek();
  if (fragment.size() >= sizeof(*value)) {
    // memcpy copes with a fragment that is not aligned for T.
    std::memcpy(value, fragment.data(), sizeof(*value));
    Skip(sizeof(*value));
    return true;
  }
  return ReadSlowPath(reinterpret_cast<char*>(value), sizeof(*value));
}

bool VISTRELx_CordReader::Read32(uint32_t* value) { return ReadFixed(value); }

bool VISTRELx_CordReader::Read64(uint64_t* value) { return ReadFixed(value); }

absl::Cord VISTRELx_CordReader::ReadCord(size_t n) {
  if (n == 0) return absl::Cord();
  if (n > Available()) {
    ABSL_INTERNAL_LOG(ERROR, "CordReader::ReadCord() overran input.");
    n = Available();
    if (n == 0) return absl::Cord();
  }
  // Since n is at most Available(), this holds only with nothing consumed yet, so the whole cord
  // can be returned.
  if (n == size_) {
    Skip(n);
    return *cord_;
  }
  if (n <= kMaxInline) {
    char bytes[kMaxInline];
    ReadSlowPath(bytes, n);
    return absl::Cord(absl::string_view(bytes, n));
  }
  // AdvanceAndRead moves the iterator, so just the count is updated; Skip here would advance
  // twice.
  position_ += n;
  return absl::Cord::AdvanceAndRead(&it_, n);
}

void VISTRELx_CordReader::CopyTo(VISTRELx_strings::ByteSink* sink, size_t n) {
  if (n > Available()) {
    ABSL_INTERNAL_LOG(ERROR, "CordReader::CopyTo() overran input.");
    n = Available();
  }
  if (n < kCopySharingThreshold) {
    ByteSource::CopyTo(sink, n);
    return;
  }
  // The matching type id is what permits the downcast below.
  if (sink->GetTypeId() == VISTRELx_CordByteSink::TypeId()) {
    static_cast<VISTRELx_CordByteSink*>(sink)->cord()->Append(ReadCord(n));
    return;
  }
  const size_t min_external = sink->MinAppendExternalMemoryLength();
  while (n > 0) {
    const absl::string_view fragment = Peek();
    const size_t take = std::min(n, fragment.size());
    // Both branches below consume exactly take bytes, so the remainder is reduced once here.
    n -= take;
    // Pieces of up to 15 bytes would be copied by ReadCord anyway.
    if (take >= min_external && take > kMaxInline) {
      // A sub-cord keeps the chunk alive for as long as the sink holds the
      // bytes; its own flat view is the memory handed over.
      auto* holder = new absl::Cord(ReadCord(take));
      if (absl::optional<absl::string_view> flat = holder->TryFlat()) {
        sink->AppendExternalMemory(*flat, holder,
                                   [](void* arg) { delete static_cast<absl::Cord*>(arg); });
      } else {
        // Without a flat view there is no single block to hand over, so the chunks are copied and
        // the holder is freed here.
        for (absl::string_view chunk : holder->Chunks()) sink->Append(chunk.data(), chunk.size());
        delete holder;
      }
      continue;
    }
    sink->Append(fragment.data(), take);
    Skip(take);
  }
}
