// The token vocabulary of the neural 1-D decoder and the assembly of an
// accepted token sequence into the text of its symbology.
//
// Tokens: 0 start; 1-10 EAN/UPC left digits of set L, 11-20 of set G, 21-30
// right digits (set R); 31-137 Code 128 symbol value + 31; 138-181 Code 39
// characters; 182-229 Code 93 characters (shifts written a to d); 230-239 ITF
// digits; 240 stop; 241 pad.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_TOKEN_ASSEMBLY_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_TOKEN_ASSEMBLY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

struct OnedDecoderResult;

inline constexpr int kVocabularySize = 242;
inline constexpr int kStartToken = 0;
inline constexpr int kEanCodesStart = 1;
inline constexpr int kEanCodesEnd = 30;
inline constexpr int kCode128Start = 31;
inline constexpr int kCode128End = 137;
inline constexpr int kCode39Start = 138;
inline constexpr int kCode93Start = 182;
inline constexpr int kItfStart = 230;
inline constexpr int kStopToken = 240;
inline constexpr int kPadToken = 241;

// The symbology family of a token of 1 to 239 (EAN_13 for the EAN/UPC
// family); any other token ends the process.
int DecodeBarcodeFormat(int token);

// Whether the options admit the family: any of EAN-13, EAN-8, UPC-A and
// UPC-E for the EAN/UPC family, the family's own bit otherwise.
bool FamilyAdmitted(int family, const RecognitionOptions& options);

// Assembles the tokens (in reading order) by the rules of the leading
// token's symbology. On success sets the result's format and text and a
// confidence of 1; otherwise leaves the confidence at 0.
void AssembleTokens(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                    OnedDecoderResult* result);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_TOKEN_ASSEMBLY_H_
