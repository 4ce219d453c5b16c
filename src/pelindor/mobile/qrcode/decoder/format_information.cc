/*
 * Turns the two 15-bit readings of the format word into an error-correction level and a mask
 * number. LookupFormat finds the table entry nearest to either reading. Decode accepts it within a
 * limit and fills the fields through Initialize, leaving them unchanged on failure, while
 * DetectMirrored runs the same search on the reversed readings and sets nothing.
 */
#include "pelindor/mobile/qrcode/decoder/format_information.h"

#include "pelindor/mobile/common/bit_utils.h"

namespace pelindor {
namespace qrcode {
namespace {

constexpr uint16_t kFormatMask = 0x5412;

}  // namespace

const uint16_t kFormatInfoDecodeLookup[32] = {
    0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0,
    0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976,
    0x1689, 0x13BE, 0x1CE7, 0x19D0, 0x0762, 0x0255, 0x0D0C, 0x083B,
    0x355F, 0x3068, 0x3F31, 0x3A06, 0x24B4, 0x2183, 0x2EDA, 0x2BED};

// The stored level bits do not follow the order of strength, so the tables translate them: 19 is
// 10011 in binary, giving ec_bits 2, ec_level 3, name H and mask 3.
void FormatInformation::Initialize(int format_value) {
  static constexpr int kLevelOfBits[4] = {1, 0, 3, 2};
  static constexpr char kNameOfBits[4] = {'M', 'L', 'H', 'Q'};
  ec_bits = (format_value >> 3) & 3;
  ec_level = kLevelOfBits[ec_bits];
  ec_name = kNameOfBits[ec_bits];
  mask = static_cast<uint8_t>(format_value & 7);
}

FormatInformation::Match FormatInformation::LookupFormat(uint16_t bits1,
                                                         uint16_t bits2) {
  uint16_t candidates[4];
  int count = 0;
  // Some writers store the words without the mask.
  candidates[count++] = bits1 ^ kFormatMask;
  candidates[count++] = bits1;
  if (bits2 != bits1) {
    candidates[count++] = bits2;
    candidates[count++] = bits2 ^ kFormatMask;
  }
  // 15 is the largest distance two 15-bit words can have. The strict comparison below lets the
  // earlier candidate win a tie.
  Match best = {0, 15};
  for (int c = 0; c < count; ++c) {
    for (int i = 0; i < 32; ++i) {
      const int difference =
          bit_difference(candidates[c], kFormatInfoDecodeLookup[i]);
      if (difference == 0) return {i, 0};
      if (difference < best.distance) {
        best = {i, static_cast<uint8_t>(difference)};
      }
    }
  }
  return best;
}

// Stricter than Decode: at most 2 differing bits count as a match, against 3 there.
bool FormatInformation::DetectMirrored(uint16_t bits1, uint16_t bits2) {
  return LookupFormat(bit_reverse_15(bits1), bit_reverse_15(bits2)).distance <
         3;
}

bool FormatInformation::Decode(uint16_t bits1, uint16_t bits2) {
  const Match match = LookupFormat(bits1, bits2);
  if (match.distance > 3) return false;
  Initialize(match.index);
  return true;
}

}  // namespace qrcode
}  // namespace pelindor
