// OffsetMap records how a rewritten text (the result) relates to the text
// it was made from (the source), as a sequence of unchanged spans and
// replacements, and maps positions between the two.
//
// Stored form: "OffEdits1", a varint32 record count, then one record per
// span: an unchanged span of 1..190 bytes is one byte; a longer one is 0xBF
// and a varint32 length; a replacement of `old` bytes by `new` bytes is the
// tag 0xC0 + 8 * min(old, 7) + min(new, 7), followed by a varint32 `old`
// when old >= 7 and a varint32 `new` when new >= 7.
#ifndef UTIL_UTF8_INTERNAL_OFFSETMAP_H_
#define UTIL_UTF8_INTERNAL_OFFSETMAP_H_

#include <string>

#include "absl/strings/string_view.h"
#include "unicode/edits.h"

class OffsetMap {
 public:
  OffsetMap();
  // Builds the map from its stored form, which must begin with "OffEdits1"
  // (the process ends otherwise). A stored form that Parse rejects yields
  // an empty map.
  explicit OffsetMap(absl::string_view serialized);

  OffsetMap(const OffsetMap&) = delete;
  OffsetMap& operator=(const OffsetMap&) = delete;

  // Reads a stored form that may come from anywhere. Returns false, and
  // leaves the map empty, when the text does not begin with "OffEdits1", a
  // record runs past the end, a varint is malformed or above INT32_MAX,
  // bytes follow the last announced record, or either text's total length
  // would exceed INT32_MAX.
  bool Parse(absl::string_view serialized);

  std::string Serialize() const;

  // Records spans as a rewrite produces them.
  void AddUnchanged(int length);
  void AddReplace(int old_length, int new_length);

  // Appends every span of `other` in order.
  void AppendAll(const OffsetMap& other);

  // Source position of a result position, and the reverse.
  int MapBack(int result_index);
  int MapForward(int source_index);
  // The same, moved back to the start of the character that contains the
  // mapped position in `source` (MapBackAligned) or `result`
  // (MapForwardAligned).
  int MapBackAligned(int result_index, absl::string_view source,
                     absl::string_view result);
  int MapForwardAligned(int source_index, absl::string_view source,
                        absl::string_view result);

  // Makes `h` the map of applying `f` and then `g`. Returns false when the
  // result length of `f` differs from the source length of `g`.
  static bool ComposeOffsetMap(OffsetMap* g, OffsetMap* f, OffsetMap* h);

  std::string DebugString() const;

 private:
  icu::Edits::Iterator& Iterator();

  icu::Edits edits_;
  icu::Edits::Iterator iterator_;
  bool iterator_valid_ = false;
};

#endif  // UTIL_UTF8_INTERNAL_OFFSETMAP_H_
