// The modules of a sampled two-dimensional symbol that a flat patch hides:
// a sticker, a finger or a glare over part of a symbol is sampled as one
// colour over many modules in a row and a column. Its data seldom holds
// such a square of one colour (a QR Code's masking makes one very unlikely)
// and its finder and timing patterns hold none, so the modules under it
// are taken as read wrongly and their codewords handed to the error
// correction as erasures, each of which costs one check codeword instead
// of an error's two.
#ifndef PELINDOR_MOBILE_COMMON_COVERED_MODULES_H_
#define PELINDOR_MOBILE_COMMON_COVERED_MODULES_H_

#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace pelindor {

// The side, in modules, of the smallest square of one colour taken for a
// patch: 16 modules of one colour come up in random data about once in
// 30,000 places.
inline constexpr int kCoveredSquareSide = 4;

// With erasures, a block's correction counts only when its erasures and
// twice the errors it found leave this many check codewords unused: every
// erased codeword leaves one check codeword fewer to vouch for the result,
// and the reserve keeps a word beyond reach from being taken for another.
inline constexpr int kCoveredReservedCheckCodewords = 2;

// Corrects a block's `codewords` (the last `num_ec` of them check codewords)
// with the codewords at `erasures` known to be wrong, and writes its data
// codewords to the front of `corrected`; false where the correction fails,
// leaves fewer than kCoveredReservedCheckCodewords unused, or `corrected`
// is too short.
bool CorrectWithErasures(const ReedSolomonDecoder& decoder,
                         absl::Span<const uint8_t> codewords, absl::Span<const int> erasures,
                         int num_ec, absl::Span<uint8_t> corrected);

// `matrix` holds columns x rows modules, row-major, non-zero = dark.
// Returns a mask of the same layout, 1 for every module within a square of
// kCoveredSquareSide modules of one colour or within `ring` modules of one
// (a patch's edge cuts the modules around it), and sets `*covered` to
// their number; an empty mask when the matrix is smaller than the square
// or not of that size.
std::vector<uint8_t> CoveredModules(const std::vector<uint8_t>& matrix, int columns, int rows,
                                    int ring, int* covered);

// The modules of a symbol's fixed patterns (timing patterns, solid edges)
// a sampling was checked at, and how many of them it read wrongly.
struct FixedPatternCount {
  int checked = 0;
  int wrong = 0;
};

// Whether a sampling's fixed patterns are a symbol's, `total` modules of
// them in all, counted over all of them (`masked` false: at most a quarter
// wrong) or outside the covered modules (at least half of them seen, at
// most a tenth wrong). A sampling of clutter, which holds squares of one
// colour far more often than a symbol, reads about one in two of them
// wrongly; a symbol under a patch reads those outside it rightly and half
// of those under it.
bool FixedPatternsHold(const FixedPatternCount& count, int total, bool masked);

// Calls `decode(mask, covered)` with the covered masks of `matrix`, first
// with the ring around each square (the patch's cut edge as erasures),
// then without it (the edge's modules left to the error correction, which
// a small symbol needs when the ring takes too many of its codewords),
// until it returns true. `count_fixed(mask)` counts the sampling's fixed
// patterns (all of them for a null mask, `total_fixed` modules) outside
// the mask. Nothing is tried where they are not a symbol's
// (FixedPatternsHold), where no square of one colour lies, or where the
// squares cover half the matrix or more (a sampling of the wrong size or
// place, which no correction reads).
template <typename CountFixed, typename Decode>
bool DecodeWithCoveredModules(const std::vector<uint8_t>& matrix, int columns, int rows,
                              int total_fixed, CountFixed count_fixed, Decode decode) {
  if (!FixedPatternsHold(count_fixed(nullptr), total_fixed, /*masked=*/false)) return false;
  for (const int ring : {1, 0}) {
    int covered = 0;
    const std::vector<uint8_t> mask = CoveredModules(matrix, columns, rows, ring, &covered);
    if (covered == 0) return false;
    if (ring == 1 && !FixedPatternsHold(count_fixed(&mask), total_fixed, /*masked=*/true)) {
      return false;
    }
    if (2 * covered >= columns * rows) continue;
    if (decode(mask, covered)) return true;
  }
  return false;
}

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_COVERED_MODULES_H_
