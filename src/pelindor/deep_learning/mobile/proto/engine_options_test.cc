/*
 * Pins down what callers of the option messages can observe: defaults, exact wire bytes, field
 * presence, unknown fields, and who owns the model bytes. Wire expectations are written as raw tag
 * and value bytes, so a mistake shared by parser and serialiser still shows. Ownership is checked
 * by comparing data pointers, since equal contents would not tell a view from a copy. Messages are
 * built both on the heap and on an arena, because a swap between the two has to copy.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "google/protobuf/arena.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"
#include "pelindor/deep_learning/mobile/proto/oned_decoder_client_options.pb.h"
#include "pelindor/deep_learning/mobile/proto/pelindor_v3_options.h"

namespace pelindor::deep_learning {
namespace {

// Takes ints so that values such as 0xFF can be listed without a narrowing error, and appends them
// one at a time so that a 0x00 does not end the string as it would in a literal.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Gives the four bytes of a protobuf float, which is little-endian on the wire; copying the
// float's memory matches that only where the host has the same byte order.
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
  // Ten is the default, yet setting it marks the field present, so it is written: 0x18 is field 3
  // as a varint (3 << 3 | 0) and 0x0A is 10.
  options.set_max_detections(10);
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x18, 0x0A}));
  options.Clear();
  // A negative int32 is sign-extended to 64 bits before varint encoding: nine 0xFF bytes carry 63
  // bits and 0x01 the last, after tag 0x40 for field 8.
  options.set_num_threads(-1);
  EXPECT_EQ(options.SerializeAsString(),
            Bytes({0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
}

TEST(EngineOptionsTest, AnchorLayerRepeatedFloats) {
  AnchorLayer layer;
  layer.add_anchor_height(1.5f);
  layer.add_anchor_height(2.5f);
  layer.add_anchor_width(3.5f);
  // Unpacked form, one tag per element: 0x0D is field 1 and 0x15 is field 2, both with the 32-bit
  // wire type 5.
  EXPECT_EQ(layer.SerializeAsString(), "\x0D" + FloatBytes(1.5f) + "\x0D" + FloatBytes(2.5f) +
                                           "\x15" + FloatBytes(3.5f));
  AnchorLayer packed;
  // A parser must also accept the packed form: 0x0A is field 1 as length-delimited, and its length
  // of 8 holds two floats.
  ASSERT_TRUE(packed.ParseFromString("\x0A\x08" + FloatBytes(1.5f) + FloatBytes(2.5f)));
  ASSERT_EQ(packed.anchor_height_size(), 2);
  EXPECT_EQ(packed.anchor_height(1), 2.5f);
}

TEST(EngineOptionsTest, UnknownFieldsSurvive) {
  // Field 7 is not used; it is kept verbatim.
  const std::string wire = Bytes({0x38, 0x05, 0x18, 0x03});
  // 0x38 0x05 is field 7 with value 5, and 0x18 0x03 is max_detections 3; reading the known field
  // shows that parsing went on past the unknown one.
  BarcodeDetectorClientOptions options;
  ASSERT_TRUE(options.ParseFromString(wire));
  EXPECT_EQ(options.max_detections(), 3u);
  EXPECT_NE(options.SerializeAsString().find(Bytes({0x38, 0x05})), std::string::npos);
}

TEST(EngineOptionsTest, ComputeSettingsPresence) {
  BarcodeDetectorClientOptions options;
  EXPECT_FALSE(options.has_compute_settings());
  // Copying an empty message changes no value, so the presence seen next comes from the mutable
  // accessor alone. It costs two bytes: tag 0x4A (field 9, length-delimited) and length 0.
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
  EXPECT_NE(options.model_buffer().data(), model.data());
  BarcodeDetectorClientOptions copy(options);
  options.Clear();
  EXPECT_EQ(copy.model_buffer(), "model bytes");
  EXPECT_EQ(model, "model bytes");
  EXPECT_TRUE(copy.has_model_buffer());
}

TEST(EngineOptionsTest, ModelBufferViewIsReferencedUntilCopied) {
  // Longer than any string kept inside the string object itself.
  const std::string model(1000, 'm');
  BarcodeDetectorClientOptions options;
  options.set_model_buffer_view(model);
  EXPECT_TRUE(options.has_model_buffer());
  EXPECT_TRUE(options.model_buffer_is_view());
  EXPECT_EQ(options.model_buffer().data(), model.data());
  // On the wire the view is an ordinary bytes field.
  const std::string wire = options.SerializeAsString();
  // Tag 0x12 is field 2, length-delimited; the length 1000 is 7 * 128 + 104, giving 0xE8 (104 with
  // the continuation bit) and then 0x07.
  EXPECT_EQ(wire, Bytes({0x12, 0xE8, 0x07}) + model);

  // Copies and merges own their bytes; the source still aliases the
  // caller's memory, and clearing it leaves that memory alone.
  BarcodeDetectorClientOptions copy(options);
  BarcodeDetectorClientOptions merged;
  merged.MergeFrom(options);
  for (const BarcodeDetectorClientOptions* owner : {&copy, &merged}) {
    EXPECT_FALSE(owner->model_buffer_is_view());
    EXPECT_NE(owner->model_buffer().data(), model.data());
    EXPECT_EQ(owner->model_buffer(), model);
  }
  EXPECT_EQ(options.model_buffer().data(), model.data());
  options.Clear();
  EXPECT_FALSE(options.has_model_buffer());
  EXPECT_EQ(model, std::string(1000, 'm'));
  EXPECT_EQ(copy.model_buffer(), model);

  // Parsing owns the bytes.
  BarcodeDetectorClientOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_FALSE(parsed.model_buffer_is_view());
  EXPECT_EQ(parsed.model_buffer(), model);
}

TEST(EngineOptionsTest, SwapMovesViewsAndOwnedBuffers) {
  const std::string model(1000, 'v');
  // A short string may sit inside the string object, so swapping moves its bytes to another
  // address and a view onto them must be pointed again; 600 bytes live on the heap, where a swap
  // can just exchange pointers.
  for (const std::string& owned_bytes : {std::string("short"), std::string(600, 'o')}) {
    SCOPED_TRACE(owned_bytes.size());
    BarcodeDetectorClientOptions viewing;
    viewing.set_model_buffer_view(model);
    viewing.set_input_size(256);
    BarcodeDetectorClientOptions owning;
    owning.set_model_buffer(owned_bytes);
    viewing.Swap(&owning);
    EXPECT_EQ(owning.model_buffer().data(), model.data());
    EXPECT_EQ(owning.input_size(), 256);
    EXPECT_FALSE(viewing.model_buffer_is_view());
    EXPECT_EQ(viewing.model_buffer(), owned_bytes);
    // The other side never set input_size, so the presence bit has to cross over too.
    EXPECT_FALSE(viewing.has_input_size());
    // A move is a swap with an empty message.
    BarcodeDetectorClientOptions moved(std::move(owning));
    EXPECT_EQ(moved.model_buffer().data(), model.data());
    BarcodeDetectorClientOptions moved_owner(std::move(viewing));
    EXPECT_EQ(moved_owner.model_buffer(), owned_bytes);
    EXPECT_FALSE(moved_owner.model_buffer_is_view());
  }
  // An empty view swapped away leaves nothing of earlier owned bytes.
  BarcodeDetectorClientOptions empty_view;
  empty_view.set_model_buffer(std::string(600, 'x'));
  // The 600 owned bytes may remain in the storage as scratch space, so the swap must go by the
  // empty view and not by what the storage still holds. Presence stays set, as an empty buffer is
  // still a set one.
  empty_view.set_model_buffer_view(absl::string_view());
  BarcodeDetectorClientOptions other;
  empty_view.Swap(&other);
  EXPECT_TRUE(other.has_model_buffer());
  EXPECT_EQ(other.model_buffer(), "");
  EXPECT_EQ(empty_view.model_buffer(), "");
}

TEST(EngineOptionsTest, EngineOptionsRoundTripWithUnknownFields) {
  PelindorV3Options options;
  options.mutable_detector_options()->set_model_buffer(std::string("abc"));
  options.mutable_detector_options()->set_num_threads(-1);
  options.mutable_detector_options()->mutable_anchor_layers()->add_anchor_layer()->set_stride_x(16);
  options.mutable_oned_decoder_options()->set_reserved_count(7);
  // Field 7 of the detector options and field 9 of the engine options are
  // unknown here and are kept as they came.
  const std::string wire = options.SerializeAsString() + Bytes({0x48, 0x01});
  PelindorV3Options parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_EQ(parsed.detector_options().model_buffer(), "abc");
  EXPECT_EQ(parsed.detector_options().num_threads(), -1);
  EXPECT_EQ(parsed.detector_options().anchor_layers().anchor_layer(0).stride_x(), 16u);
  EXPECT_EQ(parsed.oned_decoder_options().reserved_count(), 7);
  // Exact equality holds because the unknown engine field was appended after the known ones, which
  // is where serialising puts it.
  EXPECT_EQ(parsed.SerializeAsString(), wire);

  BarcodeDetectorClientOptions detector;
  // Field 7 comes first here; 0x50 is field 10, and 0x80 0x02 decodes to 2 * 128 = 256.
  const std::string with_seven = Bytes({0x38, 0x05, 0x50, 0x80, 0x02});
  ASSERT_TRUE(detector.ParseFromString(with_seven));
  EXPECT_EQ(detector.input_size(), 256);
  // Known fields in number order, then the unknown bytes.
  EXPECT_EQ(detector.SerializeAsString(), Bytes({0x50, 0x80, 0x02, 0x38, 0x05}));
  EXPECT_FALSE(detector.ParseFromString(Bytes({0x12, 0x05, 'a'})));  // truncated bytes
}

TEST(EngineOptionsTest, HandWrittenMessagesWorkThroughTheGenericInterface) {
  BarcodeDetectorClientOptions options;
  options.set_model_buffer_view("view bytes");
  options.mutable_compute_settings();
  options.set_num_keypoints(0);
  std::unique_ptr<google::protobuf::MessageLite> fresh(options.New(nullptr));
  EXPECT_EQ(fresh->GetTypeName(), "pelindor.deep_learning.BarcodeDetectorClientOptions");
  fresh->CheckTypeAndMergeFrom(options);
  EXPECT_EQ(fresh->SerializeAsString(), options.SerializeAsString());

  // On an arena the sub-messages and the owned bytes live there too; a
  // swap with a heap message exchanges copies.
  google::protobuf::Arena arena;
  auto* on_arena = static_cast<BarcodeDetectorClientOptions*>(options.New(&arena));
  EXPECT_EQ(on_arena->GetArena(), &arena);
  on_arena->mutable_anchor_layers()->add_anchor_layer()->set_stride_x(8);
  on_arena->set_model_buffer(std::string(300, 'a'));
  BarcodeDetectorClientOptions heap;
  heap.set_model_buffer_view("heap view");
  on_arena->Swap(&heap);
  EXPECT_EQ(on_arena->model_buffer(), "heap view");
  EXPECT_FALSE(on_arena->model_buffer_is_view());
  EXPECT_EQ(heap.model_buffer(), std::string(300, 'a'));
  EXPECT_EQ(heap.anchor_layers().anchor_layer(0).stride_x(), 8u);
  EXPECT_FALSE(on_arena->has_anchor_layers());

  // The temporary only supplies the virtual New; the result belongs to the arena and outlives it.
  auto* engine = static_cast<PelindorV3Options*>(PelindorV3Options().New(&arena));
  engine->mutable_detector_options()->set_model_buffer_view("engine view");
  engine->mutable_oned_decoder_options()->set_reserved_count(3);
  // The copy constructor builds on the heap, so this copies out of the arena, and the nested view
  // becomes owned bytes.
  PelindorV3Options copy(*engine);
  EXPECT_EQ(copy.SerializeAsString(), engine->SerializeAsString());
  EXPECT_FALSE(copy.detector_options().model_buffer_is_view());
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
  // Reads through an absent sub-message fall back to the shared default instance, so no null check
  // is needed.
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
