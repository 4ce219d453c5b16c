// Structural UTF-8 validity: exactly the well-formed byte sequences of the
// Unicode Standard (no overlong forms, no surrogates, nothing above
// U+10FFFF).
//
// The interface of the validator that newer protobuf releases ship as
// utf8_range; Debian's protobuf does not install it, so this is our own.
#ifndef UTIL_UTF8_INTERNAL_UTF8_RANGE_H_
#define UTIL_UTF8_INTERNAL_UTF8_RANGE_H_

#include <cstddef>

#include "absl/strings/string_view.h"

namespace utf8_range {

bool IsStructurallyValid(absl::string_view text);
// Length of the longest structurally valid prefix.
size_t SpanStructurallyValid(absl::string_view text);

}  // namespace utf8_range

#endif  // UTIL_UTF8_INTERNAL_UTF8_RANGE_H_
