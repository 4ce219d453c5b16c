#include "tflite/kernels/internal/quantization_util.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kHalf = 1 << 30;  // the fraction of any power of two

TEST(QuantizeMultiplierTest, Table) {
  struct Case {
    double multiplier;
    int32_t fraction;
    int shift;
  } cases[] = {
      {0.5, kHalf, 0},
      {1.0, kHalf, 1},
      {0.75, 1610612736, 0},
      {3.0, 1610612736, 2},
      // Rounds up to 2^31, which is renormalised to 2^30 one exponent higher.
      {1.0 - std::ldexp(1.0, -40), kHalf, 1},
      {std::ldexp(1.0, -32), kHalf, -31},  // smallest kept
      {std::ldexp(1.0, -33), 0, 0},        // flushed to zero
      {0.0, 0, 0},
      {-0.5, 0, 0},
      {std::numeric_limits<double>::infinity(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multiplier);
    int32_t fraction = -1;
    int shift = -100;
    QuantizeMultiplier(c.multiplier, &fraction, &shift);
    EXPECT_EQ(fraction, c.fraction);
    EXPECT_EQ(shift, c.shift);
  }
}

TEST(SaturatingRoundingDoublingHighMulTest, Table) {
  struct Case {
    int32_t a, b, expected;
  } cases[] = {
      {kMin, kMin, kMax},          // the one overflow saturates
      {kHalf, kHalf, 1 << 29},
      {1 << 15, 1 << 15, 1},       // +0.5 rounds up
      {-(1 << 15), 1 << 15, 0},    // -0.5 rounds towards zero
      {7, kHalf, 4},               // 3.5
      {-7, kHalf, -3},             // -3.5
      {5, kHalf, 3},               // 2.5
      {-5, kHalf, -2},             // -2.5
      {kMax, kMax, kMax - 1},
      {kMin, kMax, kMin + 1},
      {0, kMin, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingRoundingDoublingHighMul(c.a, c.b), c.expected)
        << c.a << " x " << c.b;
  }
}

TEST(RoundingDivideByPOTTest, Table) {
  struct Case {
    int32_t x;
    int exponent;
    int32_t expected;
  } cases[] = {
      {5, 1, 3},   {-5, 1, -3},  // ties away from zero
      {4, 1, 2},   {-4, 1, -2},  {3, 2, 1},  {-3, 2, -1},
      {2, 2, 1},   {-2, 2, -1},  {1, 2, 0},  {-1, 2, 0},
      {77, 0, 77}, {kMax, 31, 1}, {kMin, 31, -1}, {1, 31, 0},
      {kMax, 1, 1 << 30}, {kMin, 1, -(1 << 30)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundingDivideByPOT(c.x, c.exponent), c.expected)
        << c.x << " >> " << c.exponent;
  }
}

TEST(MultiplyByQuantizedMultiplierTest, Table) {
  struct Case {
    int32_t x;
    int32_t fraction;
    int shift;
    int32_t expected;
  } cases[] = {
      {100, kHalf, 0, 50},
      {3, kHalf, 0, 2},      // 1.5: the high multiply rounds up
      {-3, kHalf, 0, -1},    // -1.5: and towards zero for negatives
      {6, kHalf, -1, 2},     // 1.5 after the right shift: away from zero
      {-6, kHalf, -1, -2},
      {2, kHalf, -1, 1},     // 0.5
      {1000, kHalf, 2, 2000},
      // Left shifts that leave int32 saturate before the multiply.
      {1 << 20, kHalf, 16, kHalf},
      {-(1 << 20), kHalf, 16, -kHalf},
      {1, kHalf, 40, kHalf},
      {-1, kHalf, 40, -kHalf},
      {0, kHalf, 40, 0},
      // Rounds twice: the high multiply gives 2^30, then 0.5 goes up.
      {kMax, kHalf, -31, 1},
      {kMin, 1610612736, -30, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiplyByQuantizedMultiplier(c.x, c.fraction, c.shift),
              c.expected)
        << c.x << " * " << c.fraction << " shift " << c.shift;
  }
}

TEST(ActivationRangeTest, Uint8Table) {
  struct Case {
    TfLiteFusedActivation activation;
    float scale;
    int32_t zero_point;
    int32_t min, max;
  } cases[] = {
      {kTfLiteActNone, 0.1f, 7, 0, 255},
      {kTfLiteActRelu, 0.1f, 7, 7, 255},
      {kTfLiteActRelu6, 0.5f, 10, 10, 22},
      {kTfLiteActRelu6, 6.0f / 255, 0, 0, 255},
      {kTfLiteActRelu6, 0.01f, 0, 0, 255},       // 600 clamps to 255
      {kTfLiteActReluN1To1, 0.25f, 128, 124, 132},
      {kTfLiteActReluN1To1, 0.4f, 128, 125, 131},  // 2.5 rounds away from zero
      {kTfLiteActRelu, 1.0f, -3, 0, 255},
      {kTfLiteActRelu6, 1e-30f, 0, 0, 255},      // no overflow on tiny scales
  };
  TfLiteContext context{};
  for (const Case& c : cases) {
    TfLiteTensor output{};
    output.params = {c.scale, c.zero_point};
    int32_t lo = -1, hi = -1;
    ASSERT_EQ(CalculateActivationRangeQuantized(&context, c.activation, &output,
                                                &lo, &hi),
              kTfLiteOk);
    EXPECT_EQ(lo, c.min) << c.activation << " " << c.scale;
    EXPECT_EQ(hi, c.max) << c.activation << " " << c.scale;
  }
}

}  // namespace
}  // namespace tflite
