// Owned, contiguous byte ranges with a polymorphic release policy, so that
// buffers from malloc, new[], a std::string, an aligned allocation or a
// memory mapping travel behind one interface, can be pinned in RAM, and can
// be handed to an absl::Cord without copying.
#ifndef STRINGS_MEMBLOCK_H_
#define STRINGS_MEMBLOCK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "absl/flags/declare.h"
#include "absl/strings/cord.h"

ABSL_DECLARE_FLAG(uint64_t, mmappedmemblock_madvdontneed_pages_per_call);
ABSL_DECLARE_FLAG(uint64_t, mmappedmemblock_munmap_pages_per_call);

namespace VISTRELx_strings {

class MemBlock {
 public:
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  // Releases nothing; subclasses release what they own.
  virtual ~MemBlock() = default;

  // An empty block for 0; small sizes share one allocation with the block.
  static std::unique_ptr<MemBlock> New(size_t size);

  const char* data() const { return data_; }
  // For filling a block this code allocated.
  char* mutable_data() const { return const_cast<char*>(data_); }
  size_t length() const { return length_; }
  const char* orig_data() const { return orig_data_; }
  size_t orig_size() const { return orig_size_; }
  size_t locked_bytes() const { return locked_; }

  // Drop bytes from the front (back) of the usable range; n <= length().
  void DiscardPrefix(size_t n);
  void DiscardSuffix(size_t n);

  // Pins up to `limit` bytes (-1: all) from orig_data() with mlock, in
  // pieces of `chunk` bytes (0: all at once). A tail shorter than a page is
  // left unpinned. With `retry_on_enomem`, ENOMEM shrinks the pieces and a
  // partial lock counts as success.
  virtual bool MLockGeneral(bool retry_on_enomem, size_t chunk, int64_t limit);
  virtual void MUnlock();
  // (-1, bytes accounted to the block).
  virtual std::pair<int32_t, size_t> GetStats() const;

 protected:
  MemBlock(const char* data, size_t size)
      : data_(data), length_(size), orig_data_(data), orig_size_(size) {}

 private:
  const char* data_;
  size_t length_;
  const char* orig_data_;
  size_t orig_size_;
  size_t locked_ = 0;
};

class MallocedMemBlock : public MemBlock {
 public:
  explicit MallocedMemBlock(size_t size);
  // Adopts a malloc'ed buffer.
  MallocedMemBlock(void* data, size_t size);
  ~MallocedMemBlock() override;
};

class NewedMemBlock : public MemBlock {
 public:
  explicit NewedMemBlock(size_t size);
  // Adopts a new[]'ed buffer.
  NewedMemBlock(char* data, size_t size);
  ~NewedMemBlock() override;
};

// The string's bytes are the block.
class StringDataMemBlock : public MemBlock {
 public:
  explicit StringDataMemBlock(std::unique_ptr<std::string> owned);
  ~StringDataMemBlock() override;

 private:
  std::string* owned_;
};

class AlignedMemBlock : public MemBlock {
 public:
  // `alignment` must be a power of two; size 0 gives no buffer.
  AlignedMemBlock(size_t size, size_t alignment);
  ~AlignedMemBlock() override;
};

// Adopts a mapping, unmapped on destruction; the live total is kept.
class MMappedMemBlock : public MemBlock {
 public:
  MMappedMemBlock(void* data, size_t size);
  ~MMappedMemBlock() override;
  static uint64_t TotalMappedBytes();

 private:
  bool unmap_on_destruction_;
};

// Wraps memory that someone else frees.
class NoCleanupMemBlock : public MemBlock {
 public:
  NoCleanupMemBlock(const char* data, size_t size) : MemBlock(data, size) {}
};

// A cord whose single chunk is the block's current bytes; releasing the
// chunk deletes the block.
absl::Cord CordFromMemBlock(std::unique_ptr<const MemBlock> block);

// Release callbacks for interfaces that take a void(void*); each ignores null.
void NoopReleaser(void* arg);
void DeleteMemBlock(void* block);
void DeleteString(void* s);
void DeleteCharArray(void* array);

}  // namespace VISTRELx_strings

#endif  // STRINGS_MEMBLOCK_H_
