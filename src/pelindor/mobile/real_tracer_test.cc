/*
 * Drives RealTracer through the Context that owns it, first with direct and scoped calls, then
 * through RealDebugHelper, and reads the results back from the tracer's spans. The helper tests
 * hand-build small images whose padding or bit layout differs from the packed, one-byte-per-pixel
 * form expected in the record.
 */
#include "pelindor/mobile/real_tracer.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/debug_helper.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;

TEST(RealTracerTest, RecordsInOrderUntilCleared) {
  Context context(std::make_unique<RealTracer>());
  Tracer& tracer = *context.tracer;
  EXPECT_TRUE(tracer.enabled());
  LogEvent(context, "detection", 3ul);
  LogEvent(context, "decoded_with_transform", "bbox");
  { ScopedLatencyLogger scope("Crop_BBox", context); }
  tracer.LogDebugImage({"image", {1, 2}, 2, 1});
  EXPECT_THAT(tracer.GetEvents(), ElementsAre("detection:3", "decoded_with_transform:bbox"));
  ASSERT_EQ(tracer.GetLatencyLogs().size(), 1u);
  EXPECT_EQ(tracer.GetLatencyLogs()[0].name, "Crop_BBox");
  ASSERT_EQ(tracer.GetDebugImages().size(), 1u);
  EXPECT_EQ(tracer.GetDebugImages()[0].name, "image");

  tracer.Clear();
  EXPECT_TRUE(tracer.GetEvents().empty());
  EXPECT_TRUE(tracer.GetLatencyLogs().empty());
  EXPECT_TRUE(tracer.GetDebugImages().empty());
  LogEvent(context, "again", "1");
  EXPECT_THAT(tracer.GetEvents(), ElementsAre("again:1"));
}

TEST(RealDebugHelperTest, LuminanceImageIsPacked) {
  // Each row is 3 pixels and then five padding bytes of 9, 8 bytes in all. A copy that took the
  // width for the stride would let 9s in among the expected 1 to 6.
  const uint8_t pixels[16] = {1, 2, 3, 9, 9, 9, 9, 9, 4, 5, 6, 9, 9, 9, 9, 9};
  Luminance view;
  view.data = pixels;
  view.width = 3;
  view.height = 2;
  view.row_stride = 8;
  Context context(std::make_unique<RealTracer>());
  internal::RealDebugHelper helper;
  EXPECT_TRUE(helper.enabled());
  helper.LogLuminanceImage(context, "crop", view);
  ASSERT_EQ(context.tracer->GetDebugImages().size(), 1u);
  const DebugImage& image = context.tracer->GetDebugImages()[0];
  EXPECT_EQ(image.name, "crop");
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_THAT(image.pixels, ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST(RealDebugHelperTest, BwImageBlackIsZero) {
  BwImage bw(9, 1);
  // Nine pixels need a second byte: 0x80 in byte 0 is pixel 0, and 0x80 in byte 1 is pixel 8. Set
  // bits are black, so only the two ends come out as 0.
  bw.data()[0] = 0x80;
  bw.data()[1] = 0x80;
  Context context(std::make_unique<RealTracer>());
  internal::RealDebugHelper helper;
  helper.LogBwImage(context, "bw", bw);
  // The transposed view selected still renders the normal one.
  bw.set_rotated(true);
  helper.LogBwImage(context, "bw_rotated", bw);
  ASSERT_EQ(context.tracer->GetDebugImages().size(), 2u);
  for (const DebugImage& image : context.tracer->GetDebugImages()) {
    EXPECT_EQ(image.width, 9);
    EXPECT_EQ(image.height, 1);
    EXPECT_THAT(image.pixels, ElementsAre(0, 255, 255, 255, 255, 255, 255, 255, 0));
  }
}

}  // namespace
}  // namespace pelindor
