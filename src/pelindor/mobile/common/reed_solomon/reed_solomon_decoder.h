// Reed-Solomon error and erasure correction over a shared finite field.
#ifndef PELINDOR_MOBILE_COMMON_REED_SOLOMON_REED_SOLOMON_DECODER_H_
#define PELINDOR_MOBILE_COMMON_REED_SOLOMON_REED_SOLOMON_DECODER_H_

#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"

namespace pelindor {

class ReedSolomonDecoder {
 public:
  explicit ReedSolomonDecoder(const GF& field) : field_(field) {}

  // Corrects `data` in place: codewords with the first one as the highest
  // degree, the last `num_ec` being check codewords. `erasures` are indices
  // of codewords known to be wrong. Corrects the erasures plus up to
  // (num_ec - erasures) / 2 further errors; returns false when it cannot
  // (then `data` may be partly changed). An empty codeword, one longer than
  // the field's multiplicative group, or one holding a value outside the
  // field, is refused.
  bool Decode(int num_ec, absl::Span<const int> erasures,
              std::vector<int>* data) const;

  // Decodes a copy of `codewords` and writes the corrected data codewords
  // (all but the last `num_ec`) to the front of `out`. False without
  // decoding when `out` is too short.
  bool DecodeBytes(absl::Span<const uint8_t> codewords, int num_ec,
                   const std::vector<int>& erasures,
                   absl::Span<uint8_t> out) const;

  // True when every syndrome is zero.
  bool FindSyndrome(const GFPoly& poly, std::vector<int>& syndromes) const;
  // The inverses of the locator's roots among the n positions of the word.
  bool FindErrorLocations(const GFPoly& sigma, int n,
                          std::vector<int>& locations) const;
  bool FindErrorMagnitudes(const GFPoly& omega,
                           const std::vector<int>& locations,
                           std::vector<int>& magnitudes) const;

 private:
  const GF& field_;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_REED_SOLOMON_REED_SOLOMON_DECODER_H_
