/*
 * Turns the sampled modules of a symbol into the candidate's JSON text. The metadata is unmasked
 * and corrected first, because its first codeword chooses between the 64-bit and the 128-bit
 * payload layout. The chosen layout corrects its own codewords, assembles the number and hands it
 * over to be written as text. Failures return before that last step, so a refused symbol leaves
 * the candidate as it was.
 */
#include "pelindor/mobile/dovracode/decoder/decoder.h"

#include <cstdint>
#include <string>

#include "base/logging.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/dovracode/decoder/uint128.h"

namespace pelindor {
namespace dovracode {
namespace {

constexpr int kMetadataCodewords = 3;
constexpr int kMetadataEcCodewords = 2;
// Reed-Solomon corrects half as many wrong codewords as there are check codewords: nine here, one
// in the metadata.
constexpr int kPayloadEcCodewords = 18;
// 8 value codewords, 1 type codeword and 18 check codewords; the long layout has 16 + 1 + 18 = 35.
constexpr int k64BitCodewords = 27;
constexpr int k128BitCodewords = 35;
constexpr int kShortTokenType = 4;
// Ten digits of 6 bits and the 4-bit length fill the 64-bit value exactly.
constexpr int kMaxShortTokenLength = 10;

constexpr char kShortUrlCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kShortUrlAlphabetSize = sizeof(kShortUrlCharacters) - 1;

// Sample 8i + 7 is the most significant bit of codeword i, sample 8i the
// least significant.
std::vector<int> ToCodewords(const std::vector<bool>& samples, int count) {
  std::vector<int> codewords(count, 0);
  for (int i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      codewords[i] = (codewords[i] << 1) | (samples[8 * i + bit] ? 1 : 0);
    }
  }
  return codewords;
}

bool Correct(const GF& field, int num_ec, std::vector<int>* codewords) {
  return ReedSolomonDecoder(field).Decode(num_ec, {}, codewords);
}

}  // namespace

bool Decoder::Decode(std::vector<bool>* metadata_sampling,
                     std::vector<bool>* payload_sampling,
                     Candidate* candidate) {
  CHECK(metadata_sampling != nullptr);
  CHECK(payload_sampling != nullptr);
  CHECK(candidate != nullptr);
  std::vector<bool>& metadata = *metadata_sampling;
  if (metadata.size() < 8 * kMetadataCodewords) return false;
  // The mask flips the odd samples. It is undone in the caller's vector, so decoding the same
  // vector twice would put the mask back.
  for (size_t i = 1; i < 8 * kMetadataCodewords; i += 2) {
    metadata[i] = !metadata[i];
  }
  std::vector<int> codewords = ToCodewords(metadata, kMetadataCodewords);
  if (!Correct(GF::DOVRACodeMetadataField(), kMetadataEcCodewords,
               &codewords)) {
    return false;
  }
  switch (codewords[0]) {
    case 0:
      return Decode64Bits(*payload_sampling, candidate);
    case 1:
      return Decode128Bits(*payload_sampling, candidate);
    default:
      return false;
  }
}

bool Decoder::Decode64Bits(const std::vector<bool>& payload_sampling,
                           Candidate* candidate) {
  if (payload_sampling.size() < 8 * k64BitCodewords) return false;
  std::vector<int> codewords = ToCodewords(payload_sampling, k64BitCodewords);
  if (!Correct(GF::DOVRACodePayloadField(), kPayloadEcCodewords, &codewords)) {
    return false;
  }
  uint64_t value = 0;
  // Codeword 0 is the most significant byte here, the reverse of the 128-bit layout.
  for (int i = 0; i < 8; ++i) value = (value << 8) | codewords[i];
  if (value == 0) return false;
  const int type = codewords[8];

  if (type == kShortTokenType) {
    const int length = static_cast<int>(value >> 60);
    if (length < 1 || length > kMaxShortTokenLength) return false;
    std::string token;
    for (int i = 0; i < length; ++i) {
      // Digits follow the length from the top down: digit 0 sits at bits 54 to 59, digit 9 at bits
      // 0 to 5. The length limit above keeps the shift from going negative.
      const int digit = static_cast<int>((value >> (54 - 6 * i)) & 0x3F);
      // Two of the 64 digit values have no character.
      if (digit >= kShortUrlAlphabetSize) return false;
      token.push_back(kShortUrlCharacters[digit]);
    }
    SetResult(type, "0", token.c_str(), candidate);
    return true;
  }
  // The value is read as signed, so 0xFFFFFFFFFFFFFFFE becomes "-2".
  const std::string entity_id = std::to_string(static_cast<int64_t>(value));
  SetResult(type, entity_id.c_str(), "", candidate);
  return true;
}

bool Decoder::Decode128Bits(const std::vector<bool>& payload_sampling,
                            Candidate* candidate) {
  if (payload_sampling.size() < 8 * k128BitCodewords) return false;
  std::vector<int> codewords = ToCodewords(payload_sampling, k128BitCodewords);
  if (!Correct(GF::DOVRACodePayloadField(), kPayloadEcCodewords, &codewords)) {
    return false;
  }
  uint128 value;
  // Codeword 15 is the most significant byte. Zero is accepted here, and type 4 gets no token
  // treatment.
  for (int i = 15; i >= 0; --i) {
    value = (value << 8) | uint128(static_cast<uint64_t>(codewords[i]));
  }
  const int type = codewords[16];
  SetResult(type, value.ToDecString().c_str(), "", candidate);
  return true;
}

void Decoder::SetResult(int type_number, const char* entity_id,
                        const char* short_token, Candidate* candidate) {
  candidate->format = DOVRA_CODE;
  candidate->dedup_counter = 0;
  // The strings go in unescaped; the two layouts pass just digits, a minus sign or letters, which
  // need no escaping.
  candidate->text = "{\"typeNumber\": \"" + std::to_string(type_number) +
                    "\", \"entityId\": \"" + entity_id +
                    "\", \"shortToken\": \"" + short_token + "\"}";
}

}  // namespace dovracode
}  // namespace pelindor
