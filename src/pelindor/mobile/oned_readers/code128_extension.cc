/*
 * Tracks FNC4 state between characters and writes each one as UTF-8, so calls must follow symbol
 * order.
 */
#include "pelindor/mobile/oned_readers/code128_extension.h"

namespace pelindor {

void Code128Extension::Fnc4() {
  if (pending_) {
    latched_ = !latched_;
    pending_ = false;
  } else {
    pending_ = true;
  }
}

void Code128Extension::AppendCharacter(int ascii, std::string* text) {
  const bool raised = latched_ != pending_;
  pending_ = false;
  if (!raised) {
    text->push_back(static_cast<char>(ascii));
    return;
  }
  // 128 .. 255 as two UTF-8 bytes.
  const int code = ascii + 128;
  // Raised 'i' (105) gives code 233, stored as 0xC3 0xA9.
  text->push_back(static_cast<char>(0xC0 | (code >> 6)));
  text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

int Utf8CharacterCount(std::string_view text) {
  int count = 0;
  for (char c : text) {
    // Continuation bytes (10xxxxxx) are skipped, so 0xC3 0xA9 counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace pelindor
