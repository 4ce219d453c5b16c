// Reads numeric ranges as people type them: "10-20", "-5", "20-", "<3",
// ">=4.5", "$10-$20", "1..5", "?-7".
#ifndef STRINGS_DOUBLE_RANGE_H_
#define STRINGS_DOUBLE_RANGE_H_

namespace VISTRELx_strings {

struct DoubleRangeOptions {
  // Bytes that may separate the two bounds.
  const char* separator_chars = "-";
  // Bytes that may follow the range.
  const char* terminator_chars = "";
  // How many bounds (0, 1 or 2) must be written.
  int min_bounds = 0;
  // A single value without a separator is refused.
  bool separator_required = false;
  // The result when the range runs to the end of the text.
  bool end_is_terminator = true;
  // '?' may stand for a missing bound.
  bool question_mark_unbounded = false;
  // Bounds not written keep the caller's values instead of +-infinity.
  bool keep_initial_bounds = false;
  // A '$' may precede each bound.
  bool dollar_allowed = false;
  // "<x", "<=x", ">x" and ">=x" are accepted.
  bool comparators_allowed = false;
};

// Parses the range at the start of `text` (`length` bytes, or up to a NUL
// when `length` is -1) into [*from, *to]. `*end` receives where reading
// stopped; `is_currency` may be null. False when the text is not a range
// under `options`.
bool ParseDoubleRange(const char* text, long length, const char** end, double* from,
                      double* to, bool* is_currency, const DoubleRangeOptions& options);

}  // namespace VISTRELx_strings

#endif  // STRINGS_DOUBLE_RANGE_H_
