/*
 * Runs UTF-8 text through byte-indexed state tables in three ways: scanning for the first
 * character a table stops at, looking up a property of one character, and rewriting text into a
 * caller's buffer. UTF8GenericScan and ReplaceInternal move a row pointer, and an offset from the
 * initial row of start_state_limit or more means the walk is inside a character. Rewriting goes
 * through Replace, which repeats ReplaceInternal while the table asks for another pass; an entry
 * policy hides the entry width. The lower-casing and folding drivers first send leading ASCII
 * through UTF8AsciiToLowerInternal. An OffsetMap, if passed, collects length changes in source
 * order.
 */
#include "util/utf8/internal/utf8statetable.h"

#include <cstring>

#include "base/logging.h"
#include "util/utf8/internal/offsetmap.h"
#include "util/utf8/internal/utf8_machines.h"

namespace {

// True for 0x80..0xBF: the mask keeps the top two bits, so 0xA9 gives 0x80 while a lead such as
// 0xC3 gives 0xC0.
bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

uint32_t LoadWord(const uint8_t* p) {
  // Little-endian on every platform we build for.
  uint32_t w;
  // `p` may have any alignment; memcpy keeps the load well defined where a cast to uint32_t* would
  // not.
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Passes the bytes that the machine leaves alone in its initial state,
// 8 at a time; returns the first position that needs the state table.
const uint8_t* FastSkip(const UTF8StateMachineObj* m, const uint8_t* src,
                        const uint8_t* limit) {
  return SkipUnchangedWords(m->fast_table, m->skip_low, m->skip_high, src, limit);
}

// Steps back from `p` over continuation bytes to the lead byte before it. With "AB\xE2\x82" and
// `p` at offset 4, q goes to 3 and then to 2, where 0xE2 stops it.
const uint8_t* BackToLead(const uint8_t* p, const uint8_t* begin) {
  const uint8_t* q = p - 1;
  while (q > begin && IsContinuation(*q)) --q;
  return q < begin ? begin : q;
}

// How the replacer reads a machine's entries: one byte, or 16 bits with
// exits offset into the upper half.
struct OneByteEntries {
  using Machine = UTF8StateMachineObj;
  using Entry = uint8_t;
  static constexpr int kOutputFull = kExitOutputFull;
  static constexpr const char* kDoAgainCondition =
      "(e != kExitDoAgain) || (*bytes_consumed > 0)";
  // The death test in utf8statetable_test.cc matches this text, so the two change together.
  static constexpr const char* kDoAgainMessage =
      "Internal error: GenericReplace source pointer did not advance.";
  // kExitOutputFull (239) lies below the exit range and would be read as a state here; in this
  // layout it comes from the replacer's own room checks.
  static bool IsExit(Entry e) { return e >= kExitMalformed; }
  static int ExitCode(Entry e) { return e; }
  // The state to continue in after a replacement text.
  static int StateAfter(const uint8_t* p) { return p[0]; }
};

struct TwoByteEntries {
  using Machine = UTF8StateMachineObj_2;
  using Entry = uint16_t;
  static constexpr int kOutputFull = kExitOutputFull;
  static constexpr const char* kDoAgainCondition =
      "(e != kExitDoAgain_2) || (*bytes_consumed > 0)";
  static constexpr const char* kDoAgainMessage =
      "Internal error: GenericReplace2 source pointer did not advance.";
  // 0x7FFF sits just below the exit range, so it needs its own test.
  static bool IsExit(Entry e) { return e >= 0x8000 || e == kExitOutputFull_2; }
  // Brings exits back to the UTF8ExitCode values that the shared switch works with: 0x8000 -
  // 0x7F10 = 240 and 0x800D - 0x7F10 = 253.
  static int ExitCode(Entry e) {
    return e == kExitOutputFull_2 ? kExitOutputFull : e - kExitOffset_2;
  }
  // The state is stored high byte first: 0x01, 0x02 gives state 258.
  static int StateAfter(const uint8_t* p) { return (p[0] << 8) | p[1]; }
};

// One pass. Each byte is copied to `dst` first; its entry then moves to another state, patches or
// replaces the bytes just written, or ends the pass. Plain copies need no bounds check because the
// room left in `dst` is kept at least as large as the source left to read. When an exit ends the
// pass, the counts stop at the start of the character that caused it, though bytes beyond
// *bytes_filled may have been written.
template <typename E>
int ReplaceInternal(const typename E::Machine* m, const uint8_t* src,
                    int src_len, uint8_t* dst, int dst_len, bool plain_text,
                    int* bytes_consumed, int* bytes_filled, int* chars_changed,
                    OffsetMap* map) {
  using Entry = typename E::Entry;
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  // Establishes the room invariant. The counts are already zero and the map is still untouched.
  if (dst_len < src_len) return kExitOutputFull;

  const int shift = m->row_shift;
  const uint32_t start_limit = m->start_state_limit;
  const Entry* table0 = m->states + m->initial_state;
  const Entry* table = table0;
  const uint8_t* const src_begin = src;
  const uint8_t* const src_limit = src + src_len;
  uint8_t* const dst_begin = dst;
  uint8_t* const dst_limit = dst + dst_len;
  const uint8_t* recorded = src;  // source recorded in the map so far
  const uint8_t* char_src = src;  // start of the current character
  uint8_t* char_dst = dst;
  int changed = 0;
  int e = kExitComplete;
  bool stopped = false;  // an exit ended the pass before the end of src

  // `table` moves only after an entry has been handled, so during the switch this still describes
  // the row that read `c`.
  auto inside_char = [&] {
    return static_cast<uint32_t>(table - table0) >= start_limit;
  };
  // Side rows after a state's own row hold output bytes, not states: side row k gives an output
  // byte for the same input byte. With shift 6, k = 2 looks 128 entries further on.
  auto side = [&](int k, uint8_t c) -> uint8_t {
    return static_cast<uint8_t>(table[(k << shift) + c]);
  };
  // Call once `src` is past the shortened character. The deletion is placed at the end of the run:
  // for 'a' and a three-byte character cut to one byte, 4 - 2 = 2 bytes are unchanged and then 2
  // are removed.
  auto record_shrink = [&](int removed) {
    if (map == nullptr) return;
    map->AddUnchanged(static_cast<int>(src - recorded) - removed);
    map->AddReplace(removed, 0);
    recorded = src;
  };

  while (src < src_limit) {
    // Remembers where the character began in both buffers, so that a stop halfway through it can
    // be undone.
    if (!inside_char()) {
      char_src = src;
      char_dst = dst;
    }
    const uint8_t c = *src;
    // A mid-character row is only defined for continuation bytes.
    if (inside_char() && !IsContinuation(c)) {
      e = kExitMalformed;
      stopped = true;
      break;
    }
    *dst++ = c;
    ++src;
    const Entry entry = table[c];
    if (!E::IsExit(entry)) {
      // States are numbered from the initial row, not relative to the current one.
      table = table0 + (static_cast<int>(entry) << shift);
      continue;
    }
    e = E::ExitCode(entry);
    // Codes 243..252 rewrite the output and carry on; the rest, 253 (another pass) among them, end
    // this pass.
    if (e < kExitSetLast1 || e > kExitRemapKana) {
      stopped = true;
      break;
    }

    int next_state = 0;
    // The character's bytes are already in `dst`, so the cases patch backwards from its end. The
    // set-last and shrink cases do not lengthen the output, so they keep the room invariant
    // without a check.
    switch (e) {
      // Side row 1 holds the last byte, so falling through fills positions -3, -2 and -1 from side
      // rows 3, 2 and 1.
      case kExitSetLast3:
        dst[-3] = side(3, c);
        [[fallthrough]];
      case kExitSetLast2:
        dst[-2] = side(2, c);
        [[fallthrough]];
      case kExitSetLast1:
        dst[-1] = side(1, c);
        break;
      case kExitShrink21:
        dst[-2] = side(1, c);
        dst -= 1;
        record_shrink(1);
        break;
      case kExitShrink31:
        dst[-3] = side(1, c);
        dst -= 2;
        record_shrink(2);
        break;
      case kExitShrink32:
        dst[-3] = side(2, c);
        dst[-2] = side(1, c);
        dst -= 1;
        record_shrink(1);
        break;
      // The start row has 256 entries whatever row_shift is, so its side row begins at 256 and not
      // at 1 << shift.
      case kExitSetLastStart:
        dst[-1] = static_cast<uint8_t>(table[256 + c]);
        break;
      default: {  // kExitRemap, kExitRemapWide, kExitRemapKana
        int low;
        int high;
        // The start row's side rows are 256 entries apart. With shift 8 both forms give the same
        // address, since 1 << 8 = 256.
        if (!inside_char() && shift != 8) {
          low = static_cast<uint8_t>(table[256 + c]);
          high = static_cast<uint8_t>(table[512 + c]);
        } else {
          low = side(1, c);
          high = side(2, c);
        }
        // A wide remap joins two side bytes: high 0x01 and low 0x02 select record 258. The other
        // remaps reach records 0..255.
        const int index = e == kExitRemapWide ? (high << 8) | low : low;
        const RemapEntry* rec = &m->remap_base[index];
        const int take = rec->delete_bytes & 0x7F;
        // The record after a flagged one holds the markup form. `take` has already been read from
        // the first record; the length, text and continue flag come from the chosen one.
        if ((rec->add_bytes & 0x80) != 0 && !plain_text) ++rec;
        const int add = rec->add_bytes & 0x7F;
        const bool keep_state = (rec->delete_bytes & 0x80) != 0;
        const uint8_t* text = m->remap_string + rec->bytes_offset;
        // Tested before anything is overwritten: after the replacement, `dst` must still have room
        // for the unread source. A three-byte character that becomes six bytes in a 3-byte buffer
        // gives 3 - (3 - 3 + 6) = -3, less than the 0 bytes unread, so the pass stops.
        if (dst_limit - (dst - take + add) < src_limit - src) {
          e = E::kOutputFull;
          stopped = true;
          break;
        }
        dst -= take;
        std::memcpy(dst, text, add);
        dst += add;
        // In remap_string the state directly follows the text, one or two bytes wide depending on
        // the entry policy.
        if (keep_state) next_state = E::StateAfter(text + add);
        // A replacement of equal length stays part of the current unchanged run, even though its
        // bytes differ.
        if (map != nullptr && add != take) {
          // Growth is recorded as an insertion after the whole source character: 'a' and three
          // bytes that become six give 4 unchanged, then 3 inserted.
          if (add > take) {
            map->AddUnchanged(static_cast<int>(src - recorded));
            map->AddReplace(0, add - take);
          } else {
            map->AddUnchanged(static_cast<int>(src - recorded) - (take - add));
            map->AddReplace(take - add, 0);
          }
          recorded = src;
        }
        // EF BE 9E and EF BE 9F are the halfwidth voiced and semi-voiced marks U+FF9E and U+FF9F.
        // If the kana just written has a composed form, the mark is merged into its last bytes
        // here; otherwise it stays unread and the loop converts it as a character of its own.
        if (e == kExitRemapKana && src_limit - src >= 3 && src[0] == 0xEF &&
            src[1] == 0xBE && (src[2] == 0x9E || src[2] == 0x9F)) {
          bool composed = false;
          if (src[2] == 0x9E) {
            // `c` is still the last source byte. U+FF80 became E3 82 BF, and its voiced form E3 83
            // 80 needs a carry into the middle byte.
            if (c == 0x80) {
              dst[-2] = 0x83;
              dst[-1] = 0x80;
            } else if (c == 0xB3) {
              dst[-2] = 0x83;
              dst[-1] = 0xB4;
            } else {
              // Here the voiced form is the next code point: E3 82 AB becomes E3 82 AC.
              dst[-1] += 1;
            }
            composed = true;
          } else if (c >= 0x8A && c <= 0x8E) {
            dst[-1] += 2;
            composed = true;
          }
          // The mark counts as a second changed character and as three deleted source bytes.
          // Nothing is written for it, so the spare room grows.
          if (composed) {
            src += 3;
            ++changed;
            record_shrink(3);
          }
        }
        break;
      }
    }
    // The break in the remap case leaves only the switch; this one leaves the loop before the
    // character is counted as changed.
    if (stopped) break;
    ++changed;
    table = table0 + (next_state << shift);
    // Clears the rewrite code, so that running out of input afterwards returns kExitComplete.
    e = kExitComplete;
  }

  if (!stopped && inside_char()) {
    e = kExitMalformed;  // the text ended inside a character
    stopped = true;
  }
  if (stopped) {
    // Give back the character that stopped the pass.
    src = char_src;
    dst = char_dst;
  }
  // Flushes the tail, so that a following pass can append to the map from where this one stopped.
  if (map != nullptr && src > recorded) {
    map->AddUnchanged(static_cast<int>(src - recorded));
  }
  *bytes_consumed = static_cast<int>(src - src_begin);
  *bytes_filled = static_cast<int>(dst - dst_begin);
  *chars_changed = changed;
  return e;
}

// Runs passes until the exit is something other than kExitDoAgain and adds up their counts. Each
// pass begins in the initial state at the first unconsumed byte and appends to the same map. The
// length of `src` must fit an int.
template <typename E>
int Replace(const typename E::Machine* m, absl::string_view src, char* dst,
            int dst_len, bool plain_text, int* bytes_consumed,
            int* bytes_filled, int* chars_changed, OffsetMap* map) {
  const auto* in = reinterpret_cast<const uint8_t*>(src.data());
  auto* out = reinterpret_cast<uint8_t*>(dst);
  const int in_len = static_cast<int>(src.size());
  int total_consumed = 0;
  int total_filled = 0;
  int total_changed = 0;
  int e;
  for (;;) {
    int consumed;
    int filled;
    int changed;
    e = ReplaceInternal<E>(m, in + total_consumed, in_len - total_consumed,
                           out + total_filled, dst_len - total_filled,
                           plain_text, &consumed, &filled, &changed, map);
    total_consumed += consumed;
    total_filled += filled;
    total_changed += changed;
    if (e != kExitDoAgain) break;
    // Without progress the next pass would start at the same byte in the same state and ask again
    // without end.
    if (consumed <= 0) {
      LOG(FATAL) << "Check failed: " << E::kDoAgainCondition << " "
                 << E::kDoAgainMessage;
    }
  }
  *bytes_consumed = total_consumed;
  *bytes_filled = total_filled;
  *chars_changed = total_changed;
  return e;
}

// Has 128 entries, so the byte must be tested for bit 7 before the lookup.
constexpr uint8_t kAsciiToLowerTbl[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
    14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,
    28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  63,  64,  97,  98,  99,  100, 101,
    102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 91,  92,  93,  94,  95,  96,  97,
    98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
    126, 127,
};

int AsciiChanged(uint8_t c) { return c >= 'A' && c <= 'Z' ? 1 : 0; }

// The ASCII fast path, then `m` for whatever is left, repeated while the
// machine asks for another pass.
int LowerThroughMachine(const UTF8StateMachineObj* m, absl::string_view src,
                        char* dst, int dst_len, int* consumed, int* filled,
                        int* changed, OffsetMap* map) {
  const auto* in = reinterpret_cast<const uint8_t*>(src.data());
  auto* out = reinterpret_cast<uint8_t*>(dst);
  const int in_len = static_cast<int>(src.size());
  int e = UTF8AsciiToLowerInternal(in, in_len, out, dst_len, consumed, filled,
                                   changed);
  if (e == kExitOutputFull) return e;
  // Lower-casing ASCII keeps the length, so changed letters count as unchanged for the map.
  if (map != nullptr && *consumed > 0) map->AddUnchanged(*consumed);
  // Compares the count instead of testing `e`: the ASCII pass also returns kExitComplete when one
  // to three non-ASCII-led bytes remain, such as a final \xC3\x89.
  if (*consumed == in_len) return kExitComplete;
  int more_consumed;
  int more_filled;
  int more_changed;
  e = Replace<OneByteEntries>(m, src.substr(*consumed), dst + *filled,
                              dst_len - *filled, true, &more_consumed,
                              &more_filled, &more_changed, map);
  *consumed += more_consumed;
  *filled += more_filled;
  *changed += more_changed;
  return e;
}

}  // namespace

const uint8_t* SkipUnchangedWords(const uint8_t* fast, uint32_t skip_low, uint32_t skip_high,
                                  const uint8_t* src, const uint8_t* limit) {
  while (limit - src >= 8) {
    const uint32_t w1 = LoadWord(src);
    const uint32_t w2 = LoadWord(src + 4);
    // Bit 7 marks a byte outside the range. With 0x20 in each byte of skip_low and 0x01 in each of
    // skip_high, 0x1F - 0x20 gives 0xFF and 0x7F + 0x01 gives 0x80, while 0x41 gives 0x21 and 0x42
    // and passes.
    const uint32_t test = (w1 - skip_low) | (w1 + skip_high) | (w2 - skip_low) | (w2 + skip_high);
    if ((test & 0x80808080u) != 0) {
      // A byte outside the range may still be one that passes, so `fast` has the last word.
      if ((fast[src[0]] | fast[src[1]] | fast[src[2]] | fast[src[3]]) != 0) {
        break;
      }
      if ((fast[src[4]] | fast[src[5]] | fast[src[6]] | fast[src[7]]) != 0) {
        // The first four bytes passed; only the second half needs closer attention.
        src += 4;
        break;
      }
    }
    src += 8;
  }
  return src;
}

// Each round skips passing words, then walks byte by byte from the initial state. A round that
// ends in kExitDoAgain starts another from the stopping position, where the fast skip gets a new
// chance.
int UTF8GenericScan(const UTF8StateMachineObj* m, absl::string_view text,
                    int* bytes_consumed) {
  *bytes_consumed = 0;
  if (text.empty()) return kExitComplete;
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* limit = begin + text.size();
  const uint8_t* table0 = m->states + m->initial_state;
  const int shift = m->row_shift;
  const uint8_t* src = begin;
  const uint8_t* resumed_at = nullptr;
  for (;;) {
    src = FastSkip(m, src, limit);
    const uint8_t* table = table0;
    int e = kExitComplete;
    while (src < limit) {
      const uint8_t c = *src;
      const bool inside =
          static_cast<uint32_t>(table - table0) >= m->start_state_limit;
      // A mid-character row is only defined for continuation bytes.
      e = inside && !IsContinuation(c) ? static_cast<int>(kExitMalformed) : table[c];
      // `table` does not move on an exit, so `inside` below describes the state before the
      // stopping byte.
      if (e >= kExitMalformed) break;
      table = table0 + (e << shift);
      ++src;
      e = kExitComplete;
    }
    const bool inside =
        static_cast<uint32_t>(table - table0) >= m->start_state_limit;
    // The walk stopped or ran out inside a character; the reported position must be its lead byte.
    if (inside) src = BackToLead(src, begin);
    if (src >= limit && !inside) {
      *bytes_consumed = static_cast<int>(text.size());
      return kExitComplete;
    }
    if (e == kExitComplete) e = kExitMalformed;  // ended inside a character
    // Another pass that would start where the last one did cannot advance;
    // report where it stands rather than loop.
    if (e != kExitDoAgain || src == resumed_at) {
      *bytes_consumed = static_cast<int>(src - begin);
      return e;
    }
    // With a table that asks again at '|', "ab|c" stops at 2, resumes there, stops at 2 again and
    // returns 253.
    resumed_at = src;
  }
}

// Takes the length from the lead byte and follows that many entries, so the bounds are tested once
// per character. A nonzero last entry ends the scan with kExitComplete, not with its own code;
// *bytes_consumed tells this from reaching the end of the text.
int UTF8GenericScanTwoByte(const UTF8StateMachineObj_2* m,
                           absl::string_view text, int* bytes_consumed) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* limit = begin + text.size();
  const uint16_t* table0 = m->states + m->initial_state;
  const int shift = m->row_shift;
  const uint8_t* src = begin;
  while (src < limit) {
    const uint8_t c = *src;
    int n;
    if (c < 0x80) {
      n = 1;
    } else if (c < 0xC0) {
      n = 0;
    } else if (c < 0xE0) {
      n = 2;
    } else if (c < 0xF0) {
      n = 3;
    } else if (c < 0xF8) {
      n = 4;
    } else {
      n = 0;
    }
    if (n == 0 || limit - src < n) {
      *bytes_consumed = static_cast<int>(src - begin);
      return kExitMalformed;
    }
    const uint16_t* table = table0;
    uint16_t e = table[c];
    for (int i = 1; i < n; ++i) {
      table = table0 + (static_cast<int>(e) << shift);
      e = table[src[i]];
    }
    if (e != 0) {
      *bytes_consumed = static_cast<int>(src - begin);
      return kExitComplete;
    }
    src += n;
  }
  *bytes_consumed = static_cast<int>(text.size());
  return kExitComplete;
}

namespace {

// Bytes a property lookup takes for the character at `src`, or 0 when it
// takes the byte alone with result 0.
int PropertyLength(uint8_t c, int left) {
  if (c < 0x80) return 1;
  if (c >= 0xC0 && c < 0xE0 && left >= 2) return 2;
  if (c >= 0xE0 && c < 0xF0 && left >= 3) return 3;
  if (c >= 0xF0 && c < 0xF8 && left >= 4) return 4;
  // Reached for continuation bytes, for 0xF8 and above, and for a lead whose character is longer
  // than `left`.
  return 0;
}

// Each entry but the last selects the row for the next byte; the last one is the property. `n`
// must be at least 1, with that many bytes readable at `s`.
template <typename Entry>
Entry ChainLookup(const Entry* table0, int shift, const uint8_t* s, int n) {
  Entry e = table0[s[0]];
  for (int i = 1; i < n; ++i) {
    e = table0[(static_cast<int>(e) << shift) + s[i]];
  }
  return e;
}

int LengthByLead(uint8_t c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

}  // namespace

// Uses at least one byte whenever some are left, so a loop until *srclen reaches 0 ends. A result
// of 0 can mean a zero property or a byte that starts no character.
uint8_t UTF8GenericProperty(const UTF8StateMachineObj* m, const uint8_t** src,
                            int* srclen) {
  if (*srclen <= 0) return 0;
  const int n = PropertyLength(**src, *srclen);
  const int used = n == 0 ? 1 : n;
  const uint8_t e =
      n == 0 ? 0
             : ChainLookup(m->states + m->initial_state, m->row_shift, *src, n);
  *src += used;
  *srclen -= used;
  return e;
}

bool UTF8HasGenericProperty(const UTF8StateMachineObj& m, const char* src) {
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  return ChainLookup(m.states + m.initial_state, m.row_shift, s,
                     LengthByLead(s[0])) != 0;
}

uint8_t UTF8GenericPropertyBigOneByte(const UTF8StateMachineObj* m,
                                      const uint8_t** src, int* srclen) {
  if (*srclen <= 0) return 0;
  const uint8_t* s = *src;
  const int n = PropertyLength(s[0], *srclen);
  const int used = n == 0 ? 1 : n;
  *src += used;
  *srclen -= used;
  if (n == 0) return 0;
  const uint8_t* table0 = m->states + m->initial_state;
  const int shift = m->row_shift;
  uint8_t e = table0[s[0]];
  if (n == 1) return e;
  if (n == 2) return table0[(e << shift) + s[1]];
  // Second-byte rows of longer characters are 16 rows apart; the entry
  // that selects the third-byte row is a signed offset from there.
  const uint8_t* table = table0 + (e << (shift + 4));
  const int8_t delta = static_cast<int8_t>(table[s[1]]);
  // Multiplied, not shifted, because delta can be negative: entry 0xFF is -1 and, with shift 6,
  // moves from 2048 back to 1984.
  table += delta * (1 << shift);
  e = table[s[2]];
  if (n == 3) return e;
  // The fourth byte's row is again counted from table0 with the plain shift.
  return table0[(e << shift) + s[3]];
}

uint16_t UTF8GenericPropertyTwoByte(const UTF8StateMachineObj_2* m,
                                    const uint8_t** src, int* srclen) {
  if (*srclen <= 0) return 0;
  const int n = PropertyLength(**src, *srclen);
  const int used = n == 0 ? 1 : n;
  const uint16_t e =
      n == 0 ? 0
             : ChainLookup(m->states + m->initial_state, m->row_shift, *src, n);
  *src += used;
  *srclen -= used;
  return e;
}

bool UTF8HasGenericPropertyTwoByte(const UTF8StateMachineObj_2& m,
                                   const char* src) {
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  return ChainLookup(m.states + m.initial_state, m.row_shift, s,
                     LengthByLead(s[0])) != 0;
}

int UTF8GenericReplaceInternal(const UTF8StateMachineObj* m,
                               const uint8_t* src, int src_len, uint8_t* dst,
                               int dst_len, bool plain_text,
                               int* bytes_consumed, int* bytes_filled,
                               int* chars_changed, OffsetMap* map) {
  return ReplaceInternal<OneByteEntries>(m, src, src_len, dst, dst_len,
                                         plain_text, bytes_consumed,
                                         bytes_filled, chars_changed, map);
}

int UTF8GenericReplace(const UTF8StateMachineObj* m, absl::string_view src,
                       char* dst, int dst_len, bool plain_text,
                       int* bytes_consumed, int* bytes_filled,
                       int* chars_changed, OffsetMap* map) {
  return Replace<OneByteEntries>(m, src, dst, dst_len, plain_text,
                                 bytes_consumed, bytes_filled, chars_changed,
                                 map);
}

int UTF8GenericReplaceTwoByte(const UTF8StateMachineObj_2* m,
                              absl::string_view src, char* dst, int dst_len,
                              bool plain_text, int* bytes_consumed,
                              int* bytes_filled, int* chars_changed,
                              OffsetMap* map) {
  return Replace<TwoByteEntries>(m, src, dst, dst_len, plain_text,
                                 bytes_consumed, bytes_filled, chars_changed,
                                 map);
}

// Handles only the leading ASCII: single bytes until `dst` is aligned, then words, then single
// bytes again. Each byte read writes one byte, so the length check at the top covers all writes
// and *filled equals *consumed.
int UTF8AsciiToLowerInternal(const uint8_t* src, int len, uint8_t* dst,
                             int dst_len, int* consumed, int* filled,
                             int* changed) {
  *consumed = 0;
  *filled = 0;
  *changed = 0;
  if (dst_len < len) return kExitOutputFull;
  const uint8_t* const begin = src;
  const uint8_t* const limit = src + len;
  int count = 0;
  auto one = [&](uint8_t c) {
    *dst++ = kAsciiToLowerTbl[c];
    count += AsciiChanged(c);
    ++src;
  };
  // Single bytes until the destination is word aligned.
  while (src < limit && *src < 0x80 &&
         (reinterpret_cast<uintptr_t>(dst) & 3) != 0) {
    one(*src);
  }
  while (limit - src >= 4) {
    const uint32_t w = LoadWord(src);
    if ((w & 0x80808080u) != 0) break;
    // Capitals 0x41..0x5A have bit 0x20 clear, so a word with that bit set in all four bytes holds
    // none and is copied whole. A clear bit alone proves nothing ('@' is 0x40), so such words go
    // through the table.
    if ((w & 0x20202020u) == 0x20202020u) {
      std::memcpy(dst, src, 4);
      dst += 4;
      src += 4;
    } else {
      for (int i = 0; i < 4; ++i) one(*src);
    }
  }
  while (src < limit && *src < 0x80) {
    if ((*src & 0x20) != 0) {
      *dst++ = *src++;
    } else {
      one(*src);
    }
  }
  *consumed = static_cast<int>(src - begin);
  *filled = *consumed;
  *changed = count;
  // At this point `src` is at the end or at a non-ASCII byte.
  return limit - src < 4 ? kExitComplete : kExitDoAgain;
}

int UTF8ToFoldedReplace(absl::string_view src, char* dst, int dst_len,
                        int* consumed, int* filled, int* changed) {
  return LowerThroughMachine(&utf8cvtfolded_obj, src, dst, dst_len, consumed,
                             filled, changed, nullptr);
}

// `japanese` matters only when `lower` is false.
int UTF8ToLowerReplace(absl::string_view src, char* dst, int dst_len,
                       int* consumed, int* filled, int* changed, bool lower,
                       bool japanese, OffsetMap* map) {
  const UTF8StateMachineObj* m = lower      ? &utf8cvtlower_obj
                                 : japanese ? &utf8cvtlowerorigja_obj
                                            : &utf8cvtlowerorig_obj;
  return LowerThroughMachine(m, src, dst, dst_len, consumed, filled, changed,
                             map);
}

// Goes straight to the machine, since the ASCII fast path can only lower-case.
int UTF8ToUpperReplace(absl::string_view src, char* dst, int dst_len,
                       int* consumed, int* filled, int* changed) {
  return Replace<OneByteEntries>(&utf8cvtupper_obj, src, dst, dst_len, true,
                                 consumed, filled, changed, nullptr);
}

int UTF8ToTitleReplace(absl::string_view src, char* dst, int dst_len,
                       int* consumed, int* filled, int* changed) {
  return Replace<OneByteEntries>(&utf8cvttitle_obj, src, dst, dst_len, true,
                                 consumed, filled, changed, nullptr);
}
