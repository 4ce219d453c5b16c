#include "pelindor/mobile/image/bw_image.h"

#include <algorithm>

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
  bits_.assign(static_cast<size_t>(height) * stride_, 0);
  rle_rows_.assign(height, ImageRow());
  rotated_rle_rows_.assign(width, ImageRow());
}

void BwImage::BuildRleImage() {
  for (int y = 0; y < height_; ++y) {
    ImageRow& row = rle_rows_[y];
    row.Reset(width_);
    row.index = y;
    RunBuilder runs(&row);
    const uint8_t* bytes = bits_.data() + static_cast<size_t>(y) * stride_;
    int x = 0;
    for (; x + 8 <= width_; x += 8) {
      const uint8_t byte = bytes[x >> 3];
      if (byte == 0x00 || byte == 0xFF) {
        runs.AddByte(byte == 0xFF, x);
        continue;
      }
      runs.AddMixedByte(byte, x);
    }
    for (; x < width_; ++x) runs.AddPixel(Get(x, y), x);
    runs.Finish();
  }
}

void BwImage::BuildColumn(int x) {
  ImageRow& row = rotated_rle_rows_[x];
  row.Reset(height_);
  row.index = x;
  RunBuilder runs(&row);
  for (int y = 0; y < height_; ++y) runs.AddPixel(Get(x, y), y);
  runs.Finish();
}

void BwImage::BuildColumnPair(int x) {
  // Columns x and x + 4 share a byte column when x is a multiple of 8.
  ImageRow& left = rotated_rle_rows_[x];
  ImageRow& right = rotated_rle_rows_[x + 4];
  left.Reset(height_);
  right.Reset(height_);
  left.index = x;
  right.index = x + 4;
  RunBuilder left_runs(&left);
  RunBuilder right_runs(&right);
  const uint8_t* byte = bits_.data() + (x >> 3);
  for (int y = 0; y < height_; ++y, byte += stride_) {
    left_runs.AddPixel((*byte >> 7) & 1, y);
    right_runs.AddPixel((*byte >> 3) & 1, y);
  }
  left_runs.Finish();
  right_runs.Finish();
}

void BwImage::BuildRotatedRleImage(bool all_columns) {
  if (all_columns) {
    for (int x = 0; x < width_; ++x) BuildColumn(x);
    return;
  }
  int x = 0;
  if (width_ >= 5) {
    for (; x < width_ - 4; x += 8) BuildColumnPair(x);
  }
  // Columns that the paired pass did not reach.
  for (int column = x; column < width_; column += 4) BuildColumn(column);
}

const ImageRow& BwImage::GetRleRow(int index) const {
  const std::vector<ImageRow>& rows = rotated_ ? rotated_rle_rows_ : rle_rows_;
  return flipped_ ? rows[rows.size() - 1 - index] : rows[index];
}

}  // namespace pelindor
