/*
 * Turns a sequence of vocabulary tokens into barcode text, or reports nothing when the sequence
 * breaks a rule of its symbology. AssembleTokens uses the first token to pick the family, asks
 * whether the options admit it, and hands the whole sequence to one assembler. Each assembler maps
 * tokens to characters, applies its length and check rules, and calls Succeed last, so an early
 * return leaves format, text and confidence as the caller passed them. A five-digit add-on is the
 * exception: it only sets a flag.
 */
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"

#include <string>
#include <string_view>

#include "base/logging.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/oned_readers/code128_extension.h"
#include "pelindor/mobile/oned_readers/code39_reader.h"
#include "pelindor/mobile/oned_readers/code93_reader.h"
#include "pelindor/mobile/oned_readers/upc_ean_reader.h"

namespace pelindor::deep_learning {
namespace {

// Indexed by token minus 138, so the order must follow the vocabulary: token 148 is index 10, 'A',
// and '*' at index 39 is token 177.
constexpr std::string_view kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
constexpr std::string_view kCode93Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd*";
// Code 39 check values by character; '*' counts 47.
constexpr std::string_view kCode39CheckCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd*";
constexpr int kCode39Asterisk = 177;
constexpr int kCode93Asterisk = 229;

void Succeed(int format, std::string text, OnedDecoderResult* result) {
  result->format = format;
  result->text = std::move(text);
  result->confidence = 1.0f;
}

// A leading FNC1 becomes the GS1 prefix, a later one the group separator (29). Leading means that
// no text has come out yet, so an FNC1 that follows only a code set switch still counts as
// leading.
void HandleFNC1(std::string* text) {
  if (text->empty()) {
    text->append("]C1");
  } else {
    text->push_back(static_cast<char>(29));
  }
}

enum CodeSet { kSetA, kSetB, kSetC };

// The set after a symbol of value v read in `set`, and the set when the
// symbol was read under SHIFT (a shifted symbol returns to the set the SHIFT
// interrupted).
struct CodeSetPair {
  CodeSet normal;
  CodeSet shifted;
};

// Values 98 to 101 depend on the current set; in set C, 98 and 99 are digit pairs. For SHIFT in
// set A the caller takes normal, B; the next symbol is read in B, and its shifted member leads
// back to A.
CodeSetPair NextCodeSets(CodeSet set, int v) {
  if (v == 99 && set != kSetC) return {kSetC, kSetA};
  if (v == 100) return {kSetB, kSetA};
  if (v == 101) return {kSetA, kSetB};
  if (v == 98 && set != kSetC) return set == kSetA ? CodeSetPair{kSetB, kSetA} : CodeSetPair{kSetA, kSetB};
  switch (set) {
    case kSetA:
      return {kSetA, kSetB};
    case kSetB:
      return {kSetB, kSetA};
    case kSetC:
      break;
  }
  return {kSetC, kSetA};
}

// Walks the symbols once, decoding and summing together. The check symbol is decoded like data,
// because the loop does not single it out, and its effect on sum and text is undone afterwards.
void AssembleCode128(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                     OnedDecoderResult* result) {
  CHECK(options.HasBarcodeFormat(CODE_128));
  const size_t n = tokens.size();
  if (n < 3) return;
  if (tokens.front() < 134 || tokens.front() > 136 || tokens.back() != 137) return;
  CodeSet set = tokens.front() == 134 ? kSetA : tokens.front() == 135 ? kSetB : kSetC;
  // The start symbol's own value, 103 to 105, enters the sum with weight one, as does the first
  // symbol after it.
  int64_t check_sum = tokens.front() - 31;
  int64_t weight = 0;
  bool shift = false;
  std::string text;
  Code128Extension extension;
  size_t mark = 0;
  for (size_t i = 1; i < n; ++i) {
    const int v = tokens[i] - 31;
    if (v < 0 || v > 106) return;
    if (v != 106) {
      // After the loop this is the text length before the last symbol other than stop, which in an
      // accepted sequence is the check symbol.
      mark = text.size();
      ++weight;
      check_sum += v * weight;
    }
    // Start symbols are valid only in front, which the loop skips.
    if (v >= 103 && v <= 105) return;
    const bool shifted = shift;
    shift = false;
    if (v == 102) {
      HandleFNC1(&text);
    } else if (set == kSetC && v < 100) {
      text.push_back(static_cast<char>('0' + v / 10));
      text.push_back(static_cast<char>('0' + v % 10));
    } else if ((set == kSetA && v == 101) || (set == kSetB && v == 100)) {
      // The value that would select the set already in use is FNC4, so NextCodeSets keeps the set
      // for it. The extension object carries the effect to later characters.
      extension.Fnc4();
    } else if (set == kSetA && v < 64) {
      extension.AppendCharacter(v + 32, &text);
    } else if (set == kSetA && v < 96) {
      // In set A, values 64 to 95 are the control characters 0 to 31: 77 gives 13, carriage
      // return.
      extension.AppendCharacter(v - 64, &text);
    } else if (set == kSetB && v < 96) {
      extension.AppendCharacter(v + 32, &text);
    } else if (v == 98 && set != kSetC) {
      shift = true;
    }
    const CodeSetPair next = NextCodeSets(set, v);
    set = shifted ? next.shifted : next.normal;
  }
  // Takes the check symbol's own share out of the sum. Tokens 135, 64, 65, 137 are start B (104),
  // 33, 34 and stop: the sum is 104 + 33 + 2 * 34 = 205, less 68 is 137, and 137 % 103 = 34
  // matches. Resizing then drops the "B" that 34 appended and leaves "A".
  const int64_t c = tokens[n - 2] - 31;
  int64_t remainder = (check_sum - weight * c) % 103;
  if (remainder != c) return;
  text.resize(mark);
  // Counts characters, not bytes, since an extended character takes two bytes in UTF-8.
  if (Utf8CharacterCount(text) < options.oned_recognition_options.code128_min_code_length) {
    return;
  }
  Succeed(CODE_128, std::move(text), result);
}

void AssembleCode39(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                    OnedDecoderResult* result) {
  CHECK(options.HasBarcodeFormat(CODE_39));
  const OnedRecognitionOptions& oned = options.oned_recognition_options;
  const int64_t n = static_cast<int64_t>(tokens.size());
  // The 2 stands for the enclosing asterisks; it also keeps a lone asterisk from serving as both
  // start and stop.
  if (n < static_cast<int64_t>(oned.code39_min_code_length) + 2) return;
  if (tokens.front() != kCode39Asterisk || tokens.back() != kCode39Asterisk) return;
  std::string text;
  for (int64_t i = 1; i + 1 < n; ++i) {
    const int t = tokens[i];
    if (t < kCode39Start || t > 181) return;
    text.push_back(kCode39Characters[t - kCode39Start]);
  }
  if (oned.code39_use_check_digit) {
    // The check character does not count towards the minimum. With a minimum of 0, empty text
    // gives -1 and returns here, before back() would read from it.
    if (static_cast<int64_t>(text.size()) - 1 < oned.code39_min_code_length) return;
    int total = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      total += static_cast<int>(kCode39CheckCharacters.find(text[i]));
    }
    // For "A1B" the total is 10 + 1 = 11, which is 'B', so the text becomes "A1".
    if (text.back() != kCode39CheckCharacters[total % 43]) return;
    text.pop_back();
  }
  if (static_cast<int64_t>(text.size()) < oned.code39_min_code_length) return;
  if (oned.code39_use_extended_mode) {
    text = Code39Reader::DecodeExtended(text);
    if (text.empty()) return;
  }
  Succeed(CODE_39, std::move(text), result);
}

void AssembleCode93(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                    OnedDecoderResult* result) {
  CHECK(options.HasBarcodeFormat(CODE_93));
  const int64_t n = static_cast<int64_t>(tokens.size());
  if (n < static_cast<int64_t>(options.oned_recognition_options.code93_min_code_length) + 2) {
    return;
  }
  if (tokens.front() != kCode93Asterisk || tokens.back() != kCode93Asterisk) return;
  std::string text;
  for (int64_t i = 1; i + 1 < n; ++i) {
    const int t = tokens[i];
    if (t < kCode93Start || t > kCode93Asterisk) return;
    text.push_back(kCode93Characters[t - kCode93Start]);
  }
  // Both check characters must be present, or the subtraction in the resize below would wrap
  // around.
  if (text.size() < 2) return;
  if (!Code93Reader::CheckChecksums(text)) return;
  text.resize(text.size() - 2);
  std::string expanded;
  if (!Code93Reader::DecodeExtended(text, &expanded)) return;
  Succeed(CODE_93, std::move(expanded), result);
}

void AssembleItf(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                 OnedDecoderResult* result) {
  CHECK(options.HasBarcodeFormat(ITF));
  const int64_t n = static_cast<int64_t>(tokens.size());
  // ITF encodes digits in pairs, so an odd count cannot be a complete symbol. There are no start
  // or stop tokens here: every token must be a digit.
  if (n < options.oned_recognition_options.itf_min_code_length || n % 2 != 0) return;
  std::string text;
  for (const int t : tokens) {
    if (t < kItfStart || t > 239) return;
    text.push_back(static_cast<char>('0' + t - kItfStart));
  }
  Succeed(ITF, std::move(text), result);
}

// A left-hand token of set L or G: its digit and whether it is of set G;
// false for any other token.
bool LeftDigit(int token, char* digit, bool* even) {
  // Token 14 is of set G and gives (14 - 1) % 10 = 3.
  if (token < 1 || token > 20) return false;
  *even = token > 10;
  *digit = static_cast<char>('0' + (token - 1) % 10);
  return true;
}

// The token count selects the symbol type: 5 add-on, 6 UPC-E, 8 EAN-8, 12 EAN-13 or UPC-A; other
// counts give no result. The options are tested again per type, because the family is admitted
// when any one of its formats is.
void AssembleEanUpc(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                    OnedDecoderResult* result) {
  const size_t n = tokens.size();
  std::string digits;
  int parity = 0;
  if (n == 5 || n == 6 || n == 12) {
    const size_t left = n == 12 ? 6 : n;
    for (size_t i = 0; i < left; ++i) {
      char digit;
      bool even;
      if (!LeftDigit(tokens[i], &digit, &even)) return;
      digits.push_back(digit);
      // The first digit ends up in the highest bit: LGLLGG gives binary 010011, 19, the EAN-13
      // pattern for a leading 4.
      parity = (parity << 1) | (even ? 1 : 0);
    }
  }
  if (n == 5) {
    if (!options.HasBarcodeFormat(EAN_13 | UPC_A)) return;
    if (!UpcEanReader::IsValidSupplement5(digits, parity)) return;
    // An add-on names no product on its own: it is flagged, never reported
    // as a barcode.
    result->is_supplement = true;
    return;
  }
  if (n == 6) {
    if (!options.HasBarcodeFormat(UPC_E)) return;
    if (!UpcEanReader::UpceDetermineNumSysAndCheckDigit(parity, &digits)) return;
    // The check runs on the expanded UPC-A number, while the reported text stays in the short
    // form.
    if (!UpcEanReader::VerifyChecksum(UpcEanReader::ExpandUpceToUpca(digits))) return;
    Succeed(UPC_E, std::move(digits), result);
    return;
  }
  if (n == 8) {
    if (!options.HasBarcodeFormat(EAN_8)) return;
    // EAN-8 has only set L on the left and set R on the right: a token of
    // another set stands for no EAN-8 digit.
    for (size_t i = 0; i < 8; ++i) {
      const int t = tokens[i];
      const int first = i < 4 ? 1 : 21;
      if (t < first || t > first + 9) return;
      digits.push_back(static_cast<char>('0' + t - first));
    }
    if (!UpcEanReader::VerifyChecksum(digits)) return;
    Succeed(EAN_8, std::move(digits), result);
    return;
  }
  if (n == 12) {
    if (!options.HasBarcodeFormat(EAN_13 | UPC_A)) return;
    const int first = UpcEanReader::GetFirstEan13Digit(parity);
    if (first < 0) return;
    for (size_t i = 6; i < 12; ++i) {
      const int t = tokens[i];
      if (t < 21 || t > 30) return;
      digits.push_back(static_cast<char>('0' + t - 21));
    }
    // The thirteenth digit has no token; it comes from the left half's parity and must be in place
    // before the checksum.
    digits.insert(digits.begin(), static_cast<char>('0' + first));
    if (!UpcEanReader::VerifyChecksum(digits)) return;
    // A leading 0 means UPC-A, reported as its 12 digits without that zero.
    if (first == 0) {
      Succeed(UPC_A, digits.substr(1), result);
    } else {
      Succeed(EAN_13, std::move(digits), result);
    }
  }
}

}  // namespace

int DecodeBarcodeFormat(int token) {
  // The comparisons below rely on the vocabulary's ranges being contiguous and ascending.
  CHECK(token >= kEanCodesStart && token < kStopToken);
  if (token <= kEanCodesEnd) return EAN_13;
  if (token <= kCode128End) return CODE_128;
  if (token < kCode93Start) return CODE_39;
  if (token < kItfStart) return CODE_93;
  return ITF;
}

bool FamilyAdmitted(int family, const RecognitionOptions& options) {
  // EAN_13 is the label of the whole family here, not the exact format.
  if (family == EAN_13) return options.HasBarcodeFormat(EAN_13 | EAN_8 | UPC_A | UPC_E);
  return options.HasBarcodeFormat(family);
}

void AssembleTokens(const std::vector<int32_t>& tokens, const RecognitionOptions& options,
                    OnedDecoderResult* result) {
  if (tokens.empty()) return;
  const int lead = tokens.front();
  // Keeps start, stop and pad tokens from reaching the CHECK in DecodeBarcodeFormat, which would
  // end the process.
  if (lead < kEanCodesStart || lead >= kStopToken) return;
  const int family = DecodeBarcodeFormat(lead);
  // The format CHECKs at the top of the assemblers depend on this test coming first.
  if (!FamilyAdmitted(family, options)) return;
  switch (family) {
    case CODE_128:
      AssembleCode128(tokens, options, result);
      return;
    case CODE_39:
      AssembleCode39(tokens, options, result);
      return;
    case CODE_93:
      AssembleCode93(tokens, options, result);
      return;
    case ITF:
      AssembleItf(tokens, options, result);
      return;
    case EAN_13:
      AssembleEanUpc(tokens, options, result);
      return;
    default:
      CHECK(false);
  }
}

}  // namespace pelindor::deep_learning
