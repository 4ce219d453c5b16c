// Table-driven UTF-8 byte-state machines: the scanner that answers "how far
// does this machine accept the text", the property lookups, and the replacer
// that rewrites text under the control of a converter table.
//
// A machine's `states` array holds one entry per (state, input byte). An
// entry below 240 is the next state; 240 and above end the scan with an
// exit code. State e's entry for byte b lies at
// initial_state + (e << row_shift) + b. With a row shift of 6 only the
// continuation bytes 0x80..0xBF index a mid-character state's 64-entry
// window; the start state always has a full 256-entry row.
#ifndef UTIL_UTF8_INTERNAL_UTF8STATETABLE_H_
#define UTIL_UTF8_INTERNAL_UTF8STATETABLE_H_

#include <cstdint>

#include "absl/strings/string_view.h"

class OffsetMap;

struct RemapEntry {
  uint8_t delete_bytes;  // bits 0..6: output bytes taken back; bit 7: continue
  uint8_t add_bytes;     // bits 0..6: replacement length; bit 7: markup follows
  uint16_t bytes_offset;  // offset of the replacement in remap_string
};

struct UTF8StateMachineObj {
  uint32_t initial_state;
  uint32_t start_state_limit;
  uint32_t table_bytes;
  int32_t max_growth;
  int32_t row_shift;
  int32_t entry_bytes;
  uint32_t skip_low;
  uint32_t skip_high;
  const uint8_t* states;
  const RemapEntry* remap_base;
  const uint8_t* remap_string;
  const uint8_t* fast_table;
};

// The layout with 16-bit entries: an entry of 0x8000 or more is an exit
// whose code is the entry minus 0x7F10.
struct UTF8StateMachineObj_2 {
  uint32_t initial_state;
  uint32_t start_state_limit;
  uint32_t table_bytes;
  int32_t max_growth;
  int32_t row_shift;
  int32_t entry_bytes;
  uint32_t skip_low;
  uint32_t skip_high;
  const uint16_t* states;
  const RemapEntry* remap_base;
  const uint8_t* remap_string;
  const uint8_t* fast_table;
};

enum UTF8ExitCode {
  kExitOutputFull = 239,
  kExitMalformed = 240,
  kExitComplete = 241,
  kExitRefused = 242,
  kExitSetLast1 = 243,
  kExitSetLast2 = 244,
  kExitSetLast3 = 245,
  kExitShrink21 = 246,
  kExitShrink31 = 247,
  kExitShrink32 = 248,
  kExitRemap = 249,
  kExitRemapWide = 250,
  kExitSetLastStart = 251,
  kExitRemapKana = 252,
  kExitDoAgain = 253,
};

inline constexpr uint16_t kExitOffset_2 = 0x7F10;
inline constexpr uint16_t kExitOutputFull_2 = 0x7FFF;
inline constexpr uint16_t kExitDoAgain_2 = 0x800D;

// Passes 8 bytes at a time while every byte lies in the range that
// [skip_low, skip_high] tests mark as unchanged (each byte of w - skip_low
// and w + skip_high keeps bit 7 clear), falling back to `fast` (0 = pass)
// for a word that fails the test; returns the first position that needs
// closer attention, at most 7 bytes before `limit`.
const uint8_t* SkipUnchangedWords(const uint8_t* fast, uint32_t skip_low, uint32_t skip_high,
                                  const uint8_t* src, const uint8_t* limit);

// Scans `text` with `m` from its initial state. Returns the exit code and
// sets `*bytes_consumed` to the position where the scan stopped, always on a
// character boundary (the start of the character that stopped it).
int UTF8GenericScan(const UTF8StateMachineObj* m, absl::string_view text,
                    int* bytes_consumed);

// One whole character per step over 16-bit entries; returns 240 or 241.
int UTF8GenericScanTwoByte(const UTF8StateMachineObj_2* m,
                           absl::string_view text, int* bytes_consumed);

// The property byte of the next character; advances `*src` and decreases
// `*srclen` by the bytes used. A byte that starts no character of the
// available length is consumed alone with result 0.
uint8_t UTF8GenericProperty(const UTF8StateMachineObj* m, const uint8_t** src,
                            int* srclen);
// Whether the first character's property byte is nonzero; `src` must hold a
// whole character.
bool UTF8HasGenericProperty(const UTF8StateMachineObj& m, const char* src);
// The layout whose second-byte rows of three- and four-byte characters are
// addressed with a shift of row_shift + 4.
uint8_t UTF8GenericPropertyBigOneByte(const UTF8StateMachineObj* m,
                                      const uint8_t** src, int* srclen);
uint16_t UTF8GenericPropertyTwoByte(const UTF8StateMachineObj_2* m,
                                    const uint8_t** src, int* srclen);
bool UTF8HasGenericPropertyTwoByte(const UTF8StateMachineObj_2& m,
                                   const char* src);

// Rewrites `src` into `dst` under converter `m`. The three counts are set on
// every return; `map`, when given, receives every change of length.
int UTF8GenericReplaceInternal(const UTF8StateMachineObj* m,
                               const uint8_t* src, int src_len, uint8_t* dst,
                               int dst_len, bool plain_text,
                               int* bytes_consumed, int* bytes_filled,
                               int* chars_changed, OffsetMap* map);

// The same, repeated while the table asks for another pass (exit 253).
int UTF8GenericReplace(const UTF8StateMachineObj* m, absl::string_view src,
                       char* dst, int dst_len, bool plain_text,
                       int* bytes_consumed, int* bytes_filled,
                       int* chars_changed, OffsetMap* map);
int UTF8GenericReplaceTwoByte(const UTF8StateMachineObj_2* m,
                              absl::string_view src, char* dst, int dst_len,
                              bool plain_text, int* bytes_consumed,
                              int* bytes_filled, int* chars_changed,
                              OffsetMap* map);

// Lower-cases a run of ASCII bytes word by word. Returns 239 when `dst` is
// smaller than `src`, 241 when fewer than 4 bytes remain after the point
// where it stopped, else 253.
int UTF8AsciiToLowerInternal(const uint8_t* src, int len, uint8_t* dst,
                             int dst_len, int* consumed, int* filled,
                             int* changed);

// Drivers for the converters of the case and folding machines.
int UTF8ToFoldedReplace(absl::string_view src, char* dst, int dst_len,
                        int* consumed, int* filled, int* changed);
int UTF8ToLowerReplace(absl::string_view src, char* dst, int dst_len,
                       int* consumed, int* filled, int* changed, bool lower,
                       bool japanese, OffsetMap* map);
int UTF8ToUpperReplace(absl::string_view src, char* dst, int dst_len,
                       int* consumed, int* filled, int* changed);
int UTF8ToTitleReplace(absl::string_view src, char* dst, int dst_len,
                       int* consumed, int* filled, int* changed);

#endif  // UTIL_UTF8_INTERNAL_UTF8STATETABLE_H_
