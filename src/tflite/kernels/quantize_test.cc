// QUANTIZE between uint8 and int8 requantises each byte; at one scale with
// zero points 128 apart it only flips the sign bit. Every byte of both
// directions, at those zero points and beside them (where values clamp),
// must give clamp(q - z_in + z_out) of its output type.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/interpreter.h"
#include "tflite/kernels/builtin_kernels.h"

namespace tflite {
namespace {

// The 256 bytes through one QUANTIZE node, as the output's bytes.
std::vector<uint8_t> Quantize(TfLiteType from, int32_t from_zero, TfLiteType to, int32_t to_zero) {
  Interpreter interpreter;
  Subgraph& g = interpreter.primary_subgraph();
  g.AddTensors(2, nullptr);
  g.SetTensorParametersReadWrite(0, from, "input", {256}, {0.0078125f, from_zero});
  g.SetTensorParametersReadWrite(1, to, "output", {256}, {0.0078125f, to_zero});
  g.SetInputs({0});
  g.SetOutputs({1});
  g.AddNodeWithParameters({0}, {1}, nullptr, 0, nullptr, ops::builtin::Register_QUANTIZE());
  EXPECT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  for (int v = 0; v < 256; ++v) interpreter.tensor(0)->data.uint8[v] = static_cast<uint8_t>(v);
  EXPECT_EQ(interpreter.Invoke(), kTfLiteOk);
  const uint8_t* out = interpreter.tensor(1)->data.uint8;
  return std::vector<uint8_t>(out, out + 256);
}

TEST(QuantizeTest, SameScaleBetweenUint8AndInt8) {
  struct Case {
    TfLiteType from;
    int32_t from_zero;
    TfLiteType to;
    int32_t to_zero;
  } cases[] = {
      {kTfLiteUInt8, 128, kTfLiteInt8, 0},    // the feature extractor's input
      {kTfLiteInt8, -128, kTfLiteUInt8, 0},   // and its output
      {kTfLiteUInt8, 200, kTfLiteInt8, 72},   // 128 apart elsewhere
      {kTfLiteUInt8, 128, kTfLiteInt8, 1},    // 127 apart: clamps at the top
      {kTfLiteInt8, -128, kTfLiteUInt8, 1},   // 129 apart: clamps at the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from_zero) + " -> " + std::to_string(c.to_zero));
    const std::vector<uint8_t> got = Quantize(c.from, c.from_zero, c.to, c.to_zero);
    const int lo = c.to == kTfLiteInt8 ? -128 : 0;
    for (int byte = 0; byte < 256; ++byte) {
      const int value = c.from == kTfLiteInt8 ? static_cast<int8_t>(byte) : byte;
      const int expected = std::clamp(value - c.from_zero + c.to_zero, lo, lo + 255);
      EXPECT_EQ(got[byte], static_cast<uint8_t>(expected)) << "byte " << byte;
    }
  }
}

}  // namespace
}  // namespace tflite
