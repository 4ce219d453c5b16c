// A small two-operator uint8 model (CONV_2D 3x3 then DEPTHWISE_CONV_2D 3x3)
// written with the flatbuffers API, with knobs that break it in the ways a
// damaged or hostile file would.
#ifndef TFLITE_TESTING_SMALL_MODEL_H_
#define TFLITE_TESTING_SMALL_MODEL_H_

#include <cstdint>
#include <vector>

#include "tflite/schema/model_generated.h"

namespace tflite::testing {

// The defaults give the valid model. Most knobs change a single value and leave whatever depends
// on it alone, which is what makes the file inconsistent.
struct SmallModelOptions {
  uint32_t schema_version = 3;
  TensorType input_type = TensorType_UINT8;
  std::vector<int32_t> input_shape = {1, 8, 8, 1};
  int32_t conv_input_tensor = 0;
  uint32_t weights_buffer = 1;
  // Changes the weight data but not the shape.
  int32_t weights_extra_bytes = 0;
  int32_t conv_version = 1;
  uint32_t conv_opcode_index = 0;
  int64_t output_zero_point = 128;
  // Sizes both the shape and the data of the conv weights, so they still agree with each other but
  // no longer with the input.
  int32_t weights_input_channels = 1;
  int32_t graph_input_tensor = 0;
  bool depthwise_first = false;  // breaks the dependency order
};

// Tensors: 0 input, 1 conv weights, 2 conv bias, 3 conv output,
// 4 depthwise weights, 5 output. Buffer 0 is empty.
inline std::vector<uint8_t> BuildSmallModel(const SmallModelOptions& s = {}) {
  flatbuffers::FlatBufferBuilder b;
  // Flatbuffers cannot nest objects under construction, so the vectors are written as arguments,
  // before the table that refers to them is started.
  auto quant = [&](float scale, int64_t zero_point) {
    return CreateQuantizationParameters(b, 0, 0, b.CreateVector<float>({scale}),
                                        b.CreateVector<int64_t>({zero_point}));
  };
  // Two 3x3 filters per input channel: 2 * 9 * 1 + 0 = 18 bytes by default. The knobs must not
  // make the sum negative.
  std::vector<uint8_t> conv_weights(2 * 9 * s.weights_input_channels +
                                    s.weights_extra_bytes);
  for (size_t i = 0; i < conv_weights.size(); ++i) {
    conv_weights[i] = static_cast<uint8_t>(100 + 7 * i);
  }
  // One bias for each of the two output channels.
  const std::vector<int32_t> bias = {300, -200};
  std::vector<uint8_t> dw_weights(9 * 2);
  for (size_t i = 0; i < dw_weights.size(); ++i) {
    // The cast wraps modulo 256 from i = 16, where 266 is stored as 10.
    dw_weights[i] = static_cast<uint8_t>(90 + 11 * i);
  }
  auto buffer = [&](const void* data, size_t bytes) {
    // Aligns the start of the next vector's data to 16 bytes, so it must come right before
    // CreateVector with the same length.
    b.ForceVectorAlignment(bytes, 1, 16);
    return CreateBuffer(
        b, b.CreateVector(static_cast<const uint8_t*>(data), bytes));
  };
  // A buffer's position is the index tensors refer to it by: 1 conv weights, 2 bias, 3 depthwise
  // weights.
  std::vector<flatbuffers::Offset<Buffer>> buffers = {
      CreateBuffer(b), buffer(conv_weights.data(), conv_weights.size()),
      buffer(bias.data(), bias.size() * 4),
      buffer(dw_weights.data(), dw_weights.size())};
  // Tensors naming buffer 0 have no constant data. The bias scale is the input scale times the
  // weight scale, 0.02 * 0.01, as quantized convolution expects. SAME padding with stride 1 keeps
  // the 8x8 size through both operators.
  std::vector<flatbuffers::Offset<Tensor>> tensors = {
      CreateTensor(b, b.CreateVector(s.input_shape), s.input_type, 0,
                   b.CreateString("input"), quant(0.02f, 128)),
      CreateTensor(b, b.CreateVector<int32_t>({2, 3, 3, s.weights_input_channels}),
                   TensorType_UINT8, s.weights_buffer, b.CreateString("w"),
                   quant(0.01f, 120)),
      CreateTensor(b, b.CreateVector<int32_t>({2}), TensorType_INT32, 2,
                   b.CreateString("bias"), quant(0.02f * 0.01f, 0)),
      CreateTensor(b, b.CreateVector<int32_t>({1, 8, 8, 2}), TensorType_UINT8, 0,
                   b.CreateString("conv"), quant(0.05f, s.output_zero_point)),
      CreateTensor(b, b.CreateVector<int32_t>({1, 3, 3, 2}), TensorType_UINT8, 3,
                   b.CreateString("dw"), quant(0.02f, 128)),
      CreateTensor(b, b.CreateVector<int32_t>({1, 8, 8, 2}), TensorType_UINT8, 0,
                   b.CreateString("output"), quant(0.1f, 128))};
  auto conv = CreateOperator(
      b, s.conv_opcode_index,
      b.CreateVector<int32_t>({s.conv_input_tensor, 1, 2}),
      b.CreateVector<int32_t>({3}), BuiltinOptions_Conv2DOptions,
      CreateConv2DOptions(b, Padding_SAME, 1, 1, ActivationFunctionType_RELU6)
          .Union());
  // Reads tensor 3, the conv output, which is what makes the operator order matter. The -1 marks
  // the optional bias as absent, and the depth multiplier of 1 keeps two channels.
  auto dw = CreateOperator(
      b, 1, b.CreateVector<int32_t>({3, 4, -1}), b.CreateVector<int32_t>({5}),
      BuiltinOptions_DepthwiseConv2DOptions,
      CreateDepthwiseConv2DOptions(b, Padding_SAME, 1, 1, 1).Union());
  std::vector<flatbuffers::Offset<Operator>> ops = {conv, dw};
  // Only the order changes; the tensor indices stay, so the first operator now reads tensor 3
  // before anything has written it.
  if (s.depthwise_first) std::swap(ops[0], ops[1]);
  auto subgraph = CreateSubGraph(
      b, b.CreateVector(tensors), b.CreateVector<int32_t>({s.graph_input_tensor}),
      b.CreateVector<int32_t>({5}), b.CreateVector(ops), b.CreateString("main"));
  // The position is the opcode index: 0 for the conv, 1 for the depthwise operator. With two
  // entries, a conv_opcode_index of 5 is out of range.
  std::vector<flatbuffers::Offset<OperatorCode>> codes = {
      CreateOperatorCode(b, BuiltinOperator_CONV_2D, 0, s.conv_version,
                         BuiltinOperator_CONV_2D),
      CreateOperatorCode(b, BuiltinOperator_DEPTHWISE_CONV_2D, 0, 1,
                         BuiltinOperator_DEPTHWISE_CONV_2D)};
  auto model = CreateModel(b, s.schema_version, b.CreateVector(codes),
                           b.CreateVector(&subgraph, 1), b.CreateString("small"),
                           b.CreateVector(buffers));
  // Writes the root offset and identifier; the builder's buffer may be read only after this. The
  // result is a copy because the builder frees its memory on return.
  FinishModelBuffer(b, model);
  return std::vector<uint8_t>(b.GetBufferPointer(),
                              b.GetBufferPointer() + b.GetSize());
}

}  // namespace tflite::testing

#endif  // TFLITE_TESTING_SMALL_MODEL_H_
