// Orientation marks and the mode message on the ring around the bullseye.
#include <cstdint>
#include <vector>

#include "pelindor/mobile/aztec/detector/detector.h"
#include "pelindor/mobile/common/bit_utils.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace pelindor {
namespace aztec {
namespace {

constexpr uint32_t kExpected[4] = {0xEE0, 0x1DC, 0x83B, 0x707};
constexpr uint32_t kMirrored[4] = {0x137, 0x9B8, 0xDC4, 0xE26};
constexpr int kMaxOrientationErrors = 2;
// A rune has no data layers behind its mode message, whose five check
// words are all that guard its byte. The 0xA pattern a rune's words are
// inverted by lies four words from a message of the code, so the ring of a
// compact symbol misread in three words comes out, corrected in two, as a
// rune about one time in three (a defocused two-layer symbol read as the
// rune 219), and corrected in one now and then. Runes read off images need
// no correction: a rune's message is taken only as read.
constexpr int kMaxRuneCorrections = 0;

// Splits `value` of `count` 4-bit words, most significant first.
std::vector<int> ToWords(uint64_t value, int count) {
  std::vector<int> words(count);
  for (int i = count - 1; i >= 0; --i) {
    words[i] = static_cast<int>(value & 0xF);
    value >>= 4;
  }
  return words;
}

}  // namespace

bool ExtractOrientation(const uint32_t* sides, int length, int* shift,
                        bool* mirrored) {
  if (length < 2) return false;
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t side = sides[i];
    const uint32_t group = (((side >> (length - 1)) & 1) << 2) |
                           (((side >> (length - 2)) & 1) << 1) | (side & 1);
    word = (word << 3) | group;
  }
  word = (word >> 1) | ((word & 1) << 11);
  for (int i = 0; i < 4; ++i) {
    if (bit_difference(word, kExpected[i]) <= kMaxOrientationErrors) {
      *shift = i;
      *mirrored = false;
      return true;
    }
    if (bit_difference(word, kMirrored[i]) <= kMaxOrientationErrors) {
      *shift = i;
      *mirrored = true;
      return true;
    }
  }
  return false;
}

bool ExtractParameters(const uint32_t* sides, bool compact,
                       DetectorResult* result) {
  uint64_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t side = sides[i];
    if (compact) {
      value = (value << 7) | ((side >> 1) & 0x7F);
    } else {
      // The middle sample of a full-range side is the reference grid line.
      value = (value << 10) | ((side >> 2) & 0x3E0) | ((side >> 1) & 0x1F);
    }
  }
  const int num_words = compact ? 7 : 10;
  const int num_ec = compact ? 5 : 6;
  const ReedSolomonDecoder decoder(GF::AztecParameterField());
  std::vector<int> words = ToWords(value, num_words);
  if (decoder.Decode(num_ec, {}, &words)) {
    if (compact) {
      const int data = (words[0] << 4) | words[1];
      result->structure.set_data_layers((data >> 6) + 1);
      result->structure.set_data_blocks((data & 0x3F) + 1);
    } else {
      const int data =
          (words[0] << 12) | (words[1] << 8) | (words[2] << 4) | words[3];
      result->structure.set_data_layers((data >> 11) + 1);
      result->structure.set_data_blocks((data & 0x7FF) + 1);
    }
    return true;
  }
  if (!compact) return false;
  // A rune's mode message is inverted in every other bit.
  words = ToWords(value, num_words);
  for (int& word : words) word ^= 0xA;
  const std::vector<int> read = words;
  if (!decoder.Decode(num_ec, {}, &words)) return false;
  int corrections = 0;
  for (int i = 0; i < num_words; ++i) corrections += words[i] != read[i];
  if (corrections > kMaxRuneCorrections) return false;
  result->structure.set_data_layers(0);
  result->structure.set_data_blocks(0);
  result->rune = static_cast<uint8_t>((words[0] << 4) | words[1]);
  return true;
}

}  // namespace aztec
}  // namespace pelindor
