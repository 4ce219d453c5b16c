/*
 * Exercises the reader and the cord sink on cords with known chunk boundaries. Content checks
 * alone cannot tell sharing from copying, so the tests also compare chunk addresses, count the
 * calls a recording sink receives and watch when release callbacks run.
 */
#include "strings/cord_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "gtest/gtest.h"
#include "strings/cord_byte_sink.h"

namespace {

// Whether `part` lies inside one of `cord`'s chunks (so it was shared, not
// copied).
bool SharesMemoryWith(absl::string_view part, const absl::Cord& cord) {
  for (absl::string_view chunk : cord.Chunks()) {
    // The whole part must fit inside one chunk; a piece that spans two chunks does not count as
    // shared.
    if (part.data() >= chunk.data() && part.data() + part.size() <= chunk.data() + chunk.size()) {
      return true;
    }
  }
  return false;
}

// Chunks of 1000 bytes lie well above the 512-byte threshold, and the letters show on which side
// of the edge a byte came from.
absl::Cord TwoBigChunks() {
  return absl::MakeFragmentedCord(
      std::vector<std::string>{std::string(1000, 'x'), std::string(1000, 'y')});
}

// Records how it was fed; releases what it was handed when destroyed.
class RecordingSink : public VISTRELx_strings::ByteSink {
 public:
  // Release waits until destruction, so the recorded views stay readable while a test inspects
  // them.
  ~RecordingSink() override {
    for (const auto& [arg, release] : pending_) release(arg);
  }
  void Append(const char* data, size_t n) override {
    text.append(data, n);
    ++copies;
  }
  void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) override {
    text.append(data.data(), data.size());
    external.push_back(data);
    pending_.emplace_back(arg, release);
  }
  size_t MinAppendExternalMemoryLength() const override { return 512; }

  std::string text;
  int copies = 0;
  std::vector<absl::string_view> external;

 private:
  std::vector<std::pair<void*, void (*)(void*)>> pending_;
};

TEST(CordReaderTest, ReadsAcrossChunkEdges) {
  const absl::Cord cord = absl::MakeFragmentedCord(std::vector<std::string>{"ab", "cdef"});
  VISTRELx_CordReader reader(cord);
  EXPECT_EQ(reader.Available(), 6u);
  uint32_t value = 0;
  // Takes "ab" from the first chunk and "cd" from the second, leaving "ef".
  ASSERT_TRUE(reader.Read32(&value));
  EXPECT_EQ(std::memcmp(&value, "abcd", 4), 0);
  EXPECT_EQ(reader.Peek(), "ef");
  EXPECT_EQ(reader.Available(), 2u);
  // Two bytes remain, so the read fails, and the unchanged count shows that nothing was consumed.
  EXPECT_FALSE(reader.Read32(&value));
  EXPECT_EQ(reader.Available(), 2u);
  uint64_t wide = 0;
  EXPECT_FALSE(reader.Read64(&wide));
  absl::string_view fragment;
  EXPECT_TRUE(reader.ReadFragment(&fragment));
  EXPECT_EQ(fragment, "ef");
  EXPECT_FALSE(reader.ReadFragment(&fragment));
}

TEST(CordReaderTest, Read64AndSkipPastTheEnd) {
  const absl::Cord cord = absl::MakeFragmentedCord(std::vector<std::string>{"0123", "4567", "89"});
  VISTRELx_CordReader reader(cord);
  uint64_t wide = 0;
  ASSERT_TRUE(reader.Read64(&wide));
  EXPECT_EQ(std::memcmp(&wide, "01234567", 8), 0);
  // Only "89" is left, so the skip is clipped to 2 bytes.
  reader.Skip(100);
  EXPECT_EQ(reader.Available(), 0u);
  EXPECT_TRUE(reader.Peek().empty());

  const absl::Cord empty;
  VISTRELx_CordReader empty_reader(empty);
  EXPECT_TRUE(empty_reader.Peek().empty());
  empty_reader.Skip(3);
  // Reading from an empty cord is an overrun too; it yields an empty cord.
  EXPECT_EQ(empty_reader.ReadCord(4), absl::Cord());
}

TEST(CordReaderTest, ReadCordCopiesSmallAndSharesLarge) {
  const absl::Cord cord = TwoBigChunks();
  VISTRELx_CordReader reader(cord);
  reader.Skip(10);
  // 15 bytes is the largest size that ReadCord copies into an inline cord.
  const absl::Cord small = reader.ReadCord(15);
  EXPECT_EQ(small, std::string(15, 'x'));
  EXPECT_FALSE(SharesMemoryWith(*small.TryFlat(), cord));
  // Abseil itself copies sub-ranges shorter than its sharing threshold.
  EXPECT_EQ(reader.ReadCord(16), std::string(16, 'x'));
  const absl::Cord large = reader.ReadCord(600);
  EXPECT_EQ(large, std::string(600, 'x'));
  ASSERT_TRUE(large.TryFlat().has_value());
  EXPECT_TRUE(SharesMemoryWith(*large.TryFlat(), cord));
  // By now 10 + 15 + 16 + 600 = 641 bytes are consumed, so 359 'x' remain before the edge and the
  // other 641 bytes are 'y'.
  const absl::Cord spanning = reader.ReadCord(1000);
  EXPECT_EQ(spanning, std::string(359, 'x') + std::string(641, 'y'));
  EXPECT_EQ(reader.Available(), 359u);
  EXPECT_EQ(reader.ReadCord(5000).size(), 359u);  // Overrun: logged, clipped.
  EXPECT_EQ(reader.Available(), 0u);

  VISTRELx_CordReader whole(cord);
  // Asking for the full size at the start takes the shortcut that returns the cord itself.
  EXPECT_EQ(whole.ReadCord(cord.size()), cord);
  EXPECT_EQ(whole.Available(), 0u);
}

TEST(CordReaderTest, CopyToCordSinkSharesLargeRanges) {
  const absl::Cord cord = TwoBigChunks();
  absl::Cord out;
  VISTRELx_CordByteSink sink(&out);
  EXPECT_EQ(sink.GetTypeId(), VISTRELx_CordByteSink::TypeId());
  VISTRELx_CordReader reader(cord);
  // 100 bytes fall below the threshold and are copied; the next 1000 are appended as a shared
  // sub-cord. The output should therefore hold chunks of both kinds.
  reader.CopyTo(&sink, 100);
  reader.CopyTo(&sink, 1000);
  EXPECT_EQ(out, std::string(1000, 'x') + std::string(100, 'y'));
  bool shared = false;
  bool copied = false;
  for (absl::string_view chunk : out.Chunks()) {
    (SharesMemoryWith(chunk, cord) ? shared : copied) = true;
  }
  EXPECT_TRUE(shared);
  EXPECT_TRUE(copied);
  reader.CopyTo(&sink, 5000);  // Overrun: logged, the rest is copied.
  EXPECT_EQ(out.size(), 2000u);
}

TEST(CordReaderTest, CopyToOtherSinksHandsOverLargePieces) {
  absl::Cord cord = TwoBigChunks();
  // The expected text is copied out first because the cord is cleared before the comparison.
  std::string expected(cord);
  {
    RecordingSink sink;
    {
      VISTRELx_CordReader reader(cord);
      // Starting at 600 leaves 400 'x' in the first chunk, too few to hand over, and then 800 'y'
      // in the second.
      reader.Skip(600);
      reader.CopyTo(&sink, 1200);
    }
    cord.Clear();  // The sink's pieces keep their chunks alive.
    EXPECT_EQ(sink.text, expected.substr(600, 1200));
    ASSERT_EQ(sink.external.size(), 1u);  // 800 bytes of 'y'; the 400 'x' are copied.
    EXPECT_EQ(sink.external[0], std::string(800, 'y'));
    EXPECT_EQ(sink.copies, 1);
  }
}

TEST(CordByteSinkTest, AppendsCopiesAndExternalMemory) {
  absl::Cord out("head:");
  int released = 0;
  {
    VISTRELx_CordByteSink sink(&out);
    sink.Append("abc", 3);
    // Static because the cord still refers to these bytes after the inner block ends.
    static const std::string kBig(600, 'z');
    sink.AppendExternalMemory(kBig, &released, [](void* p) { ++*static_cast<int*>(p); });
    EXPECT_EQ(sink.MinAppendExternalMemoryLength(), 512u);
  }
  EXPECT_EQ(out.size(), 5u + 3u + 600u);
  // Destroying the sink releases nothing, since the cord holds the reference; clearing the cord
  // does, exactly once.
  EXPECT_EQ(released, 0);
  out.Clear();
  EXPECT_EQ(released, 1);
}

}  // namespace
