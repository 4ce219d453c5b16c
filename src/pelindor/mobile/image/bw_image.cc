#include "pelindor/mobile/image/bw_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/logging.h"

namespace pelindor {
namespace {

// Appends the run that ends where pixel `position` changes colour.
inline void StartRun(int position, int* run_start, ImageRow* row) {
  row->rle.push_back(position - *run_start);
  row->rle_position.push_back(position);
  *run_start = position;
}

// The runs of `length` pixels packed eight to a byte, most significant bit
// first, into `row`. Sixty-four pixels are taken at a time: the pixels that
// differ from their left neighbour start runs, found by counting leading
// zeros, and a word of one colour costs one comparison.
void BuildRuns(const uint8_t* bytes, int length, int index, ImageRow* row) {
  row->Reset(length);
  row->index = index;
  row->rle_position.push_back(0);
  int run_start = 0;
  // The colour of the pixel before the word, as the word's top bit.
  uint64_t previous = 0;
  const auto add_word = [&](uint64_t word, int x, uint64_t valid) {
    uint64_t starts = (word ^ ((word >> 1) | previous)) & valid;
    while (starts != 0) {
      const int lead = __builtin_clzll(starts);
      StartRun(x + lead, &run_start, row);
      starts &= ~(uint64_t{1} << (63 - lead));
    }
    previous = word << 63;
  };
  int x = 0;
  for (; x + 64 <= length; x += 64) {
    uint64_t word;
    std::memcpy(&word, bytes + (x >> 3), sizeof(word));
    add_word(__builtin_bswap64(word), x, ~uint64_t{0});
  }
  if (x < length) {
    const int rest = length - x;
    uint64_t word = 0;
    for (int b = 0; b < (rest + 7) / 8; ++b) {
      word |= uint64_t{bytes[(x >> 3) + b]} << (56 - 8 * b);
    }
    add_word(word, x, ~uint64_t{0} << (64 - rest));
  }
  row->rle.push_back(length - run_start);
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
  const int length = rle_position[n - 1] + rle[n - 1];
  // The row ends black when it has an even number of runs, so the mirrored
  // row starts black: it leads with an empty white run. Every row is
  // mirrored for the linear readers, so the runs are written in place
  // rather than appended one by one.
  const size_t lead = n % 2 == 0 ? 1 : 0;
  out->rle.resize(n + lead);
  out->rle_position.resize(n + lead);
  int* const runs = out->rle.data();
  int* const positions = out->rle_position.data();
  runs[0] = 0;
  positions[0] = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t source = n - 1 - k;
    runs[lead + k] = rle[source];
    positions[lead + k] = length - rle_position[source] - rle[source];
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
