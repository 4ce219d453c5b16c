// Validity checks, repair and conversion over arbitrary bytes: no read or
// write outside the buffers, and the results agree with each other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "util/utf8/internal/offsetmap.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_machines.h"
#include "util/utf8/internal/utf8statetable.h"

namespace {

// Prints the condition and aborts, which the fuzzer reports as a crash. Unlike assert it stays
// active when NDEBUG is defined, and the do-while makes it a single statement.
#define Require(condition)                                  \
  do {                                                      \
    if (!(condition)) {                                     \
      std::fprintf(stderr, "failed: %s\n", #condition);     \
      std::abort();                                         \
    }                                                       \
  } while (false)

// Splits the input into Cord chunks at positions taken from its own bytes.
absl::Cord Chunked(const std::string& text) {
  std::vector<std::string> chunks;
  size_t at = 0;
  // Steps run from 1 to 5 and then start over. A first byte of 'a' (97) gives 97 % 5 + 1 = 3, so
  // the chunks hold 3, 4, 5, 1, 2 bytes and so on. The step is at least 1, so the loop ends.
  size_t step = text.empty() ? 1 : static_cast<uint8_t>(text[0]) % 5 + 1;
  while (at < text.size()) {
    const size_t n = std::min(step, text.size() - at);
    chunks.push_back(text.substr(at, n));
    at += n;
    step = step % 5 + 1;
  }
  return absl::MakeFragmentedCord(chunks);
}

void CheckReplacer(const UTF8StateMachineObj& m, const std::string& text) {
  // Destinations of several sizes, including shorter than the source.
  for (size_t extra : {0, 3, 40}) {
    const size_t size = text.size() + extra;
    std::string dst(size, '\0');
    int consumed;
    int filled;
    int changed;
    OffsetMap map;
    const int e = UTF8GenericReplace(&m, text, dst.data(),
                                     static_cast<int>(size), false, &consumed,
                                     &filled, &changed, &map);
    // These bounds must hold for whichever reason the replacer stopped. Malformed is a normal
    // outcome, as the text comes here without repair.
    Require(consumed >= 0 && consumed <= static_cast<int>(text.size()));
    Require(filled >= 0 && filled <= static_cast<int>(size));
    Require(e == kExitComplete || e == kExitMalformed || e == kExitOutputFull);
    // The map covers exactly what was consumed and filled: a position in a
    // span appended after it maps to the same place on both sides.
    map.AddUnchanged(1);
    // If folding U+0390 consumed 2 bytes and filled 6, the appended byte must take position 3 to 7
    // and back.
    Require(map.MapForward(consumed + 1) == filled + 1);
    Require(map.MapBack(filled + 1) == consumed + 1);
  }
}

}  // namespace

// Puts one input through validity checks, repair and conversion in turn. A broken rule aborts
// inside Require, so reaching the return means that the results agreed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int n = static_cast<int>(size);

  const bool structural = UniLib::IsStructurallyValid(text);
  const int span = UniLib::SpanStructurallyValid(text);
  Require(structural == (span == n));
  // Where the chunk boundaries fall must not change the verdict.
  Require(UniLib::IsStructurallyValid(Chunked(text)) == structural);

  const bool interchange = UniLib::IsInterchangeValid(text);
  const int interchange_span = UniLib::SpanInterchangeValid(text);
  Require(interchange == (interchange_span == n));
  // The stricter the rule, the shorter its prefix: for "a" followed by U+00E9 the 7-bit span is 1
  // and the other two are 3.
  Require(interchange_span <= span);
  Require(!interchange || structural);
  Require(UniLib::IsInterchangeValid(Chunked(text)) == interchange);
  Require(UniLib::SpanInterchangeValid7BitAscii(text) <= interchange_span);

  const std::string coerced = UniLib::CoerceToStructurallyValid(text.data(), n, '?');
  // One '?' stands in for one bad byte, so the size stays the same.
  Require(coerced.size() == size && UniLib::IsStructurallyValid(coerced));
  Require(!structural || coerced == text);
  // The size is not compared here, because U+FFFD takes three bytes: a lone 0xFF grows from 1 to
  // 3.
  const std::string fffd = UniLib::CoerceToStructurallyValidWithFFFD(text);
  Require(UniLib::IsStructurallyValid(fffd));
  const std::string exchange = UniLib::CoerceToInterchangeValid(text, ' ');
  // The replacement has to be interchange-valid itself for this to hold, and a space is.
  Require(exchange.size() == size && UniLib::IsInterchangeValid(exchange));

  // The view refers to text and just has its ends moved; the call is run for its memory accesses,
  // and its result is not compared.
  absl::string_view trimmed = text;
  UTF8TrimToChars(&trimmed);
  Require(UniLib::CompleteCharLength(text.data(), n) <= n);

  // Conversions repair first; their results are always valid.
  Require(UniLib::IsStructurallyValid(UniLib::ToLower(text)));
  Require(UniLib::IsStructurallyValid(UniLib::ToUpper(text)));
  Require(UniLib::IsStructurallyValid(UniLib::ToFolded(text)));
  Require(UniLib::IsStructurallyValid(UniLib::ToTitle(text)));
  Require(UniLib::IsStructurallyValid(
      UniLib::ToLowerHack(text.data(), n, true, nullptr)));
  Require(UniLib::IsStructurallyValid(
      UniLib::FullwidthToHalfwidth(text.data(), n, false)));
  Require(UniLib::IsStructurallyValid(
      UniLib::FullwidthKatakanaToHalfwidth(text.data(), n)));
  Require(UniLib::IsInterchangeValid7BitAscii(UniLib::UTF8EscapeString(text)));

  // The replacer itself takes raw bytes as well.
  CheckReplacer(utf8cvtlowerorigja_obj, text);
  CheckReplacer(utf8cvtfolded_obj, text);
  CheckReplacer(utf8cvtfw_obj, text);
  CheckReplacer(utf8cvthwk_obj, text);
  int consumed;
  // The scan may stop early at a character to convert or at a bad byte, so just the stop position
  // is checked.
  UTF8GenericScan(&utf8scannotfw_obj, text, &consumed);
  Require(consumed >= 0 && consumed <= n);
  return 0;
}
