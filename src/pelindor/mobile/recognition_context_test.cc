/*
 * Pins the default options, the format mask test, the Luminance constructor and the event and
 * latency helpers. The tracing tests each build a Context around a tracer, send through LogEvent
 * or ScopedLatencyLogger, and then look at what arrived. LogEvent sends only when the tracer's
 * enabled() is true, as KeepingTracer's is; CountingTracer and the default tracer answer false.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;

// Keeps what it is given, for checking what the stages send.
class KeepingTracer : public NullTracer {
 public:
  void LogLatency(std::string name, absl::Duration duration) override {
    latencies_.push_back({std::move(name), duration});
  }
  absl::Span<const LatencyEntry> GetLatencyLogs() const override { return latencies_; }
  void LogEvent(std::string&& event) override { events_.push_back(std::move(event)); }
  absl::Span<const std::string> GetEvents() const override { return events_; }
  bool enabled() override { return true; }

 private:
  std::vector<LatencyEntry> latencies_;
  std::vector<std::string> events_;
};

TEST(RecognitionOptionsTest, Defaults) {
  const RecognitionOptions options;
  EXPECT_EQ(options.barcode_formats, 0);
  EXPECT_EQ(options.encodings_converter, nullptr);
  EXPECT_FALSE(options.output_unrecognized_barcodes);
  EXPECT_FALSE(options.use_qr_mobilenet_v3);
  EXPECT_TRUE(options.enable_qr_alignment_grid);
  EXPECT_TRUE(options.enable_use_keypoint_as_finder_pattern);
  EXPECT_FALSE(options.use_halide_affine_crop);
  EXPECT_FALSE(options.qr_filter_finder_patterns_on_angle);
  EXPECT_FALSE(options.qr_enable_fourth_corner_approximation);
  EXPECT_TRUE(options.multi_scale_decoding_options.skip_processing_if_barcode_found);
  EXPECT_EQ(options.multi_scale_decoding_options.minimum_detected_dimension, 40u);
  EXPECT_TRUE(options.multi_scale_decoding_options.extra_scales.empty());
  EXPECT_TRUE(options.multi_scale_detection_options.extra_scales.empty());
  const OnedRecognitionOptions& oned = options.oned_recognition_options;
  // One comparison covers eight fields in the order listed, so a changed default shows up by its
  // position; the third number, 3, is the UPC-E one.
  EXPECT_THAT((std::vector<int>{oned.ean13_upca_min_consistent_lines,
                                oned.ean8_min_consistent_lines, oned.upce_min_consistent_lines,
                                oned.code128_min_consistent_lines,
                                oned.code39_min_consistent_lines,
                                oned.code93_min_consistent_lines, oned.itf_min_consistent_lines,
                                oned.codabar_min_consistent_lines}),
              ElementsAre(1, 3, 3, 1, 2, 2, 3, 2));
  EXPECT_THAT((std::vector<int>{oned.code128_min_code_length, oned.code39_min_code_length,
                                oned.code93_min_code_length, oned.itf_min_code_length,
                                oned.codabar_min_code_length}),
              ElementsAre(2, 2, 2, 6, 6));
  EXPECT_FALSE(oned.code39_use_check_digit);
  EXPECT_FALSE(oned.code39_use_extended_mode);
}

TEST(RecognitionOptionsTest, HasBarcodeFormat) {
  RecognitionOptions options;
  // DOVRA_CODE is left out of the list because a mask of 0 resolves to ~DOVRA_CODE, which has
  // every other bit set.
  for (int format : {CODE_128, CODE_39, CODE_93, CODABAR, DATA_MATRIX, EAN_13, EAN_8, ITF,
                     QR_CODE, UPC_A, UPC_E, PDF417, AZTEC}) {
    EXPECT_TRUE(options.HasBarcodeFormat(format)) << format;
  }
  EXPECT_FALSE(options.HasBarcodeFormat(DOVRA_CODE));
  options.barcode_formats = EAN_13;
  EXPECT_TRUE(options.HasBarcodeFormat(EAN_13));
  // One shared bit is enough: the mask holds EAN_13 but not UPC_A, and the AND is still nonzero.
  EXPECT_TRUE(options.HasBarcodeFormat(EAN_13 | UPC_A));
  EXPECT_FALSE(options.HasBarcodeFormat(UPC_E));
  options.barcode_formats = DOVRA_CODE;
  EXPECT_TRUE(options.HasBarcodeFormat(DOVRA_CODE));
}

TEST(LuminanceTest, PackedRows) {
  const uint8_t pixels[6] = {};
  // With no stride argument the rows are taken as packed, so the stride equals the width of 3.
  const Luminance luminance(pixels, 3, 2);
  EXPECT_EQ(luminance.row_stride, 3);
}

TEST(LuminanceDeathTest, NullDataIsRefused) {
  // The statement runs in a child process, which must die with stderr matching the text; the test
  // process itself goes on.
  EXPECT_DEATH(Luminance(nullptr, 3, 2), "data != nullptr");
}

TEST(TracingTest, EventsAreNameColonValue) {
  Context context(std::make_unique<KeepingTracer>());
  LogEvent(context, "detection", 3ul);
  // A std::string is not arithmetic, so enable_if drops the template and the string overload joins
  // the parts instead.
  LogEvent(context, "decoded_with_transform", std::string("bbox"));
  // std::to_string prints a float with six decimals, hence 0.500000 for 0.5f.
  LogEvent(context, "scale", 0.5f);
  EXPECT_THAT(context.tracer->GetEvents(),
              ElementsAre("detection:3", "decoded_with_transform:bbox", "scale:0.500000"));
}

// A tracer that records nothing is sent no events, in either form.
TEST(TracingTest, DisabledTracerIsSentNoEvents) {
  class CountingTracer : public NullTracer {
   public:
    // Only LogEvent is overridden; enabled() stays NullTracer's false, and a helper that skipped
    // that check would raise the count.
    void LogEvent(std::string&&) override { ++events; }
    int events = 0;
  };
  auto tracer = std::make_unique<CountingTracer>();
  // Taken before the move, which empties `tracer`. The Context then owns the object, so this
  // pointer holds as long as `context` lives.
  CountingTracer* counting = tracer.get();
  Context context(std::move(tracer));
  LogEvent(context, "detection", 3u);
  LogEvent(context, "decoded_with_transform", std::string("bbox"));
  LogEvent(context, "scale", 0.5f);
  EXPECT_EQ(counting->events, 0);
}

TEST(TracingTest, ScopeLeftByExceptionStillRecordsOneLatency) {
  Context context(std::make_unique<KeepingTracer>());
  try {
    // Unwinding destroys `scope` before the handler is entered, so its destructor has logged by
    // the time the checks run.
    ScopedLatencyLogger scope("Scope", context);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(context.tracer->GetLatencyLogs().size(), 1u);
  EXPECT_EQ(context.tracer->GetLatencyLogs()[0].name, "Scope");
  EXPECT_GE(context.tracer->GetLatencyLogs()[0].duration, absl::ZeroDuration());
}

TEST(TracingTest, NullTracerKeepsNothing) {
  Context context;
  // LogEvent stops at the enabled() check, but the latency and the image below are handed to the
  // tracer, which drops them itself.
  LogEvent(context, "detection", 3u);
  { ScopedLatencyLogger scope("Scope", context); }
  context.tracer->LogDebugImage(DebugImage{"image", {1, 2}, 2, 1});
  EXPECT_TRUE(context.tracer->GetEvents().empty());
  EXPECT_TRUE(context.tracer->GetLatencyLogs().empty());
  EXPECT_TRUE(context.tracer->GetDebugImages().empty());
  EXPECT_FALSE(context.tracer->enabled());
}

}  // namespace
}  // namespace pelindor
