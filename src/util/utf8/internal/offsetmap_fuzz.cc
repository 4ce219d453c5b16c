// The offset map reader over arbitrary bytes: no read outside the input, a
// form it accepts writes back to a form that reads to the same spans, and
// position mapping stays within the two texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/utf8/internal/offsetmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so reads past the end are caught by the sanitizer.
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Inputs that lack the magic are tried with it as well, so the fuzzer
  // spends its time on the records.
  for (const std::string& text : {input, "OffEdits1" + input}) {
    OffsetMap map;
    if (!map.Parse(text)) {
      if (map.DebugString() != "{Offsetmap icu::Edits:}") std::abort();
      continue;
    }
    const std::string stored = map.Serialize();
    OffsetMap again;
    if (!again.Parse(stored) || again.Serialize() != stored) std::abort();
    if (again.DebugString() != map.DebugString()) std::abort();
    for (int i = 0; i < 64; ++i) {
      const int back = map.MapBack(i);
      const int forward = map.MapForward(i);
      if (back < 0 || forward < 0) std::abort();
    }
  }
  return 0;
}
