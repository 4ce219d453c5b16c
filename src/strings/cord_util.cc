/*
 * Rewrites, searches and edits absl::Cord values piece by piece, so the data need not be flattened
 * into one string first. Case mapping, C escaping and unescaping share one loop: peek at a
 * fragment, compute its new form, then append that, or pass the original through a sink on the
 * output cord if nothing changed. Peek leaves the fragment in the reader, so each pass must
 * consume it with CopyTo or Skip. The other functions walk Chunks() or assemble their result from
 * Subcord slices.
 */
#include "strings/cord_util.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "base/logging.h"
#include "strings/cord_byte_sink.h"
#include "strings/cord_reader.h"

namespace {

// Longer strings are handed to the cord by reference instead of copied.
constexpr size_t kMaxInline = 15;
constexpr size_t kFillBlock = 4096;

// `needs_change` must be true for every byte that `map` would alter, because a fragment without
// such bytes goes out as it is. One hit sends the whole fragment through `map`, which must
// therefore return other bytes unchanged.
template <typename NeedsChange, typename Map>
absl::Cord MapBytes(const absl::Cord& in, NeedsChange needs_change, Map map) {
  absl::Cord out;
  VISTRELx_CordByteSink sink(&out);
  VISTRELx_CordReader reader(in);
  for (absl::string_view fragment = reader.Peek(); !fragment.empty(); fragment = reader.Peek()) {
    if (std::none_of(fragment.begin(), fragment.end(), needs_change)) {
      reader.CopyTo(&sink, fragment.size());
      continue;
    }
    std::string changed(fragment);
    for (char& c : changed) c = map(c);
    out.Append(VISTRELx_CordFromStringDestructive(&changed));
    reader.Skip(fragment.size());
  }
  return out;
}

bool IsHexDigit(char c) { return absl::ascii_isxdigit(static_cast<unsigned char>(c)); }

}  // namespace

absl::Cord VISTRELx_UpperCord(const absl::Cord& cord) {
  return MapBytes(
      cord, [](char c) { return c >= 'a' && c <= 'z'; },
      [](char c) { return static_cast<char>(absl::ascii_toupper(static_cast<unsigned char>(c))); });
}

absl::Cord VISTRELx_LowerCord(const absl::Cord& cord) {
  return MapBytes(
      cord, [](char c) { return c >= 'A' && c <= 'Z'; },
      [](char c) { return static_cast<char>(absl::ascii_tolower(static_cast<unsigned char>(c))); });
}

// Escaping by fragment gives the same text as escaping the whole, since absl::CEscape treats each
// byte on its own and writes three-digit octal: byte 0x01 before z is \001z wherever the split
// falls.
absl::Cord VISTRELx_CordCEscape(const absl::Cord& cord) {
  absl::Cord out;
  VISTRELx_CordByteSink sink(&out);
  VISTRELx_CordReader reader(cord);
  for (absl::string_view fragment = reader.Peek(); !fragment.empty(); fragment = reader.Peek()) {
    std::string escaped = absl::CEscape(fragment);
    if (escaped == fragment) {
      reader.CopyTo(&sink, fragment.size());
    } else {
      out.Append(std::move(escaped));
      reader.Skip(fragment.size());
    }
  }
  return out;
}

std::string VISTRELx_CordCEscapeString(const absl::Cord& cord) {
  std::string out;
  out.reserve(2 * cord.size());
  for (absl::string_view chunk : cord.Chunks()) out.append(absl::CEscape(chunk));
  return out;
}

// Decodes each fragment alone where possible and gathers text in `pending` while an escape may be
// cut. For \x4 followed by 1z, the first piece ends in a hex digit and is held back; joined, they
// read \x41z and give Az. On failure `out` keeps what was decoded before the held text.
bool VISTRELx_CordCUnescape(const absl::Cord& in, absl::Cord* out) {
  out->Clear();
  VISTRELx_CordByteSink sink(out);
  VISTRELx_CordReader reader(in);
  // Text whose escapes may run on into the next fragment.
  std::string pending;
  std::string unescaped;
  for (absl::string_view fragment = reader.Peek(); !fragment.empty(); fragment = reader.Peek()) {
    const bool last = fragment.size() == reader.Available();
    if (pending.empty()) {
      // A trailing hex digit may be the start of a longer \x, \u or octal
      // escape; anything unreadable may be an escape cut in two.
      if ((last || !IsHexDigit(fragment.back())) && absl::CUnescape(fragment, &unescaped)) {
        if (unescaped == fragment) {
          reader.CopyTo(&sink, fragment.size());
        } else {
          out->Append(unescaped);
          reader.Skip(fragment.size());
        }
        continue;
      }
      pending.assign(fragment.data(), fragment.size());
      reader.Skip(fragment.size());
      continue;
    }
    pending.append(fragment.data(), fragment.size());
    reader.Skip(fragment.size());
    if (!last && IsHexDigit(pending.back())) continue;
    if (absl::CUnescape(pending, &unescaped)) {
      out->Append(unescaped);
      pending.clear();
    }
  }
  // Text still held here never decoded: an escape is malformed, or the input ends inside one.
  return pending.empty();
}

bool VISTRELx_CordCUnescapeString(const absl::Cord& in, std::string* out) {
  absl::Cord unescaped;
  const bool ok = VISTRELx_CordCUnescape(in, &unescaped);
  out->clear();
  absl::CopyCordToString(unescaped, out);
  return ok;
}

absl::Cord VISTRELx_CordToHex(const absl::Cord& cord) {
  absl::Cord out;
  for (absl::string_view chunk : cord.Chunks()) out.Append(absl::BytesToHexString(chunk));
  return out;
}

std::string VISTRELx_CordToHexString(const absl::Cord& cord) {
  std::string out;
  out.reserve(2 * cord.size());
  for (absl::string_view chunk : cord.Chunks()) out.append(absl::BytesToHexString(chunk));
  return out;
}

// `max` bounds the kept bytes, not the result: abcdef cut to 3 gives 16 bytes, abc...(length 6).
absl::Cord VISTRELx_TruncateIfLong(const absl::Cord& cord, size_t max) {
  if (cord.size() <= max) return cord;
  absl::Cord out = cord.Subcord(0, max);
  out.Append(absl::StrCat("...(length ", cord.size(), ")"));
  return out;
}

absl::Cord VISTRELx_CordFromStringDestructive(std::string* s) {
  absl::Cord out;
  if (s->size() > kMaxInline) {
    // The string object moves to the heap because the cord refers to its characters; the releaser
    // deletes it when the cord data is dropped.
    auto* owned = new std::string(std::move(*s));
    out = absl::MakeCordFromExternal(*owned, [owned](absl::string_view) { delete owned; });
  } else {
    out = absl::Cord(*s);
  }
  s->clear();
  return out;
}

int32_t VISTRELx_CordFind(const absl::Cord& cord, char c) {
  size_t offset = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    if (const void* hit = std::memchr(chunk.data(), c, chunk.size())) {
      const size_t index = offset + static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
      if (index > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
      return static_cast<int32_t>(index);
    }
    offset += chunk.size();
  }
  return -1;
}

void VISTRELx_CordResize(absl::Cord* cord, size_t n, char fill) {
  if (n <= cord->size()) {
    cord->RemoveSuffix(cord->size() - n);
    return;
  }
  size_t missing = n - cord->size();
  // Padding 4 bytes to 5000 leaves 4996 missing, appended as one full block of 4096 and a slice of
  // 900.
  const std::string block(std::min(missing, kFillBlock), fill);
  while (missing > 0) {
    const size_t take = std::min(missing, block.size());
    cord->Append(absl::string_view(block.data(), take));
    missing -= take;
  }
}

void VISTRELx_CordSetByte(absl::Cord* cord, size_t i, char b) {
  CHECK_LT(i, cord->size());
  // Assembled in `out` first, as both halves are still read from `*cord`. For the last byte the
  // second half is empty.
  absl::Cord out = cord->Subcord(0, i);
  out.Append(absl::string_view(&b, 1));
  out.Append(cord->Subcord(i + 1, cord->size() - i - 1));
  *cord = std::move(out);
}

absl::Cord VISTRELx_CordPrefixSuccessor(const absl::Cord& cord) {
  size_t keep = cord.size();
  if (absl::optional<absl::string_view> flat = cord.TryFlat()) {
    while (keep > 0 && static_cast<unsigned char>((*flat)[keep - 1]) == 0xFF) --keep;
  } else {
    while (keep > 0 && static_cast<unsigned char>(cord[keep - 1]) == 0xFF) --keep;
  }
  if (keep == 0) return absl::Cord();
  // The loops stopped at a byte other than 0xFF, so adding one cannot wrap: ab\xff\xff keeps ab
  // and becomes ac.
  const char raised = static_cast<char>(static_cast<unsigned char>(cord[keep - 1]) + 1);
  absl::Cord out = cord.Subcord(0, keep - 1);
  out.Append(absl::string_view(&raised, 1));
  return out;
}

absl::Cord VISTRELx_CordImmediateSuccessor(const absl::Cord& cord) {
  absl::Cord out = cord;
  // The explicit length matters: a view made from the bare literal would stop at the NUL and be
  // empty.
  out.Append(absl::string_view("\0", 1));
  return out;
}
