// The FNC4 extension of Code 128, which carries the characters 128 to 255
// (ISO-8859-1) in code sets A and B. Shared by the row reader and the neural
// decoder's text assembly, so both read extended symbols alike.
#ifndef PELINDOR_MOBILE_ONED_READERS_CODE128_EXTENSION_H_
#define PELINDOR_MOBILE_ONED_READERS_CODE128_EXTENSION_H_

#include <string>
#include <string_view>

namespace pelindor {

// FNC4 state of one symbol. One FNC4 raises the next data character by 128;
// two in a row switch every following character up until two more switch
// back, and a single FNC4 meanwhile takes one character back down.
class Code128Extension {
 public:
  // Symbol value 101 in code set A, 100 in code set B.
  void Fnc4();

  // Appends a data character of code set A or B (0 .. 127) as UTF-8,
  // raised into 128 .. 255 when the FNC4 state says so.
  void AppendCharacter(int ascii, std::string* text);

 private:
  bool pending_ = false;  // an FNC4 waits for its character (or a second FNC4)
  bool latched_ = false;  // characters are raised unless an FNC4 says otherwise
};

// The number of characters of UTF-8 text: the minimum-length option counts
// characters, and an extended character takes two bytes.
int Utf8CharacterCount(std::string_view text);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_CODE128_EXTENSION_H_
