// Leading white space removal on views.
#ifndef PLATFORM_STRINGS_WHITESPACE_H_
#define PLATFORM_STRINGS_WHITESPACE_H_

#include <cstddef>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// Drops leading ASCII white space from `text`; returns how many bytes went.
size_t RemoveLeadingWhitespace(absl::string_view* text);

}  // namespace VISTRELx_strings

#endif  // PLATFORM_STRINGS_WHITESPACE_H_
