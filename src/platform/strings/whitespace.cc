/*
 * Counts the leading ASCII white space, then advances the caller's view past it without copying or
 * changing the bytes.
 */
#include "platform/strings/whitespace.h"

#include "absl/strings/ascii.h"

namespace VISTRELx_strings {

size_t RemoveLeadingWhitespace(absl::string_view* text) {
  size_t n = 0;
  while (n < text->size() && absl::ascii_isspace(static_cast<unsigned char>((*text)[n]))) ++n;
  text->remove_prefix(n);
  return n;
}

}  // namespace VISTRELx_strings
