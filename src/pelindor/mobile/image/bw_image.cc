#include "pelindor/mobile/image/bw_image.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/logging.h"

namespace pelindor {
namespace {

// Room a row's run starts need beyond its length: its first run's start,
// the end of its last run, and the sixteen starts a compressed block may
// write past the last one.
constexpr size_t kStartsSlack = 2 + 16;

// The run starts of `length` pixels packed eight to a byte, most
// significant bit first, from starts[1] on (starts[0] is 0); returns their
// number, 1 included. Sixty-four pixels are taken at a time: the pixels
// that differ from their left neighbour start runs, found by counting
// leading zeros, and a word of one colour costs one comparison.
int FindStarts(const uint8_t* bytes, int length, int* starts) {
  int count = 0;
  starts[count++] = 0;
  // The colour of the pixel before the word, as the word's top bit.
  uint64_t previous = 0;
  const auto add_word = [&](uint64_t word, int x, uint64_t valid) {
    uint64_t changes = (word ^ ((word >> 1) | previous)) & valid;
    while (changes != 0) {
      const int lead = __builtin_clzll(changes);
      starts[count++] = x + lead;
      changes &= ~(uint64_t{1} << (63 - lead));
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
  return count;
}

// FindStarts without a branch per run: the word's bits turned to pixel
// order (pixel p at bit p, each byte's bits reversed), and the offsets of
// its run starts taken from 0, 1, ..., 63 by one byte compression, then
// widened sixteen at a time. A run count's loop exit, which the scalar
// form mispredicts about once a word, is gone for words of up to sixteen
// runs.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,gfni"))) int FindStartsAvx512(
    const uint8_t* bytes, int length, int* starts) {
  int count = 0;
  starts[count++] = 0;
  const __m128i reverse_bits = _mm_set1_epi64x(0x8040201008040201);
  const __m512i offsets = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
      41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
      19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // The colour of the pixel before the word, as its lowest bit.
  uint64_t previous = 0;
  for (int x = 0; x < length; x += 64) {
    const int rest = std::min(64, length - x);
    uint64_t word = 0;
    if (rest == 64) {
      std::memcpy(&word, bytes + (x >> 3), sizeof(word));
    } else {
      std::memcpy(&word, bytes + (x >> 3), static_cast<size_t>(rest + 7) / 8);
    }
    word = static_cast<uint64_t>(_mm_cvtsi128_si64(
        _mm_gf2p8affine_epi64_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(word)), reverse_bits,
                                   0)));
    uint64_t changes = word ^ ((word << 1) | previous);
    if (rest < 64) changes &= (uint64_t{1} << rest) - 1;
    previous = word >> 63;
    if (changes == 0) continue;
    const int found = __builtin_popcountll(changes);
    alignas(64) uint8_t picked[64];
    _mm512_store_si512(picked, _mm512_maskz_compress_epi8(changes, offsets));
    const __m512i base = _mm512_set1_epi32(x);
    for (int k = 0; k < found; k += 16) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picked + k));
      _mm512_storeu_si512(starts + count + k,
                          _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, sixteen), base));
    }
    count += found;
  }
  return count;
}

// The run starts of `length` pixels packed eight to a byte into `starts`
// (room for length + kStartsSlack ints), `starts[count]` holding the
// length; returns their number `count`.
int FindRowStarts(const uint8_t* bytes, int length, int* starts) {
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("gfni");
  const int count =
      avx512 ? FindStartsAvx512(bytes, length, starts) : FindStarts(bytes, length, starts);
  starts[count] = length;
  return count;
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

// Whether the processor has what TransposeSixtyFourColumns needs.
bool HasBitMatrixTranspose() {
  static const bool available =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
  return available;
}

// Transpose8x8 of eight neighbouring blocks at once: the 64 columns from
// byte `bx` on of the eight rows from `rows` on (`stride` bytes apart),
// `out[n]` being column 8 bx + n's byte for those rows. The rows' bytes are
// regrouped a block per 64-bit lane, row r in byte r, and each lane's 8 x 8
// bit matrix is transposed by one affine transformation over GF(2): result
// byte i, bit k is bit i of the vector byte 1 << (7 - i) taken against
// matrix byte 7 - k, which is pixel i of row 7 - k.
__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) void TransposeSixtyFourColumns(
    const uint8_t* rows, int stride, uint8_t* out) {
  uint64_t lanes[8];
  for (int r = 0; r < 8; ++r) {
    std::memcpy(&lanes[r], rows + static_cast<size_t>(r) * stride, sizeof(uint64_t));
  }
  // Byte 8 j + r of the blocks is byte 8 r + j of the rows.
  alignas(64) static constexpr uint8_t kRegroup[64] = {
      0, 8,  16, 24, 32, 40, 48, 56, 1, 9,  17, 25, 33, 41, 49, 57,
      2, 10, 18, 26, 34, 42, 50, 58, 3, 11, 19, 27, 35, 43, 51, 59,
      4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29, 37, 45, 53, 61,
      6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};
  const __m512i blocks = _mm512_permutexvar_epi8(
      _mm512_load_si512(kRegroup), _mm512_loadu_si512(lanes));
  const __m512i pixel_bits = _mm512_set1_epi64(0x0102040810204080);
  _mm512_storeu_si512(out, _mm512_gf2p8affine_epi64_epi8(pixel_bits, blocks, 0));
}

}  // namespace

namespace internal {

// Each row's eight bytes regrouped a byte column at a time, the last row
// first: vector k holds byte columns 2k and 2k + 1, rows 7 to 0 each. A
// byte shifted left by b has pixel b in its top bit (16-bit shifts move no
// bit across bytes for b < 8), so one mask of the sixteen top bits is pixel
// b of both byte columns for the eight rows, row 0 highest.
void TransposeSixtyFourColumnsSse2(const uint8_t* rows, int stride, uint8_t* out) {
  __m128i row[8];
  for (int i = 0; i < 8; ++i) {
    row[i] = _mm_loadl_epi64(
        reinterpret_cast<const __m128i*>(rows + static_cast<ptrdiff_t>(7 - i) * stride));
  }
  const __m128i pairs[4] = {
      _mm_unpacklo_epi8(row[0], row[1]), _mm_unpacklo_epi8(row[2], row[3]),
      _mm_unpacklo_epi8(row[4], row[5]), _mm_unpacklo_epi8(row[6], row[7])};
  const __m128i fours[4] = {
      _mm_unpacklo_epi16(pairs[0], pairs[1]), _mm_unpackhi_epi16(pairs[0], pairs[1]),
      _mm_unpacklo_epi16(pairs[2], pairs[3]), _mm_unpackhi_epi16(pairs[2], pairs[3])};
  const __m128i columns[4] = {
      _mm_unpacklo_epi32(fours[0], fours[2]), _mm_unpackhi_epi32(fours[0], fours[2]),
      _mm_unpacklo_epi32(fours[1], fours[3]), _mm_unpackhi_epi32(fours[1], fours[3])};
  for (int k = 0; k < 4; ++k) {
    __m128i shifted = columns[k];
    for (int b = 0; b < 8; ++b) {
      const int mask = _mm_movemask_epi8(shifted);
      out[16 * k + b] = static_cast<uint8_t>(mask);
      out[16 * k + 8 + b] = static_cast<uint8_t>(mask >> 8);
      shifted = _mm_slli_epi16(shifted, 1);
    }
  }
}

}  // namespace internal

ImageRow::ImageRow(const ImageRow& other) : index(other.index) {
  Assign(other.rle, other.rle_position);
}

ImageRow& ImageRow::operator=(const ImageRow& other) {
  if (this != &other) {
    index = other.index;
    Assign(other.rle, other.rle_position);
  }
  return *this;
}

// The moved vector keeps its memory, so views of a row's own runs stay valid.
ImageRow::ImageRow(ImageRow&& other) noexcept
    : index(other.index),
      rle(std::exchange(other.rle, {})),
      rle_position(std::exchange(other.rle_position, {})),
      own_(std::move(other.own_)) {}

ImageRow& ImageRow::operator=(ImageRow&& other) noexcept {
  if (this != &other) {
    index = other.index;
    rle = std::exchange(other.rle, {});
    rle_position = std::exchange(other.rle_position, {});
    own_ = std::move(other.own_);
  }
  return *this;
}

void ImageRow::Assign(absl::Span<const int> runs, absl::Span<const int> positions) {
  // `runs` may be this row's own: the copy goes through a new vector.
  std::vector<int> ints(runs.size() + positions.size());
  std::copy(runs.begin(), runs.end(), ints.begin());
  std::copy(positions.begin(), positions.end(), ints.begin() + runs.size());
  own_ = std::move(ints);
  rle = RowInts(own_.data(), runs.size());
  rle_position = RowInts(own_.data() + runs.size(), positions.size());
}

void ImageRow::Reverse(ImageRow* out) const {
  CHECK(rle.size() == rle_position.size());
  CHECK(out != this);
  out->index = index;
  const size_t n = rle.size();
  if (n == 0) {
    out->rle = {};
    out->rle_position = {};
    return;
  }
  const int length = rle_position[n - 1] + rle[n - 1];
  // The row ends black when it has an even number of runs, so the mirrored
  // row starts black: it leads with an empty white run. A source that
  // starts with an empty white run has no mirror image of it. Every row is
  // mirrored for the linear readers, so the runs are written in place into
  // the memory the output row kept from its last use.
  const size_t lead = n % 2 == 0 ? 1 : 0;
  const size_t count = n + lead - (rle[0] == 0 ? 1 : 0);
  if (out->own_.size() < 2 * count) out->own_.resize(2 * count);
  int* const runs = out->own_.data();
  int* const positions = runs + count;
  if (lead == 1) {
    runs[0] = 0;
    positions[0] = 0;
  }
  for (size_t k = lead; k < count; ++k) {
    const size_t source = n - 1 - (k - lead);
    runs[k] = rle[source];
    positions[k] = length - rle_position[source] - rle[source];
  }
  out->rle = RowInts(runs, count);
  out->rle_position = RowInts(positions, count);
}

BwImage::BwImage(int width, int height) { Reset(width, height); }

void BwImage::Reset(int width, int height) {
  CHECK(width >= 0 && height >= 0);
  width_ = width;
  height_ = height;
  stride_ = (width + 7) / 8;
  rotated_ = false;
  flipped_ = false;
  rotated_rows_pending_ = false;
  bits_.assign(static_cast<size_t>(height) * stride_, 0);
  // The rows' buffers keep their memory, so that an image reused for
  // another pass or another crop builds its runs without allocating.
  const auto unbuild = [](std::vector<ImageRow>& rows, int count) {
    if (rows.size() < static_cast<size_t>(count)) rows.resize(count);
    for (int i = 0; i < count; ++i) {
      rows[i].index = -1;
      rows[i].rle = {};
      rows[i].rle_position = {};
    }
  };
  unbuild(rle_rows_, height);
  unbuild(rotated_rle_rows_, width);
  row_ints_.clear();
  rotated_row_ints_.clear();
}

void BwImage::BuildRows(const uint8_t* packed, size_t stride, int length, int count, int step,
                        std::vector<ImageRow>& rows,
                        std::vector<int, UninitializedAllocator<int>>& ints) {
  // Every row of the view is unbuilt first: a build of every fourth column
  // must not leave a column of an earlier build pointing into the buffer it
  // rewrites.
  for (int i = 0; i < count; ++i) {
    rows[i].index = -1;
    rows[i].rle = {};
    rows[i].rle_position = {};
  }
  ints.clear();
  // Room for a run every eight pixels of each row, as a start: the buffer
  // then grows a few times at most.
  const size_t rows_built = static_cast<size_t>((count + step - 1) / step);
  const size_t typical = rows_built * 2 * (static_cast<size_t>(length) / 8 + 2);
  if (ints.capacity() < typical) ints.reserve(typical);
  starts_.resize(static_cast<size_t>(length) + kStartsSlack);
  int* const starts = starts_.data();
  for (int i = 0; i < count; i += step) {
    const int runs = FindRowStarts(packed + static_cast<size_t>(i) * stride, length, starts);
    const size_t at = ints.size();
    ints.resize(at + 2 * static_cast<size_t>(runs));
    int* const out = ints.data() + at;
    // A run's length is the distance to the next start.
    for (int k = 0; k < runs; ++k) {
      out[k] = starts[k + 1] - starts[k];
      out[runs + k] = starts[k];
    }
    // The buffer may still move: the row keeps its run count and finds its
    // place below.
    rows[i].index = i;
    rows[i].rle = RowInts(nullptr, static_cast<size_t>(runs));
  }
  const int* at = ints.data();
  for (int i = 0; i < count; i += step) {
    const size_t runs = rows[i].rle.size();
    rows[i].rle = RowInts(at, runs);
    rows[i].rle_position = RowInts(at + runs, runs);
    at += 2 * runs;
  }
}

void BwImage::BuildRleImage() {
  BuildRows(bits_.data(), static_cast<size_t>(stride_), width_, height_, 1, rle_rows_, row_ints_);
}

void BwImage::BuildRotatedRleImageWhenSelected(bool all_columns) {
  rotated_rows_pending_ = true;
  rotated_rows_all_columns_ = all_columns;
}

void BwImage::BuildRotatedRleImage(bool all_columns) {
  rotated_rows_pending_ = false;
  // The columns are packed like rows (a transposed copy, eight by eight
  // pixels at a time), so that they are run-length coded a byte at a time
  // too rather than pixel by pixel down the rows.
  const size_t column_stride = static_cast<size_t>(height_ + 7) / 8;
  std::vector<uint8_t>& columns = columns_;
  columns.assign(static_cast<size_t>(width_) * column_stride, 0);
  const int step = all_columns ? 1 : 4;
  // Bands of eight whole rows are transposed 64 columns at a time (by the
  // bit-matrix instructions where the processor has them), only the columns
  // that get runs kept; the rest goes a block at a time.
  const bool bit_matrix = HasBitMatrixTranspose();
  const size_t whole_bands = static_cast<size_t>(height_) / 8;
  const int whole_chunks = width_ / 64;
  for (size_t by = 0; by < column_stride; ++by) {
    int first_bx = 0;
    if (by < whole_bands) {
      alignas(64) uint8_t chunk[64];
      for (int c = 0; c < whole_chunks; ++c) {
        const uint8_t* band = bits_.data() + by * 8 * stride_ + c * 8;
        if (bit_matrix) {
          TransposeSixtyFourColumns(band, stride_, chunk);
        } else {
          internal::TransposeSixtyFourColumnsSse2(band, stride_, chunk);
        }
        uint8_t* column = columns.data() + static_cast<size_t>(c) * 64 * column_stride + by;
        for (int n = 0; n < 64; n += step) {
          column[static_cast<size_t>(n) * column_stride] = chunk[n];
        }
      }
      first_bx = whole_chunks * 8;
    }
    for (int bx = first_bx; bx < stride_; ++bx) {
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
  BuildRows(columns.data(), column_stride, height_, width_, step, rotated_rle_rows_,
            rotated_row_ints_);
}

const ImageRow& BwImage::GetRleRow(int index) const {
  const std::vector<ImageRow>& rows = rotated_ ? rotated_rle_rows_ : rle_rows_;
  return flipped_ ? rows[static_cast<size_t>(height() - 1 - index)] : rows[index];
}

size_t BwImage::ReservedBytes() const {
  return bits_.capacity() + columns_.capacity() +
         (starts_.capacity() + row_ints_.capacity() + rotated_row_ints_.capacity()) *
             sizeof(int) +
         (rle_rows_.capacity() + rotated_rle_rows_.capacity()) * sizeof(ImageRow);
}

}  // namespace pelindor
