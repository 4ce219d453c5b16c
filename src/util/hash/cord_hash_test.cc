#include "util/hash/cord_hash.h"

#include <algorithm>
#include <string>
#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "util/hash/hasher.h"

namespace {

std::string Text(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
  }
  return text;
}

// A cord of `text` made of separate chunks of at most `piece` bytes, each
// referencing `text` in place, so that the cord cannot be read as one flat
// buffer.
absl::Cord Chunked(absl::string_view text, size_t piece) {
  absl::Cord cord;
  for (size_t at = 0; at < text.size(); at += piece) {
    cord.Append(absl::MakeCordFromExternal(text.substr(at, piece), [] {}));
  }
  return cord;
}

uint32_t StringHash32(const std::string& text) {
  return std::min<uint32_t>(
      VISTRELx_Hash32StringWithSeed(text.data(), text.size(), 314159265),
      0xFFFFFFFE);
}

TEST(CordHashTest, FlatAndChunkedCordsHashAsTheirBytes) {
  for (size_t length : {0, 1, 11, 12, 13, 16, 24, 25, 100, 700, 5000}) {
    const std::string text = Text(length);
    const uint64_t want_fingerprint =
        FingerprintReferenceImplementation(text.data(), text.size());
    const uint32_t want_hash = StringHash32(text);

    absl::Cord flat(text);
    flat.Flatten();
    ASSERT_TRUE(flat.TryFlat().has_value());
    EXPECT_EQ(VISTRELx_CordFingerprint(flat), want_fingerprint) << length;
    EXPECT_EQ(VISTRELx_CordHash32(flat), want_hash) << length;

    // Pieces that split the hash's 12-byte blocks in every way.
    for (size_t piece : {1, 5, 12, 17, 24, 256}) {
      if (piece >= length) continue;
      const absl::Cord chunked = Chunked(text, piece);
      ASSERT_EQ(std::string(chunked), text);
      ASSERT_FALSE(chunked.TryFlat().has_value()) << length << "/" << piece;
      EXPECT_EQ(VISTRELx_CordFingerprint(chunked), want_fingerprint)
          << length << "/" << piece;
      EXPECT_EQ(VISTRELx_CordHash32(chunked), want_hash)
          << length << "/" << piece;
    }
  }
}

TEST(CordHashTest, SubcordsHashAsTheirOwnBytes) {
  const std::string text = Text(3000);
  const absl::Cord whole = Chunked(text, 100);
  for (auto [offset, length] : {std::pair<size_t, size_t>{0, 3000},
                                {50, 100},
                                {99, 2},
                                {150, 2000},
                                {2999, 1}}) {
    const absl::Cord sub = whole.Subcord(offset, length);
    const std::string bytes = text.substr(offset, length);
    EXPECT_EQ(VISTRELx_CordFingerprint(sub),
              FingerprintReferenceImplementation(bytes.data(), bytes.size()))
        << offset << "+" << length;
    EXPECT_EQ(VISTRELx_CordHash32(sub), StringHash32(bytes))
        << offset << "+" << length;
  }
}

TEST(CordHashTest, EmptyCordGivesTheSeedValues) {
  // Both halves of an empty input are their seeds; the 32-bit hash is the
  // seed itself.
  EXPECT_EQ(VISTRELx_CordFingerprint(absl::Cord()), (uint64_t{0xABC} << 32) | 0xDEF);
  EXPECT_EQ(VISTRELx_CordHash32(absl::Cord()), 314159265u);
}

}  // namespace
