// Reads EAN-13, UPC-A, EAN-8 and UPC-E symbols from one run-length row. The
// checksum, parity and UPC-E helpers also validate readings of other
// decoders.
#ifndef PELINDOR_MOBILE_ONED_READERS_UPC_EAN_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_UPC_EAN_READER_H_

#include <string>
#include <string_view>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

class UpcEanReader {
 public:
  // Fills the candidate with the first symbol found on the row; leaves its
  // text empty otherwise.
  static void DecodeRow(const ImageRow& row, Candidate* candidate);

  // Whether the weighted digit total of a complete number (check digit
  // included) is a multiple of 10; false for anything but digits.
  static bool VerifyChecksum(std::string_view digits);
  // The implied first EAN-13 digit of a left-half parity, or -1.
  static int GetFirstEan13Digit(int parity);
  // Wraps the six UPC-E digits in `text` with the number system and check
  // digit that `parity` encodes; false, `text` unchanged, for no match.
  static bool UpceDetermineNumSysAndCheckDigit(int parity, std::string* text);
  // The 12-digit UPC-A form of an 8-digit UPC-E text; empty when `upce` is
  // not 8 digits.
  static std::string ExpandUpceToUpca(std::string_view upce);
  // Whether `parity` encodes the check value of a five-digit add-on.
  static bool IsValidSupplement5(const std::string& digits, int parity);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_UPC_EAN_READER_H_
