// Reads EAN-13, UPC-A, EAN-8 and UPC-E symbols from one run-length row. The
// checksum, parity and UPC-E helpers also validate readings of other
// decoders.
#ifndef PELINDOR_MOBILE_ONED_READERS_UPC_EAN_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_UPC_EAN_READER_H_

#include <string>
#include <string_view>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

class UpcEanReader {
 public:
  // The digits that one row reads between the start, middle and end guards
  // of an EAN-13 or UPC-A symbol, before the checks of digit widths and ink
  // spread that a row read adds.
  struct GuardedNumber {
    // Where the symbol starts and ends on the row, and the row's index, as a
    // row read gives them.
    float start_x = 0;
    float end_x = 0;
    float y = 0;
    // The 13 digits of the EAN-13 form: '?' for a digit that matches no
    // pattern, and for the first one unless the left half's parities give it.
    std::string digits;
    // Whether every digit was read and the number passes its check digit.
    bool checked = false;
  };

  // Fills the candidate with the first symbol found on the row; leaves its
  // text empty otherwise. The space after the end guard must be as wide as
  // the guard, or two thirds of it with `narrow_end_quiet_zone`. The space
  // before the start guard must be as wide as the guard; with
  // `label_edges`, a module before a label's edge (OnedHelper::LabelEdge)
  // serves on either side.
  static void DecodeRow(const ImageRow& row, Candidate* candidate,
                        bool narrow_end_quiet_zone = false, bool label_edges = false);
  // Appends the digits of every EAN-13 or UPC-A guard set on the row.
  static void ReadGuardedNumbers(const ImageRow& row, std::vector<GuardedNumber>* numbers);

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
