// The escape decoders and the splitters over arbitrary bytes: no read
// outside the input, decoding in place agrees with decoding into a copy,
// backslash escaping round-trips, and unescaping a cord fragment by fragment
// agrees with unescaping its whole text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "strings/cord_util.h"
#include "strings/escaping.h"
#include "strings/split.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Cuts `text` into fragments at the positions `seed` picks.
absl::Cord Fragment(absl::string_view text, uint8_t seed) {
  absl::Cord cord;
  size_t step = 1 + seed % 7;
  while (!text.empty()) {
    const size_t take = std::min(step, text.size());
    cord.Append(absl::MakeCordFromExternal(text.substr(0, take), [] {}));
    text.remove_prefix(take);
    step = 1 + (step * 5 + seed) % 9;
  }
  return cord;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VISTRELx_strings;
  if (size == 0) return 0;
  const uint8_t seed = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string decoded = UnescapeCEscapeString(text);
  std::string in_place(text.c_str());
  in_place.resize(UnescapeCEscapeSequences(in_place.data(), in_place.data()));
  Check(in_place == decoded);

  const char delim = static_cast<char>(seed == '\\' ? ',' : seed);
  std::string escaped;
  BackslashEscape(text, delim, &escaped);
  std::string unescaped;
  BackslashUnescape(escaped, delim, &unescaped);
  Check(unescaped == text || text.find('\\') != std::string::npos);
  const size_t found = BackslashUnescapedFind(text, CharSet(",;\\"));
  Check(found == absl::string_view::npos || found < text.size());

  std::vector<std::string> pieces;
  SplitStringWithEscapingAllowEmpty(text, delim, &pieces);
  Check(!pieces.empty());
  std::vector<std::pair<std::string, std::string>> pairs;
  DictionaryParse(text, &pairs);
  SplitStringIntoKeyValuePairs(text, "=:", ";,", &pairs);
  int from = 0, to = 0;
  SplitRange(text, &from, &to);
  const std::string terminated(text.c_str());
  const char* cursor = terminated.c_str();
  int64_t value = 0;
  while (cursor != nullptr && SplitOneInt64Token(&cursor, ",; ", &value)) {
  }

  // The copy keeps the fragments' bytes alive while the cord refers to them.
  const std::string backing = text;
  const absl::Cord cord = Fragment(backing, seed);
  absl::Cord cord_out;
  std::string whole_out;
  const bool whole_ok = absl::CUnescape(text, &whole_out);
  const bool cord_ok = VISTRELx_CordCUnescape(cord, &cord_out);
  if (whole_ok) Check(cord_ok && cord_out == whole_out);
  Check(VISTRELx_CordCEscapeString(cord) == absl::CEscape(text));
  return 0;
}
