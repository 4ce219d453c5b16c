#include "pelindor/mobile/image/bw_image.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/logging.h"

namespace pelindor {
namespace {

// Accumulates the runs of one row pixel by pixel (or eight at a time).
class RunBuilder {
 public:
  explicit RunBuilder(ImageRow* row) : row_(row) { row_->rle_position.push_back(0); }

  void AddPixel(bool black, int position) {
    if (black == black_) {
      ++length_;
      return;
    }
    StartRun(black, position, 1);
  }

  // Eight pixels of one colour starting at `position`.
  void AddByte(bool black, int position) {
    if (black == black_) {
      length_ += 8;
      return;
    }
    StartRun(black, position, 8);
  }

  // Eight pixels of a byte (most significant bit first) starting at
  // `position`: each run boundary is found at once among the bits that
  // differ from the colour of the run under way.
  void AddMixedByte(uint32_t byte, int position) {
    int j = 0;
    while (j < 8) {
      const uint32_t differ = (black_ ? ~byte : byte) & (0xFFu >> j);
      if (differ == 0) {
        length_ += 8 - j;
        return;
      }
      const int next = __builtin_clz(differ) - 24;  // first differing pixel
      length_ += next - j;
      StartRun(!black_, position + next, 1);
      j = next + 1;
    }
  }

  void Finish() { row_->rle.push_back(length_); }

 private:
  void StartRun(bool black, int position, int length) {
    row_->rle.push_back(length_);
    row_->rle_position.push_back(position);
    black_ = black;
    length_ = length;
  }

  ImageRow* row_;
  bool black_ = false;
  int length_ = 0;
};

// The runs of `length` pixels packed eight to a byte, most significant bit
// first, into `row`.
void BuildRuns(const uint8_t* bytes, int length, int index, ImageRow* row) {
  row->Reset(length);
  row->index = index;
  RunBuilder runs(row);
  int x = 0;
  for (; x + 8 <= length; x += 8) {
    const uint8_t byte = bytes[x >> 3];
    if (byte == 0x00 || byte == 0xFF) {
      runs.AddByte(byte == 0xFF, x);
      continue;
    }
    runs.AddMixedByte(byte, x);
  }
  for (; x < length; ++x) runs.AddPixel((bytes[x >> 3] >> (7 - (x & 7))) & 1, x);
  runs.Finish();
}

// An 8 x 8 block of pixels, one row a byte (the first row in the most
// significant byte, each row's first pixel in its most significant bit),
// transposed: byte c of the result is column c.
uint64_t Transpose8x8(uint64_t x) {
  x = (x & 0xAA55AA55AA55AA55u) | ((x & 0x00AA00AA00AA00AAu) << 7) |
      ((x >> 7) & 0x00AA00AA00AA00AAu);
  x = (x & 0xCCCC3333CCCC3333u) | ((x & 0x0000CCCC0000CCCCu) << 14) |
      ((x >> 14) & 0x0000CCCC0000CCCCu);
  x = (x & 0xF0F0F0F00F0F0F0Fu) | ((x & 0x00000000F0F0F0F0u) << 28) |
      ((x >> 28) & 0x00000000F0F0F0F0u);
  return x;
}

}  // namespace

void ImageRow::Reset(int length) {
  rle.clear();
  rle_position.clear();
  const size_t reserve = static_cast<size_t>(std::max(length, 0) / 8);
  rle.reserve(reserve);
  rle_position.reserve(reserve);
}

void ImageRow::Reverse(ImageRow* out) const {
  CHECK(rle.size() == rle_position.size());
  out->rle.clear();
  out->rle_position.clear();
  out->index = index;
  const size_t n = rle.size();
  if (n == 0) return;
  out->rle.reserve(n + 1);
  out->rle_position.reserve(n + 1);
  const int length = rle_position[n - 1] + rle[n - 1];
  if (n % 2 == 0) {
    // The row ends black, so the mirrored row starts black: lead with an
    // empty white run.
    out->rle.push_back(0);
    out->rle_position.push_back(0);
  }
  for (size_t k = n; k-- > 0;) {
    out->rle.push_back(rle[k]);
    out->rle_position.push_back(length - rle_position[k] - rle[k]);
  }
  if (out->rle.back() == 0) {
    // The source started with an empty white run; it has no mirror image.
    out->rle.pop_back();
    out->rle_position.pop_back();
  }
}

BwImage::BwImage(int width, int height) { Reset(width, height); }

void BwImage::Reset(int width, int height) {
  CHECK(width >= 0 && height >= 0);
  width_ = width;
  height_ = height;
  stride_ = (width + 7) / 8;
  rotated_ = false;
  flipped_ = false;
  bits_.assign(static_cast<size_t>(height) * stride_, 0);
  // The rows keep their memory, also those beyond the new size, so that an
  // image reused for another pass or another crop builds its runs without
  // allocating.
  const auto unbuild = [](std::vector<ImageRow>& rows, int count) {
    if (rows.size() < static_cast<size_t>(count)) rows.resize(count);
    for (int i = 0; i < count; ++i) {
      rows[i].index = -1;
      rows[i].rle.clear();
      rows[i].rle_position.clear();
    }
  };
  unbuild(rle_rows_, height);
  unbuild(rotated_rle_rows_, width);
}

void BwImage::BuildRleImage() {
  for (int y = 0; y < height_; ++y) {
    BuildRuns(bits_.data() + static_cast<size_t>(y) * stride_, width_, y, &rle_rows_[y]);
  }
}

void BwImage::BuildRotatedRleImage(bool all_columns) {
  // The columns are packed like rows (a transposed copy, eight by eight
  // pixels at a time), so that they are run-length coded a byte at a time
  // too rather than pixel by pixel down the rows.
  const size_t column_stride = static_cast<size_t>(height_ + 7) / 8;
  std::vector<uint8_t>& columns = columns_;
  columns.assign(static_cast<size_t>(width_) * column_stride, 0);
  for (size_t by = 0; by < column_stride; ++by) {
    for (int bx = 0; bx < stride_; ++bx) {
      uint64_t block = 0;
      for (int r = 0; r < 8; ++r) {
        const size_t y = by * 8 + r;
        if (y < static_cast<size_t>(height_)) {
          block |= uint64_t{bits_[y * stride_ + bx]} << (56 - 8 * r);
        }
      }
      block = Transpose8x8(block);
      for (int c = 0; c < 8 && bx * 8 + c < width_; ++c) {
        columns[static_cast<size_t>(bx * 8 + c) * column_stride + by] =
            static_cast<uint8_t>(block >> (56 - 8 * c));
      }
    }
  }
  const int step = all_columns ? 1 : 4;
  for (int x = 0; x < width_; x += step) {
    BuildRuns(columns.data() + static_cast<size_t>(x) * column_stride, height_, x,
              &rotated_rle_rows_[x]);
  }
}

const ImageRow& BwImage::GetRleRow(int index) const {
  const std::vector<ImageRow>& rows = rotated_ ? rotated_rle_rows_ : rle_rows_;
  return flipped_ ? rows[static_cast<size_t>(height() - 1 - index)] : rows[index];
}

size_t BwImage::ReservedBytes() const {
  size_t bytes = bits_.capacity() + columns_.capacity();
  for (const std::vector<ImageRow>* rows : {&rle_rows_, &rotated_rle_rows_}) {
    bytes += rows->capacity() * sizeof(ImageRow);
    for (const ImageRow& row : *rows) {
      bytes += (row.rle.capacity() + row.rle_position.capacity()) * sizeof(int);
    }
  }
  return bytes;
}

}  // namespace pelindor
