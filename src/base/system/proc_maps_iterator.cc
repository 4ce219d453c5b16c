/*
 * Lists the loadable segments of the images in the calling process and formats such entries as
 * text in the style of /proc/self/maps. Init takes a snapshot through dl_iterate_phdr, so images
 * loaded later do not appear until it runs again. Next and NextExt then walk that snapshot
 * backwards, from the last image to the first and from the last segment to the first within each.
 * The returned texts share one buffer, so each successful call overwrites those of the call
 * before.
 */
#include "base/system/proc_maps_iterator.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The executable's own entry has an empty name; its path stands in.
std::string ExecutablePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
  // readlink adds no terminating zero and cuts silently, so a completely filled buffer may hold a
  // shortened path and is treated as a failure.
  if (n <= 0 || static_cast<size_t>(n) == sizeof(path)) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace

ProcMapsIterator::ProcMapsIterator(int pid) : ProcMapsIterator(pid, nullptr) {}

ProcMapsIterator::ProcMapsIterator(int pid, Buffer* buffer) { Init(pid, buffer); }

ProcMapsIterator::~ProcMapsIterator() {
  // A buffer passed in by the caller stays the caller's to free.
  if (owns_buffer_) delete buffer_;
}

void ProcMapsIterator::Init(int pid, Buffer* buffer) {
  pid_ = pid;
  if (owns_buffer_) delete buffer_;
  owns_buffer_ = buffer == nullptr;
  buffer_ = owns_buffer_ ? new Buffer : buffer;
  images_.clear();
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* images = static_cast<std::vector<Image>*>(data);
        Image image;
        image.name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          const uint64_t start = info->dlpi_addr + header.p_vaddr;
          // The bounds come straight from the program header and are not rounded to pages.
          image.segments.push_back({start, start + header.p_memsz, header.p_offset});
        }
        images->push_back(std::move(image));
        return 0;
      },
      &images_);
  if (!images_.empty() && images_.front().name.empty()) images_.front().name = ExecutablePath();
  // With no images this is -1, and the first call returns false.
  image_index_ = static_cast<int>(images_.size()) - 1;
  segment_index_ = -1;
}

bool ProcMapsIterator::NextExt(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset,
                               int64_t* inode, char** filename, int* dev) {
  while (image_index_ >= 0) {
    const Image& image = images_[static_cast<size_t>(image_index_)];
    // -1 marks an image not yet entered. An image without loadable segments goes straight to 0 and
    // is skipped.
    if (segment_index_ < 0) segment_index_ = static_cast<int>(image.segments.size());
    if (segment_index_ == 0) {
      --image_index_;
      segment_index_ = -1;
      continue;
    }
    --segment_index_;
    const Segment& segment = image.segments[static_cast<size_t>(segment_index_)];
    // The texts live in the buffer: the permissions first, then the name,
    // cut to what fits.
    char* perms = buffer_->buf_;
    memcpy(perms, kDefaultPerms, sizeof(kDefaultPerms));
    char* name = perms + sizeof(kDefaultPerms);
    // One byte is kept for the terminating zero, which at the longest name lands on the buffer's
    // last byte.
    const size_t room = Buffer::kBufSize - sizeof(kDefaultPerms) - 1;
    const size_t length = std::min(image.name.size(), room);
    memcpy(name, image.name.data(), length);
    name[length] = '\0';
    if (start != nullptr) *start = segment.start;
    if (end != nullptr) *end = segment.end;
    if (flags != nullptr) *flags = perms;
    if (offset != nullptr) *offset = segment.offset;
    if (inode != nullptr) *inode = 0;
    if (filename != nullptr) *filename = name;
    if (dev != nullptr) *dev = 0;
    return true;
  }
  return false;
}

bool ProcMapsIterator::Next(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset,
                            int64_t* inode, char** filename) {
  return NextExt(start, end, flags, offset, inode, filename, nullptr);
}

// The device number is split by 256: dev 2049 prints as 08:01.
int ProcMapsIterator::FormatLine(char* buffer, int size, uint64_t start, uint64_t end,
                                 const char* flags, uint64_t offset, int64_t inode,
                                 const char* filename, int dev) {
  if (buffer == nullptr || size <= 0) return 0;
  // Each position keeps its letter only when flags has it there; a text that
  // ends early leaves dashes and the private mark.
  char perms[4] = {'-', '-', '-', 'p'};
  if (flags != nullptr) {
    const char expected[3] = {'r', 'w', 'x'};
    size_t i = 0;
    for (; i < 3 && flags[i] != '\0'; ++i) {
      if (flags[i] == expected[i]) perms[i] = expected[i];
    }
    // Only a fourth character other than 'p' clears the private mark: "r-xs" gives "r-x-", while
    // "r-x" gives "r-xp".
    if (i == 3 && flags[3] != '\0' && flags[3] != 'p') perms[3] = '-';
  }
  const int written = snprintf(buffer, static_cast<size_t>(size),
                               "%08" PRIx64 "-%08" PRIx64 " %c%c%c%c %08" PRIx64
                               " %02x:%02x %-11" PRId64 " %s\n",
                               start, end, perms[0], perms[1], perms[2], perms[3], offset,
                               static_cast<unsigned>(dev / 256), static_cast<unsigned>(dev % 256),
                               inode, filename != nullptr ? filename : "");
  // snprintf returns the length the full line needs. A result equal to size has already lost its
  // last character to the terminating zero, so it too counts as cut and gives 0.
  return written >= 0 && written < size ? written : 0;
}
