// Whole-cord operations that work fragment by fragment and share unchanged
// chunks with their input instead of copying them.
#ifndef STRINGS_CORD_UTIL_H_
#define STRINGS_CORD_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/cord.h"

// ASCII a-z raised (A-Z lowered).
absl::Cord VISTRELx_UpperCord(const absl::Cord& cord);
absl::Cord VISTRELx_LowerCord(const absl::Cord& cord);

// C escaping and unescaping under absl::CEscape / absl::CUnescape rules.
// The unescapers clear `out` first and return false on a malformed escape.
absl::Cord VISTRELx_CordCEscape(const absl::Cord& cord);
std::string VISTRELx_CordCEscapeString(const absl::Cord& cord);
bool VISTRELx_CordCUnescape(const absl::Cord& in, absl::Cord* out);
bool VISTRELx_CordCUnescapeString(const absl::Cord& in, std::string* out);

// Two lower-case hexadecimal digits per byte.
absl::Cord VISTRELx_CordToHex(const absl::Cord& cord);
std::string VISTRELx_CordToHexString(const absl::Cord& cord);

// `cord` when at most `max` bytes long, else its first `max` bytes followed
// by "...(length N)".
absl::Cord VISTRELx_TruncateIfLong(const absl::Cord& cord, size_t max);

// Moves the bytes of `*s` into a cord without copying long strings; `*s`
// ends empty.
absl::Cord VISTRELx_CordFromStringDestructive(std::string* s);

// Index of the first `c`, or -1 (also when the index does not fit 32 bits).
int32_t VISTRELx_CordFind(const absl::Cord& cord, char c);
// Shortens `cord` to `n` bytes, or pads it with `fill` up to `n`.
void VISTRELx_CordResize(absl::Cord* cord, size_t n, char fill);
// Replaces byte `i`, which must exist.
void VISTRELx_CordSetByte(absl::Cord* cord, size_t i, char b);

// The shortest cord greater than every cord starting with `cord`; empty for
// an empty or all-0xFF input.
absl::Cord VISTRELx_CordPrefixSuccessor(const absl::Cord& cord);
// `cord` followed by one NUL.
absl::Cord VISTRELx_CordImmediateSuccessor(const absl::Cord& cord);

#endif  // STRINGS_CORD_UTIL_H_
