// A packed black-and-white image with run-length rows for the normal view
// (one row per pixel row) and the rotated view (one row per pixel column).
#ifndef PELINDOR_MOBILE_IMAGE_BW_IMAGE_H_
#define PELINDOR_MOBILE_IMAGE_BW_IMAGE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "pelindor/mobile/common/uninitialized_allocator.h"

namespace pelindor {

// A row's runs or their starts: ints read in place, held by the row's image
// or by the row itself.
class RowInts {
 public:
  using value_type = int;
  using size_type = size_t;
  using const_iterator = const int*;
  using iterator = const_iterator;

  RowInts() = default;
  RowInts(const int* data, size_t size) : data_(data), size_(size) {}

  const int* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int& operator[](size_t i) const { return data_[i]; }
  const int& front() const { return data_[0]; }
  const int& back() const { return data_[size_ - 1]; }
  const int* begin() const { return data_; }
  const int* end() const { return data_ + size_; }

  friend bool operator==(const RowInts& a, const RowInts& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  const int* data_ = nullptr;
  size_t size_ = 0;
};

// One run-length row: alternating white and black runs, always starting with
// a white run (of length 0 when the row starts black). Run k is white when k
// is even and black when k is odd. A binary image's rows read their runs from
// the image's one buffer for a whole view, so that building a view allocates
// once rather than twice per row; a row made on its own (a mirrored row, a
// row written by hand) holds its runs itself, and a copy always does.
struct ImageRow {
  // The row number within its view; -1 while the row is not built.
  int index = -1;
  RowInts rle;
  RowInts rle_position;

  ImageRow() = default;
  ImageRow(const ImageRow& other);
  ImageRow& operator=(const ImageRow& other);
  ImageRow(ImageRow&& other) noexcept;
  ImageRow& operator=(ImageRow&& other) noexcept;

  // Makes the row hold a copy of `runs` and their `positions`.
  void Assign(absl::Span<const int> runs, absl::Span<const int> positions);

  // Writes the mirror image of this row into `out`: the pixel at position p
  // of `out` is the pixel at length - 1 - p of this row.
  void Reverse(ImageRow* out) const;

  // The number of pixels the row covers.
  int Length() const {
    return rle.empty() ? 0 : rle_position.back() + rle.back();
  }

 private:
  // The runs and then their positions of a row that holds its own.
  std::vector<int> own_;
};

class BwImage {
 public:
  BwImage() : BwImage(0, 0) {}
  BwImage(int width, int height);
  // Moved, never copied: the rows read their runs from the image's
  // buffers.
  BwImage(const BwImage&) = delete;
  BwImage& operator=(const BwImage&) = delete;
  BwImage(BwImage&&) = default;
  BwImage& operator=(BwImage&&) = default;

  // Resizes the image to `width` x `height`, all pixels white, every
  // run-length row unbuilt and the normal view set (neither rotated nor
  // flipped). A reused image carries nothing over but its memory, which it
  // keeps also when it shrinks.
  void Reset(int width, int height);

  // Builds every run-length row of the normal view.
  void BuildRleImage();
  // Builds the run-length rows of the rotated view: every column, or only the
  // columns 0, 4, 8, ... when `all_columns` is false.
  void BuildRotatedRleImage(bool all_columns);
  // The same, left until the rotated view is first selected: a crop's chain
  // of readers often ends (a two-dimensional symbol read on the normal
  // view) before any reader turns to it. Reset or a later build drops the
  // request.
  void BuildRotatedRleImageWhenSelected(bool all_columns);

  // Row `index` of the current view, read bottom to top while flipped.
  // The index must lie in [0, height()).
  const ImageRow& GetRleRow(int index) const;

  bool flipped() const { return flipped_; }
  void set_flipped(bool flipped) { flipped_ = flipped; }
  bool rotated() const { return rotated_; }
  void set_rotated(bool rotated) {
    if (rotated && rotated_rows_pending_) BuildRotatedRleImage(rotated_rows_all_columns_);
    rotated_ = rotated;
  }

  // The size of the current view.
  int width() const { return rotated_ ? height_ : width_; }
  int height() const { return rotated_ ? width_ : height_; }

  // The memory the image holds, pixels and run-length rows.
  size_t ReservedBytes() const;

  int stride() const { return stride_; }
  uint8_t* data() { return bits_.data(); }
  const uint8_t* data() const { return bits_.data(); }

  // Whether stored pixel (x, y) is black; stored coordinates in any view.
  bool Get(int x, int y) const {
    return (bits_[static_cast<size_t>(y) * stride_ + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  // Makes stored pixel (x, y) black.
  void Set(int x, int y) {
    bits_[static_cast<size_t>(y) * stride_ + (x >> 3)] |=
        static_cast<uint8_t>(0x80 >> (x & 7));
  }

 private:
  // Builds rows 0, step, 2 step, ... (below `count`) of one view from their
  // pixels packed eight to a byte, `stride` bytes apart, `length` pixels
  // each, their runs into `ints`.
  void BuildRows(const uint8_t* packed, size_t stride, int length, int count, int step,
                 std::vector<ImageRow>& rows, std::vector<int, UninitializedAllocator<int>>& ints);

  bool rotated_ = false;
  bool flipped_ = false;
  // A build of the rotated view's rows asked for and not yet made.
  bool rotated_rows_pending_ = false;
  bool rotated_rows_all_columns_ = false;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<uint8_t> bits_;
  std::vector<ImageRow> rle_rows_;
  std::vector<ImageRow> rotated_rle_rows_;
  // The runs and positions of every built row of each view, row after row
  // (a row's runs, then its positions); the rows read them in place.
  std::vector<int, UninitializedAllocator<int>> row_ints_;
  std::vector<int, UninitializedAllocator<int>> rotated_row_ints_;
  // The columns packed like rows, while the rotated view is built.
  std::vector<uint8_t> columns_;
  // A row's run starts while its runs are built.
  std::vector<int> starts_;
};

namespace internal {

// The 64 columns of eight rows of packed pixels (`stride` bytes apart, 8
// bytes read from each), as BuildRotatedRleImage packs columns: out[n] is
// column n's byte for those rows, the first row in its top bit. With SSE2
// alone, for processors without the bit-matrix instructions.
void TransposeSixtyFourColumnsSse2(const uint8_t* rows, int stride, uint8_t* out);

}  // namespace internal
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_IMAGE_BW_IMAGE_H_
