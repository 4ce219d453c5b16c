// Lists the address ranges the process has mapped, one range per call, in
// the shape of a line of /proc/<pid>/maps, and formats such lines. The ranges
// are the loadable segments of the images the dynamic loader has loaded, from
// the last loaded image to the first and, within an image, from its last
// segment to its first.
#ifndef BASE_SYSTEM_PROC_MAPS_ITERATOR_H_
#define BASE_SYSTEM_PROC_MAPS_ITERATOR_H_

#include <cstdint>
#include <string>
#include <vector>

class ProcMapsIterator {
 public:
  // Room for the text of the range last reported.
  struct Buffer {
    static constexpr int kBufSize = 2048;
    char buf_[kBufSize];
  };

  // Permissions reported for every range.
  static constexpr char kDefaultPerms[] = "r-xp";

  // `pid` names the process; only the calling process's images can be
  // walked, so it is kept but not consulted.
  explicit ProcMapsIterator(int pid);
  // Uses `buffer` when not null (the caller keeps ownership).
  ProcMapsIterator(int pid, Buffer* buffer);
  ProcMapsIterator(const ProcMapsIterator&) = delete;
  ProcMapsIterator& operator=(const ProcMapsIterator&) = delete;
  ~ProcMapsIterator();

  // Restarts the walk at the last image.
  void Init(int pid, Buffer* buffer);

  bool Valid() const { return true; }

  // Reports the next range and returns true, or returns false once the walk
  // is over (and on every later call). Any output may be null; the texts
  // stay valid until the next call.
  bool NextExt(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset, int64_t* inode,
               char** filename, int* dev);
  bool Next(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset, int64_t* inode,
            char** filename);

  // Formats one maps line into buffer; returns its length, or 0 when it did
  // not fit (the buffer then holds no partial line that callers could use).
  static int FormatLine(char* buffer, int size, uint64_t start, uint64_t end, const char* flags,
                        uint64_t offset, int64_t inode, const char* filename, int dev);

 private:
  struct Segment {
    uint64_t start;
    uint64_t end;
    uint64_t offset;
  };
  struct Image {
    std::string name;
    std::vector<Segment> segments;
  };

  int pid_ = 0;
  Buffer* buffer_ = nullptr;
  bool owns_buffer_ = false;
  // A snapshot of the loaded images taken when the walk starts.
  std::vector<Image> images_;
  int image_index_ = -1;
  int segment_index_ = -1;
};

#endif  // BASE_SYSTEM_PROC_MAPS_ITERATOR_H_
