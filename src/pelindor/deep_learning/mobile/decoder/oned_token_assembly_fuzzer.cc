// Arbitrary token sequences and options through the text assembly: it must
// never crash, and a result must be valid UTF-8 text of a one-dimensional
// format (Code 128's extended characters come out as two-byte sequences).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/common/encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pelindor::deep_learning::OnedDecoderResult;
  if (size < 3) return 0;
  pelindor::RecognitionOptions options;
  options.barcode_formats = (data[0] | (data[1] << 8)) & pelindor::kOnedFormats;
  options.oned_recognition_options.code39_use_check_digit = (data[2] & 1) != 0;
  options.oned_recognition_options.code39_use_extended_mode = (data[2] & 2) != 0;
  options.oned_recognition_options.code128_min_code_length = (data[2] >> 2) & 3;
  std::vector<int32_t> tokens;
  for (size_t i = 3; i < size && tokens.size() < 40; ++i) {
    tokens.push_back(data[i] % pelindor::deep_learning::kVocabularySize);
  }
  OnedDecoderResult result;
  pelindor::deep_learning::AssembleTokens(tokens, options, &result);
  if (result.confidence > 0) {
    if ((result.format & pelindor::kOnedFormats) == 0) std::abort();
    if (!pelindor::Encodings::IsValidUtf8(result.text)) std::abort();
  }
  return 0;
}
