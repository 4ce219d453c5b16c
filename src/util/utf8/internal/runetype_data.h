// The generated rune classification and case tables (runetype_data.cc,
// written by tools/utf8/gen_utf8_tables).
//
// Shapes: tables ending in r hold (low, high) rows, p alternating (low,
// high) rows whose members are low, low + 2, ..., and s single runes. The
// case tables add a column with the delta to the mapped rune, stored with
// the bias kRuneDeltaBias. Each table's row count is its name plus _size.
#ifndef UTIL_UTF8_INTERNAL_RUNETYPE_DATA_H_
#define UTIL_UTF8_INTERNAL_RUNETYPE_DATA_H_

#include <cstdint>

inline constexpr int32_t kRuneDeltaBias = 1 << 20;

#define RUNETYPE_TABLE(name) \
  extern const int32_t name[]; \
  extern const int name##_size

RUNETYPE_TABLE(__isdigitr);
RUNETYPE_TABLE(__isdigitp);
RUNETYPE_TABLE(__isdigits);
RUNETYPE_TABLE(__isalphar);
RUNETYPE_TABLE(__isalphap);
RUNETYPE_TABLE(__isalphas);
RUNETYPE_TABLE(__isupperr);
RUNETYPE_TABLE(__isupperp);
RUNETYPE_TABLE(__isuppers);
RUNETYPE_TABLE(__islowerr);
RUNETYPE_TABLE(__islowerp);
RUNETYPE_TABLE(__islowers);
RUNETYPE_TABLE(__istitler);
RUNETYPE_TABLE(__istitlep);
RUNETYPE_TABLE(__istitles);
RUNETYPE_TABLE(__toupperr);
RUNETYPE_TABLE(__toupperp);
RUNETYPE_TABLE(__touppers);
RUNETYPE_TABLE(__tolowerr);
RUNETYPE_TABLE(__tolowerp);
RUNETYPE_TABLE(__tolowers);
RUNETYPE_TABLE(__totitler);
RUNETYPE_TABLE(__totitlep);
RUNETYPE_TABLE(__totitles);

#undef RUNETYPE_TABLE

#endif  // UTIL_UTF8_INTERNAL_RUNETYPE_DATA_H_
