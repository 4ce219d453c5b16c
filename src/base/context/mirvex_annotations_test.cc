#include "base/context/mirvex_annotations.h"

#include <string>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base::mirvex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(MirvexPackingTest, Identifiers) {
  EXPECT_EQ(PackRpcidTo16(0x123456789ABCDEF0u), 0xDEF0);
  EXPECT_EQ(PackRpcidTo16(7), 7);
}

TEST(MirvexPackingTest, Sizes) {
  struct Case {
    uint32_t size;
    uint16_t packed;
    uint32_t unpacked;
  };
  const Case cases[] = {
      {0, 0, 0},
      {24575, 24575, 24575},
      {24576, 0x7400, 24576},
      {1000000, 0x9F40, 983104},
      {0xFFFFFFFFu, 0xFFFF, 0xF00000FFu},
      {0x80000000u, 0xF800, 0x80000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackSizeTo16(c.size), c.packed) << c.size;
    EXPECT_EQ(UnPackSizeFrom16(c.packed), c.unpacked) << c.size;
  }
}

TEST(MirvexPackingTest, LargeSizesNeverPackBelowTheLargeRange) {
  for (uint64_t size = 0x6000; size <= 0xFFFFFFFFu; size = size * 3 / 2 + 1) {
    const uint16_t packed = PackSizeTo16(static_cast<uint32_t>(size));
    EXPECT_GE(packed, 0x7000) << size;
    const uint32_t unpacked = UnPackSizeFrom16(packed);
    EXPECT_LE(unpacked, size);
    EXPECT_EQ(PackSizeTo16(unpacked), packed) << size;
  }
}

TEST(MirvexPackingTest, EverySixteenBitValueUnpacks) {
  for (uint32_t packed = 0; packed <= 0xFFFF; ++packed) {
    const uint32_t size = UnPackSizeFrom16(packed);
    if (packed < 0x6000) {
      ASSERT_EQ(size, packed);
      continue;
    }
    // Four top bits at the position the value names, and eight low bits.
    const uint64_t top = ((packed >> 8) & 7) | 8;
    ASSERT_EQ(size, (top << ((packed >> 11) - 3)) | (packed & 0xFF)) << packed;
    // Every value that stands for a large size packs back to itself.
    if (size >= 0x6000) { ASSERT_EQ(PackSizeTo16(size), packed) << packed; }
  }
}

TEST(MirvexPackingTest, WiderArgumentsUnpackAsTheirLowSixteenBits) {
  // Bits above the sixteen that PackSizeTo16 fills shift nothing out of
  // range: a packed large size reads the same with any of them set.
  for (uint32_t packed = 0x7000; packed <= 0xFFFF; packed += 97) {
    for (uint32_t high : {0x10000u, 0x20000u, 0xFFFF0000u}) {
      ASSERT_EQ(UnPackSizeFrom16(packed | high), UnPackSizeFrom16(packed))
          << std::hex << (packed | high);
    }
  }
}

std::string PackCapturing(absl::string_view name, uint16_t* hash) {
  ::testing::internal::CaptureStderr();
  *hash = PackNameTo16(name);
  return ::testing::internal::GetCapturedStderr();
}

TEST(MirvexPackingTest, NamesArePrintedOncePerHash) {
  absl::SetFlag(&FLAGS_rpc_add_mirvex_clear_once, true);
  uint16_t hash;
  std::string out = PackCapturing("abc", &hash);
  EXPECT_EQ(hash, 34850);
  EXPECT_THAT(out, HasSubstr("PackNameTo16=clear once\n"));
  EXPECT_THAT(out, HasSubstr("PackNameTo16 34850;abc\n"));
  EXPECT_FALSE(absl::GetFlag(FLAGS_rpc_add_mirvex_clear_once));

  out = PackCapturing("abc", &hash);
  EXPECT_EQ(out, "");

  // "ab" followed by the byte that cancels "c" collides with nothing printed
  // yet; a name built to the same hash as "abc" is not printed.
  const uint16_t empty_hash = PackNameTo16("");
  EXPECT_EQ(empty_hash, 0);
  std::string colliding = "abc";
  colliding.insert(0, 1, '\0');  // a leading zero byte leaves the hash as it is
  out = PackCapturing(colliding, &hash);
  EXPECT_EQ(hash, 34850);
  EXPECT_EQ(out, "");
}

TEST(MirvexPackingTest, SetOnceSilencesEveryName) {
  absl::SetFlag(&FLAGS_rpc_add_mirvex_clear_once, true);
  uint16_t hash;
  (void)PackCapturing("first", &hash);
  absl::SetFlag(&FLAGS_rpc_add_mirvex_set_once, true);
  std::string out = PackCapturing("never printed", &hash);
  EXPECT_THAT(out, HasSubstr("PackNameTo16=set once\n"));
  EXPECT_THAT(out, Not(HasSubstr("never printed")));
  EXPECT_FALSE(absl::GetFlag(FLAGS_rpc_add_mirvex_set_once));
  EXPECT_EQ(PackCapturing("another", &hash), "");
}

TEST(MirvexPackingTest, AnnotationsFlagIsCopied) {
  EXPECT_FALSE(internal::rpc_add_mirvex_annotations.load());
  absl::SetFlag(&FLAGS_rpc_add_mirvex_annotations, true);
  EXPECT_TRUE(internal::rpc_add_mirvex_annotations.load());
  absl::SetFlag(&FLAGS_rpc_add_mirvex_annotations, false);
  EXPECT_FALSE(internal::rpc_add_mirvex_annotations.load());
}

}  // namespace
}  // namespace base::mirvex
