/*
 * Records how one text was edited into another, as ICU edits, and maps byte positions between the
 * two. Lookups go through one cached iterator, so each method that changes edits_ must also clear
 * iterator_valid_. The serialized form is a magic string, a varint record count and then the
 * records, each led by a tag byte; Serialize and Parse must agree on the tag ranges.
 */
#include "util/utf8/internal/offsetmap.h"

#include <cstdint>
#include <limits>

#include "absl/strings/str_format.h"
#include "base/logging.h"
#include "util/coding/varint.h"
#include "util/utf8/internal/logged_icu_error_code.h"

namespace {

constexpr char kMagic[] = "OffEdits1";
constexpr int kMagicLength = 9;
// Tags 0 to 190 are an unchanged run of that length, 191 (0xBF) is followed by a varint length,
// and 0xC0 and above is a replacement with three bits each for the old and new lengths. An
// unchanged run of 200 is thus 0xBF and the varint 200.
constexpr int kMaxShortUnchanged = 190;
constexpr uint8_t kLongUnchanged = 0xBF;
constexpr uint8_t kReplaceTag = 0xC0;

// Reads a varint32 that must end before `limit` and fit an int.
bool ReadLength(const char** p, const char* limit, int* length) {
  uint64_t value;
  const char* end = Varint::Parse64WithLimit(*p, limit, &value);
  // The 64-bit parser accepts longer varints, so the byte count is checked as well; *p and *length
  // change only on success.
  if (end == nullptr || end - *p > Varint::kMax32 ||
      value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  *p = end;
  *length = static_cast<int>(value);
  return true;
}

// The start of the character of `text` that holds position `r` (r itself
// when it already begins one).
int AlignToCharacter(int r, absl::string_view text) {
  if (r <= 0) return 0;
  if (static_cast<size_t>(r) > text.size()) return r;
  // Finds the last character that begins before r. In a text of one two-byte character, r = 1
  // gives k = 0, and 0 + 2 is not 1, so the result is 0; with r = 2 the character ends exactly at
  // r, which is kept.
  int k = r - 1;
  while (k >= 0 && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80) --k;
  if (k < 0) return 0;
  static constexpr int kCharLength[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 2, 2, 3, 4};
  return k + kCharLength[static_cast<uint8_t>(text[k]) >> 4] == r ? r : k;
}

}  // namespace

OffsetMap::OffsetMap() = default;

OffsetMap::OffsetMap(absl::string_view serialized_offset_map) {
  CHECK(0 == serialized_offset_map.compare(0, 9, "OffEdits1", 9));
  Parse(serialized_offset_map);
}

bool OffsetMap::Parse(absl::string_view serialized) {
  edits_.reset();
  iterator_valid_ = false;
  // Drops what was parsed so far, so a failed Parse leaves an empty map and not half of one.
  auto fail = [this] {
    edits_.reset();
    return false;
  };
  if (serialized.compare(0, kMagicLength, kMagic, kMagicLength) != 0) {
    return fail();
  }
  const char* p = serialized.data() + kMagicLength;
  const char* limit = serialized.data() + serialized.size();
  int count;
  if (!ReadLength(&p, limit, &count)) return fail();
  // Every record takes at least one byte.
  if (count > limit - p) return fail();
  // Positions are ints: both texts must stay within their range.
  int64_t source_length = 0;
  int64_t result_length = 0;
  // The sums are 64-bit and checked after each record, so they cannot overflow before the limit is
  // noticed.
  auto add = [&](int old_length, int new_length) {
    source_length += old_length;
    result_length += new_length;
    return source_length <= std::numeric_limits<int32_t>::max() &&
           result_length <= std::numeric_limits<int32_t>::max();
  };
  for (int i = 0; i < count; ++i) {
    // The count check above is not enough, as a record with varints takes more than one byte.
    if (p >= limit) return fail();
    const uint8_t tag = static_cast<uint8_t>(*p++);
    if (tag <= kMaxShortUnchanged) {
      if (!add(tag, tag)) return fail();
      edits_.addUnchanged(tag);
    } else if (tag == kLongUnchanged) {
      int length;
      if (!ReadLength(&p, limit, &length) || !add(length, length)) {
        return fail();
      }
      edits_.addUnchanged(length);
    } else {
      // Tag 0xDF, for example, is 31 above the base: 31 >> 3 gives old length 3, and 31 & 7 gives
      // 7, so the new length follows as a varint.
      int old_length = (tag - kReplaceTag) >> 3;
      int new_length = (tag - kReplaceTag) & 7;
      if (old_length == 7 && !ReadLength(&p, limit, &old_length)) {
        return fail();
      }
      if (new_length == 7 && !ReadLength(&p, limit, &new_length)) {
        return fail();
      }
      if (!add(old_length, new_length)) return fail();
      edits_.addReplace(old_length, new_length);
    }
  }
  if (p != limit) return fail();
  UErrorCode status = U_ZERO_ERROR;
  // ICU keeps an error from the add calls inside the edits, so it comes to light only here.
  edits_.copyErrorTo(status);
  if (U_FAILURE(status)) return fail();
  return true;
}

std::string OffsetMap::Serialize() const {
  std::string records;
  uint32_t count = 0;
  LoggedIcuErrorCode status;
  icu::Edits::Iterator it = edits_.getFineIterator();
  while (it.next(status)) {
    ++count;
    const int old_length = it.oldLength();
    const int new_length = it.newLength();
    if (!it.hasChange()) {
      if (old_length <= kMaxShortUnchanged) {
        records.push_back(static_cast<char>(old_length));
      } else {
        records.push_back(static_cast<char>(kLongUnchanged));
        Varint::Append32(&records, old_length);
      }
      continue;
    }
    records.push_back(static_cast<char>(kReplaceTag +
                                        8 * std::min(old_length, 7) +
                                        std::min(new_length, 7)));
    // 7 is the escape value, so a length of exactly 7 is written out too.
    if (old_length >= 7) Varint::Append32(&records, old_length);
    if (new_length >= 7) Varint::Append32(&records, new_length);
  }
  std::string out(kMagic, kMagicLength);
  Varint::Append32(&out, count);
  out += records;
  return out;
}

void OffsetMap::AddUnchanged(int length) {
  edits_.addUnchanged(length);
  iterator_valid_ = false;
}

void OffsetMap::AddReplace(int old_length, int new_length) {
  edits_.addReplace(old_length, new_length);
  iterator_valid_ = false;
}

void OffsetMap::AppendAll(const OffsetMap& other) {
  LoggedIcuErrorCode status;
  icu::Edits::Iterator it = other.edits_.getFineIterator();
  while (it.next(status)) {
    if (it.hasChange()) {
      edits_.addReplace(it.oldLength(), it.newLength());
    } else {
      edits_.addUnchanged(it.oldLength());
    }
  }
  iterator_valid_ = false;
}

icu::Edits::Iterator& OffsetMap::Iterator() {
  if (!iterator_valid_) {
    // The iterator reads the storage of edits_, so one made before a change cannot be used after
    // it.
    iterator_ = edits_.getFineIterator();
    iterator_valid_ = true;
  }
  return iterator_;
}

int OffsetMap::MapBack(int result_index) {
  LoggedIcuErrorCode status;
  // A position inside a replacement maps to the end of the replaced source span. With 2 unchanged,
  // 1 replaced by 3 and 2 unchanged, result index 3 gives source index 3, and result index 6 gives
  // 4.
  return Iterator().sourceIndexFromDestinationIndex(result_index, status);
}

int OffsetMap::MapForward(int source_index) {
  LoggedIcuErrorCode status;
  return Iterator().destinationIndexFromSourceIndex(source_index, status);
}

int OffsetMap::MapBackAligned(int result_index, absl::string_view source,
                              absl::string_view result) {
  return AlignToCharacter(MapBack(result_index), source);
}

int OffsetMap::MapForwardAligned(int source_index, absl::string_view source,
                                 absl::string_view result) {
  return AlignToCharacter(MapForward(source_index), result);
}

bool OffsetMap::ComposeOffsetMap(OffsetMap* g, OffsetMap* f, OffsetMap* h) {
  h->edits_.reset();
  h->iterator_valid_ = false;
  LoggedIcuErrorCode status;
  // f is applied first and g to its output, so the result length of f must equal the source length
  // of g; ICU reports a mismatch as an illegal argument. h has been cleared by now, so it must be
  // a different map from f and g.
  h->edits_.mergeAndAppend(f->edits_, g->edits_, status);
  if (status.get() == U_ILLEGAL_ARGUMENT_ERROR) {
    status.reset();
    return false;
  }
  return true;
}

std::string OffsetMap::DebugString() const {
  std::string out = "{Offsetmap icu::Edits:";
  LoggedIcuErrorCode status;
  icu::Edits::Iterator it = edits_.getFineIterator();
  while (it.next(status)) {
    // Kept, inserted, deleted and replaced lengths come out as in "{Offsetmap icu::Edits: =5 +2 -1
    // 3->4}".
    if (!it.hasChange()) {
      absl::StrAppendFormat(&out, " =%d", it.oldLength());
    } else if (it.oldLength() == 0) {
      absl::StrAppendFormat(&out, " +%d", it.newLength());
    } else if (it.newLength() == 0) {
      absl::StrAppendFormat(&out, " -%d", it.oldLength());
    } else {
      absl::StrAppendFormat(&out, " %d->%d", it.oldLength(), it.newLength());
    }
  }
  out += "}";
  return out;
}
