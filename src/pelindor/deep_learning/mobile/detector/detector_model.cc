#include "pelindor/deep_learning/mobile/detector/detector_model.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace pelindor::deep_learning {
namespace {

struct AnchorShape {
  float scale;
  float aspect;
};

constexpr int kCustomAnchorsPerLayer[] = {5, 7, 7, 7, 5, 5};

// Scale (of a 320-pixel input) and aspect (width over height) of every anchor,
// layer by layer.
constexpr AnchorShape kCustomAnchorLayout[] = {
    {0.075f, 1}, {0.1f, 1},  {0.125f, 1}, {0.2f, 2},     {0.2f, 0.5f},
    {0.15f, 1},  {0.2f, 1},  {0.25f, 1},  {0.35f, 2},    {0.35f, 0.5f},
    {0.35f, 3},  {0.35f, 0.3333f},
    {0.3f, 1},   {0.4f, 1},  {0.5f, 1},   {0.5f, 2},     {0.5f, 0.5f},
    {0.5f, 3},   {0.5f, 0.3333f},
    {0.6f, 1},   {0.8f, 1},  {1.0f, 1},   {0.65f, 2},    {0.65f, 0.5f},
    {0.65f, 3},  {0.65f, 0.3333f},
    {1.0f, 1},   {0.8f, 2},  {0.8f, 0.5f}, {0.8f, 3},    {0.8f, 0.3333f},
    {1.0f, 1},   {0.95f, 2}, {0.95f, 0.5f}, {0.95f, 3},  {0.95f, 0.3333f},
};

// The anchors are sized for the model's training input, whatever input size
// the options ask for.
constexpr float kAnchorInputSide = 320;

}  // namespace

void LoadDetectorModel(BarcodeDetectorClientOptions* options) {
  LoadBarcodeSSDMobilenetV1Dmp25Quant(options);
}

void LoadBarcodeSSDMobilenetV1Dmp25Quant(BarcodeDetectorClientOptions* options) {
  const EmbeddedFile* model = barcode_ssd_mobilenet_v1_dmp25_quant_embed_create();
  // The model stays in constant data: the options reference it in place.
  options->set_model_buffer_view(
      absl::string_view(model->data, static_cast<size_t>(model->size)));
  AddMobilenetV1Dmp25QuantAnchorLayers(options);
}

void AddMobilenetV1Dmp25QuantAnchorLayers(BarcodeDetectorClientOptions* options) {
  AnchorLayers* layers = options->mutable_anchor_layers();
  const AnchorShape* shape = kCustomAnchorLayout;
  uint32_t stride = 16;
  for (const int anchors : kCustomAnchorsPerLayer) {
    AnchorLayer* layer = layers->add_anchor_layer();
    layer->set_stride_y(stride);
    layer->set_stride_x(stride);
    for (int j = 0; j < anchors; ++j, ++shape) {
      const float side = shape->scale * kAnchorInputSide;
      const float root = std::sqrt(shape->aspect);
      layer->add_anchor_height(side / root);
      layer->add_anchor_width(side * root);
    }
    stride *= 2;
  }
}

}  // namespace pelindor::deep_learning
