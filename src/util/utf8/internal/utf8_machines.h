// The generated machines (utf8_machines_data.cc, written by
// tools/utf8/gen_utf8_tables from the Unicode data of ICU).
#ifndef UTIL_UTF8_INTERNAL_UTF8_MACHINES_H_
#define UTIL_UTF8_INTERNAL_UTF8_MACHINES_H_

#include <cstdint>

#include "util/utf8/internal/utf8statetable.h"

// Accepts text free of controls, surrogates and noncharacters.
extern const UTF8StateMachineObj utf8acceptinterchange_obj;
// Nonzero for every byte that 7-bit interchange-valid text may not hold.
extern const uint8_t utf8acceptinterchange7bit_fast[256];

// Scanners that stop at the first character the matching converter changes.
extern const UTF8StateMachineObj utf8scannotfw_obj;
extern const UTF8StateMachineObj utf8scannotfw_an_obj;
extern const UTF8StateMachineObj utf8scannothwk_obj;

// Converters.
extern const UTF8StateMachineObj utf8cvtfw_obj;
extern const UTF8StateMachineObj utf8cvtfw_an_obj;
extern const UTF8StateMachineObj utf8cvthwk_obj;
extern const UTF8StateMachineObj utf8cvtfolded_obj;
extern const UTF8StateMachineObj utf8cvtlower_obj;
extern const UTF8StateMachineObj utf8cvtlowerorig_obj;
extern const UTF8StateMachineObj utf8cvtlowerorigja_obj;
extern const UTF8StateMachineObj utf8cvttitle_obj;
extern const UTF8StateMachineObj utf8cvtupper_obj;

#endif  // UTIL_UTF8_INTERNAL_UTF8_MACHINES_H_
