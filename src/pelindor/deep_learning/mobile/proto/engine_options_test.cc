#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.pb.h"
#include "pelindor/deep_learning/mobile/proto/oned_decoder_client_options.pb.h"
#include "pelindor/deep_learning/mobile/proto/pelindor_v3_options.pb.h"

namespace pelindor::deep_learning {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

std::string FloatBytes(float value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);  // little-endian hosts only
  return bytes;
}

TEST(EngineOptionsTest, DetectorDefaults) {
  const BarcodeDetectorClientOptions options;
  EXPECT_EQ(options.SerializeAsString(), "");
  EXPECT_EQ(options.max_detections(), 10u);
  EXPECT_EQ(options.score_threshold(), 0.5f);
  EXPECT_EQ(options.nms_overlap_threshold(), 0.05f);
  uint32_t bits;
  const float threshold = options.nms_overlap_threshold();
  std::memcpy(&bits, &threshold, 4);
  EXPECT_EQ(bits, 0x3D4CCCCDu);
  EXPECT_EQ(options.num_threads(), 1);
  EXPECT_EQ(options.input_size(), 320);
  EXPECT_EQ(options.num_keypoints(), 4);
  EXPECT_EQ(options.num_classes(), 2);
  EXPECT_FALSE(options.has_anchor_layers());
}

TEST(EngineOptionsTest, DetectorWireForm) {
  BarcodeDetectorClientOptions options;
  options.set_max_detections(10);
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x18, 0x0A}));
  options.Clear();
  options.set_num_threads(-1);
  EXPECT_EQ(options.SerializeAsString(),
            Bytes({0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
}

TEST(EngineOptionsTest, AnchorLayerRepeatedFloats) {
  AnchorLayer layer;
  layer.add_anchor_height(1.5f);
  layer.add_anchor_height(2.5f);
  layer.add_anchor_width(3.5f);
  EXPECT_EQ(layer.SerializeAsString(), "\x0D" + FloatBytes(1.5f) + "\x0D" + FloatBytes(2.5f) +
                                           "\x15" + FloatBytes(3.5f));
  AnchorLayer packed;
  ASSERT_TRUE(packed.ParseFromString("\x0A\x08" + FloatBytes(1.5f) + FloatBytes(2.5f)));
  ASSERT_EQ(packed.anchor_height_size(), 2);
  EXPECT_EQ(packed.anchor_height(1), 2.5f);
}

TEST(EngineOptionsTest, UnknownFieldsSurvive) {
  // Field 7 is not used; it is kept verbatim.
  const std::string wire = Bytes({0x38, 0x05, 0x18, 0x03});
  BarcodeDetectorClientOptions options;
  ASSERT_TRUE(options.ParseFromString(wire));
  EXPECT_EQ(options.max_detections(), 3u);
  EXPECT_NE(options.SerializeAsString().find(Bytes({0x38, 0x05})), std::string::npos);
}

TEST(EngineOptionsTest, ComputeSettingsPresence) {
  BarcodeDetectorClientOptions options;
  EXPECT_FALSE(options.has_compute_settings());
  options.mutable_compute_settings()->CopyFrom(acceleration::Acceleration());
  EXPECT_TRUE(options.has_compute_settings());
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x4A, 0x00}));
  options.clear_compute_settings();
  EXPECT_FALSE(options.has_compute_settings());
}

TEST(EngineOptionsTest, CopiedModelBufferIsOwned) {
  std::string model = "model bytes";
  BarcodeDetectorClientOptions options;
  options.set_model_buffer(model);
  BarcodeDetectorClientOptions copy(options);
  options.Clear();
  EXPECT_EQ(copy.model_buffer(), "model bytes");
  EXPECT_EQ(model, "model bytes");
  EXPECT_TRUE(copy.has_model_buffer());
}

TEST(EngineOptionsTest, OnedDefaultsAndPresence) {
  OnedDecoderClientOptions options;
  EXPECT_EQ(options.ean_token_threshold(), 0.25f);
  EXPECT_EQ(options.code128_token_threshold(), 0.25f);
  EXPECT_EQ(options.other_token_threshold(), 0.5f);
  uint32_t bits;
  const float stop = options.stop_token_threshold();
  std::memcpy(&bits, &stop, 4);
  EXPECT_EQ(bits, 0x3F59999Au);
  EXPECT_EQ(options.reserved_count(), 1);
  options.set_feature_extractor_model_file("");
  EXPECT_TRUE(options.has_feature_extractor_model_file());  // present though empty
}

TEST(EngineOptionsTest, EngineOptionsUseDefaultInstances) {
  PelindorV3Options options;
  EXPECT_FALSE(options.has_detector_options());
  EXPECT_FALSE(options.detector_options().has_model_buffer());
  EXPECT_FALSE(options.detector_options().has_model_file());
  options.mutable_detector_options()->set_input_size(256);
  PelindorV3Options merged;
  merged.MergeFrom(options);
  EXPECT_EQ(merged.detector_options().input_size(), 256);
  merged.clear_detector_options();
  EXPECT_FALSE(merged.has_detector_options());
}

}  // namespace
}  // namespace pelindor::deep_learning
