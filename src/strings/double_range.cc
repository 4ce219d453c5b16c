/*
 * Parses a range in one pass from left to right: either a comparator with one bound, or a first
 * bound, a separator and a second bound, followed by a terminator check. A cursor hides whether
 * the text ends at a length or at a NUL. EatADouble reads one bound and reports the two ambiguous
 * bytes, a leading '-' and a final '.', and ParseDoubleRange settles their meaning once it knows
 * whether a separator follows. The bounds are written along the way, so they may have changed even
 * when the result is false.
 */
#include "strings/double_range.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "absl/strings/string_view.h"
#include "strings/zero_terminated.h"

namespace VISTRELx_strings {
namespace {

// A cursor over a text that ends at `limit` (when not null) or at a NUL.
class Cursor {
 public:
  Cursor(const char* text, long length)
      : p_(text), limit_(length >= 0 ? text + length : nullptr) {}

  bool AtEnd() const { return AtEnd(p_); }
  // The limit is tested first, so the byte at the limit is not read.
  bool AtEnd(const char* q) const { return (limit_ != nullptr && q >= limit_) || *q == '\0'; }
  // The current byte; only valid when !AtEnd().
  char Byte() const { return *p_; }
  bool NextIs(char c) const { return !AtEnd() && *p_ == c; }
  // strchr also matches the NUL that ends `set`, so without the AtEnd() test the end of the text
  // would count as a member.
  bool NextIn(const char* set) const { return !AtEnd() && std::strchr(set, *p_) != nullptr; }

  const char* pos() const { return p_; }
  void set_pos(const char* p) { p_ = p; }
  void Advance() { ++p_; }
  void Back() { --p_; }

  // strtod at the cursor; the number of bytes converted (0 for none).
  size_t Strtod(double* value) const {
    char* stop = nullptr;
    if (limit_ == nullptr) {
      *value = std::strtod(p_, &stop);
      return static_cast<size_t>(stop - p_);
    }
    // strtod needs a NUL and would run past the limit: "1-29" with length 3 must give 2, not 29.
    // Offsets in the copy equal offsets in the text.
    ZeroTerminated copy(absl::string_view(p_, static_cast<size_t>(limit_ - p_)));
    *value = std::strtod(copy.c_str(), &stop);
    return static_cast<size_t>(stop - copy.c_str());
  }

 private:
  const char* p_;
  const char* limit_;
};

// Reads one bound. A '?' (when allowed) counts as read and leaves `value`
// alone. `leading_minus`, when given, takes a '-' that may really be a
// separator; `trailing_dot`, when given, gives back a final '.' that may
// really start a ".." separator. The cursor moves only on success.
bool EatADouble(Cursor* cursor, const DoubleRangeOptions& options, double* value,
                bool* leading_minus, bool* trailing_dot) {
  if (leading_minus != nullptr) *leading_minus = false;
  if (trailing_dot != nullptr) *trailing_dot = false;
  if (cursor->AtEnd()) return false;
  // The bound keeps what the caller put there, infinity or its own initial value, yet counts as
  // read for `min_bounds`.
  if (options.question_mark_unbounded && cursor->Byte() == '?') {
    cursor->Advance();
    return true;
  }
  const char* const start = cursor->pos();
  bool minus = false;
  if (leading_minus != nullptr && cursor->Byte() == '-') {
    minus = true;
    cursor->Advance();
  }
  // strtod by itself would skip leading blanks and accept words such as "inf"; checking the first
  // byte refuses bounds that begin that way.
  if (!cursor->NextIn("-+.0123456789")) {
    cursor->set_pos(start);
    return false;
  }
  double read = 0;
  size_t used = cursor->Strtod(&read);
  if (used == 0) {
    cursor->set_pos(start);
    return false;
  }
  // For "1..5" strtod takes "1."; giving the dot back leaves the cursor on "..", and the value is
  // 1 either way.
  if (trailing_dot != nullptr && cursor->pos()[used - 1] == '.') {
    --used;
    *trailing_dot = true;
  }
  cursor->set_pos(cursor->pos() + used);
  if (leading_minus != nullptr) *leading_minus = minus;
  *value = read;
  return true;
}

}  // namespace

bool ParseDoubleRange(const char* text, long length, const char** end, double* from,
                      double* to, bool* is_currency, const DoubleRangeOptions& options) {
  const char* const separators = options.separator_chars;
  const char* const terminators = options.terminator_chars;
  Cursor cursor(text, length);
  if (!options.keep_initial_bounds) {
    *from = -std::numeric_limits<double>::infinity();
    *to = std::numeric_limits<double>::infinity();
  }
  // The first number is stored in *from even when it turns out to be the upper bound, so the old
  // value is needed to restore it.
  const double initial_from = *from;
  if (options.dollar_allowed && is_currency != nullptr) *is_currency = false;

  if (options.comparators_allowed && (cursor.NextIs('<') || cursor.NextIs('>'))) {
    double* bound = cursor.Byte() == '>' ? from : to;
    cursor.Advance();
    // The '=' changes nothing in the result: "<3" and "<=3" both set *to to 3.
    if (cursor.NextIs('=')) cursor.Advance();
    if (options.dollar_allowed && cursor.NextIs('$')) {
      cursor.Advance();
      if (is_currency != nullptr) *is_currency = true;
    }
    // Without the two flags a '-' is a plain sign, so "<-5" sets *to to -5.
    if (!EatADouble(&cursor, options, bound, nullptr, nullptr)) return false;
    *end = cursor.pos();
    if (cursor.AtEnd()) return options.end_is_terminator;
    return cursor.NextIn(terminators);
  }

  bool currency = false;
  bool first_dollar = false;
  if (options.dollar_allowed && cursor.NextIs('$')) {
    cursor.Advance();
    currency = first_dollar = true;
  }
  // A leading '-' is ambiguous only if one bound may be enough. When two are required, or after a
  // '$', strtod reads it as a sign.
  const bool track_minus =
      !first_dollar && options.min_bounds < 2 && std::strchr(separators, '-') != nullptr;
  const bool track_dot = std::strchr(separators, '.') != nullptr;
  bool minus = false;
  bool dot = false;
  const bool first_read = EatADouble(&cursor, options, from, track_minus ? &minus : nullptr,
                                     track_dot ? &dot : nullptr);
  if (!first_read && options.min_bounds >= 2) return false;
  // A '$' with no number behind it is handed back, so that it must pass the terminator check like
  // other leftover text.
  if (!first_read && first_dollar) {
    cursor.Back();
    currency = first_dollar = false;
  }

  bool two_bounds = false;
  if (cursor.NextIn(separators)) {
    const char* const separator = cursor.pos();
    cursor.Advance();
    two_bounds = true;
    if (*separator == '.') {
      if (cursor.NextIs('.')) {
        cursor.Advance();
        // When the number had its own dot, as in "1...5", the separator is the two dots after it.
        if (dot && cursor.NextIs('.')) cursor.Advance();
      } else if (cursor.NextIn(separators)) {
        cursor.Advance();
      } else {
        // A single '.' is no separator, so the cursor returns to it.
        cursor.set_pos(separator);
        two_bounds = false;
      }
    }
  }

  if (two_bounds) {
    // A separator after the number proves the leading '-' was a sign: "-5-10" is -5 to 10.
    if (first_read && minus) *from = -*from;
    bool second_dollar = false;
    // In "10-$20" the first bound had no '$', so the second '$' stays unread.
    if (cursor.NextIs('$') && (first_dollar || (!first_read && options.dollar_allowed))) {
      cursor.Advance();
      second_dollar = true;
    }
    const bool second_read = EatADouble(&cursor, options, to, nullptr, nullptr);
    if (static_cast<int>(first_read) + static_cast<int>(second_read) < options.min_bounds) {
      return false;
    }
    if (second_dollar && !second_read) {
      cursor.Back();
      second_dollar = false;
    }
    if (second_dollar) currency = true;
  } else {
    // Takes back the dot that EatADouble returned, as in "1.", because it belonged to the number
    // after all.
    if (dot && cursor.NextIs('.')) cursor.Advance();
    // No separator followed, so the '-' itself was one: "-5" means up to 5. This form therefore
    // also passes `separator_required`.
    if (first_read && minus) {
      *to = *from;
      *from = initial_from;
    } else if (options.separator_required || options.min_bounds > 1 ||
               (!first_read && options.min_bounds >= 1)) {
      return false;
    }
  }

  if (is_currency != nullptr && currency) *is_currency = true;
  *end = cursor.pos();
  if (cursor.AtEnd()) return options.end_is_terminator;
  if (!cursor.NextIn(terminators)) return false;
  // A trailing "." reads as the end of a sentence, not part of the range.
  if (cursor.Byte() == '.' && cursor.pos() > text) *end = cursor.pos() - 1;
  return true;
}

}  // namespace VISTRELx_strings
