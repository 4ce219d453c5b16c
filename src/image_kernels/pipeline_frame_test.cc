/*
 * Checks the helpers that the pipelines share: choosing an instruction-set variant, reading buffer
 * dimensions, and unpacking an argument array. The variant tests swap the runtime's feature query
 * for one that answers from a fake processor and logs each question, so results don't depend on
 * the machine running them. That query is a plain function pointer without a context argument, so
 * it finds the current fixture's processor through a file-level pointer.
 */
#include "image_kernels/pipeline_frame.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace image_kernels {
namespace {

using ::testing::ElementsAre;

// A stand-in processor: which of the three feature sets it offers, and the
// queries it was asked, in order.
struct FakeProcessor {
  bool sse41 = false;
  bool avx = false;
  bool avx2 = false;
  std::vector<uint64_t> asked;
};

FakeProcessor* fake = nullptr;

int FakeCanUse(int count, const uint64_t* features) {
  EXPECT_EQ(count, 2);
  EXPECT_EQ(features[1], 0u);
  fake->asked.push_back(features[0]);
  switch (features[0]) {
    case 0xa0000010: return fake->sse41;
    case 0xa0000030: return fake->avx;
    case 0xa00002f0: return fake->avx2;
  }
  // Any other mask counts as unusable. It has been logged by then, so it would still break the
  // exact sequence the first test expects.
  return 0;
}

class ChooseVariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the callback is installed, because FakeCanUse dereferences this pointer without a
    // check.
    fake = &processor_;
    previous_ = halide_set_custom_can_use_target_features(&FakeCanUse);
  }
  void TearDown() override {
    // Undone in reverse order, so the callback is gone before the pointer it needs becomes null.
    halide_set_custom_can_use_target_features(previous_);
    fake = nullptr;
  }
  FakeProcessor processor_;
  halide_can_use_target_features_t previous_ = nullptr;
};

TEST_F(ChooseVariantTest, AsksAllThreeInOrderAndTheLastUsableWins) {
  const struct {
    bool sse41, avx, avx2;
    Variant expected;
  } cases[] = {
      {false, false, false, Variant::kBaseline},
      {true, false, false, Variant::kSse41},
      {true, true, false, Variant::kAvx},
      {true, true, true, Variant::kAvx2},
      {false, false, true, Variant::kAvx2},  // AVX2 even if AVX failed
      {false, true, false, Variant::kAvx},
  };
  for (const auto& c : cases) {
    // Assigning the whole struct also empties the log, so each row sees only its own queries.
    processor_ = {c.sse41, c.avx, c.avx2, {}};
    EXPECT_EQ(ChooseVariant(), c.expected);
    EXPECT_THAT(processor_.asked,
                ElementsAre(0xa0000010u, 0xa0000030u, 0xa00002f0u));
  }
}

TEST_F(ChooseVariantTest, DispatchChoosesOnceAndKeepsTheChoice) {
  using Entry = int (*)();
  // Each entry returns its own index, so the result tells which slot was picked: SSE4.1 and AVX
  // without AVX2 gives 1, the slot of kAvx.
  static constexpr Entry kEntries[4] = {[] { return 0; }, [] { return 1; },
                                        [] { return 2; }, [] { return 3; }};
  std::atomic<Entry> chosen{nullptr};
  processor_ = {true, true, false, {}};
  EXPECT_EQ(DispatchOnce(chosen, kEntries)(), 1);
  // The processor now offers AVX2 as well, yet the result must stay 1 and the new log empty,
  // because a filled `chosen` is used without asking again.
  processor_ = {true, true, true, {}};
  EXPECT_EQ(DispatchOnce(chosen, kEntries)(), 1);
  EXPECT_TRUE(processor_.asked.empty());
}

TEST(VariantInfoTest, TargetsSuffixesAndMasks) {
  EXPECT_STREQ(InfoOf(Variant::kAvx2).target,
               "x86-64-osx-avx-avx2-c_plus_plus_name_mangling-f16c-fma-"
               "no_runtime-sse41");
  EXPECT_STREQ(InfoOf(Variant::kAvx2).output_suffix, "");
  EXPECT_STREQ(InfoOf(Variant::kAvx).output_suffix, "$1");
  EXPECT_STREQ(InfoOf(Variant::kSse41).output_suffix, "$2");
  EXPECT_STREQ(InfoOf(Variant::kBaseline).target,
               "x86-64-osx-c_plus_plus_name_mangling-no_runtime");
  EXPECT_STREQ(InfoOf(Variant::kBaseline).output_suffix, "$3");
  EXPECT_EQ(InfoOf(Variant::kAvx).feature_mask, 0xa0000030u);
}

TEST(FrameReadsTest, MissingDimensionsReadAsZero) {
  // The fields are min, extent, stride and flags. Dimensions 1 and 2 lie past this single entry.
  halide_dimension_t dims[1] = {{4, 5, 6, 0}};
  halide_buffer_t buffer = {};
  buffer.dimensions = 1;
  buffer.dim = dims;
  EXPECT_EQ(MinOf(&buffer, 0), 4);
  EXPECT_EQ(ExtentOf(&buffer, 1), 0);
  EXPECT_EQ(StrideOf(&buffer, 2), 0);
  // The count now claims three dimensions without an array, so checking the index alone would
  // dereference null.
  buffer.dim = nullptr;
  buffer.dimensions = 3;
  EXPECT_EQ(ExtentOf(&buffer, 0), 0);
}

// What the last call of RecordArguments received.
struct Received {
  halide_buffer_t* buffer;
  bool flag;
  int number;
  float scale;
};
Received received;

int RecordArguments(halide_buffer_t* buffer, bool flag, int number,
                    float scale) {
  received = {buffer, flag, number, scale};
  return 7;
}

TEST(CallWithArgvTest, ReadsEachSlotAsItsParameterType) {
  halide_buffer_t buffer = {};
  int32_t number = -90;
  float scale = 0.25f;
  // A flag is one byte of which only bit 0 counts.
  const struct {
    // 0xfe has every bit set except bit 0 and must read as false, where a plain nonzero test would
    // say true.
    uint8_t byte;
    bool flag;
  } flags[] = {{0, false}, {1, true}, {2, false}, {3, true}, {0xfe, false}};
  for (const auto& c : flags) {
    uint8_t byte = c.byte;
    void* args[] = {&buffer, &byte, &number, &scale};
    // Cleared so that values left by the previous row can't make this one pass.
    received = {};
    EXPECT_EQ(CallWithArgv(RecordArguments, args), 7);
    EXPECT_EQ(received.buffer, &buffer);
    EXPECT_EQ(received.flag, c.flag) << int{c.byte};
    EXPECT_EQ(received.number, -90);
    EXPECT_EQ(received.scale, 0.25f);
  }
}

}  // namespace
}  // namespace image_kernels
