// A packed black-and-white image with run-length rows for the normal view
// (one row per pixel row) and the rotated view (one row per pixel column).
#ifndef PELINDOR_MOBILE_IMAGE_BW_IMAGE_H_
#define PELINDOR_MOBILE_IMAGE_BW_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelindor {

// One run-length row: alternating white and black runs, always starting with
// a white run (of length 0 when the row starts black). Run k is white when k
// is even and black when k is odd.
struct ImageRow {
  // The row number within its view; -1 while the row is not built.
  int index = -1;
  std::vector<int> rle;
  std::vector<int> rle_position;

  ImageRow() = default;

  // Empties the row and reserves room for a typical row of `length` pixels.
  void Reset(int length);

  // Writes the mirror image of this row into `out`: the pixel at position p
  // of `out` is the pixel at length - 1 - p of this row.
  void Reverse(ImageRow* out) const;

  // The number of pixels the row covers.
  int Length() const {
    return rle.empty() ? 0 : rle_position.back() + rle.back();
  }
};

class BwImage {
 public:
  BwImage() : BwImage(0, 0) {}
  BwImage(int width, int height);
  // Moved, never copied: a copy's rows would not hold the memory
  // ReservedBytes counts for them.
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
  // The columns packed like rows, while the rotated view is built.
  std::vector<uint8_t> columns_;
  // A row's run starts while its runs are built.
  std::vector<int> starts_;
  // The bytes the run-length rows' runs and positions hold, counted as they
  // grow (they never shrink), so that ReservedBytes, asked each time a
  // pooled image is returned, need not visit every row. It moves with the
  // rows: a moved-from image holds none.
  struct RowBytes {
    size_t value = 0;
    RowBytes() = default;
    RowBytes(RowBytes&& other) noexcept : value(std::exchange(other.value, 0)) {}
    RowBytes& operator=(RowBytes&& other) noexcept {
      value = std::exchange(other.value, 0);
      return *this;
    }
  };
  RowBytes row_bytes_;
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
