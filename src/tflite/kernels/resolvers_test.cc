/*
 * Checks which operator codes and versions two resolvers answer for, using lookups alone and
 * running no kernel. The first test pins exact version ranges, so widening a range or adding a
 * delegate to that resolver must be matched here; the second asks only that version 1 of the
 * listed operators is present.
 */
#include "gtest/gtest.h"
#include "tflite/kernels/pelindor_op_resolver.h"
#include "tflite/kernels/register.h"

namespace tflite {
namespace {

TEST(PelindorOpResolverTest, HoldsExactlyTheTwelveOperators) {
  const ops::pelindor::PelindorOpResolver resolver;
  struct Entry {
    BuiltinOperator op;
    int min_version, max_version;
  } table[] = {
      {BuiltinOperator_CONCATENATION, 1, 2}, {BuiltinOperator_CONV_2D, 1, 3},
      {BuiltinOperator_DEPTHWISE_CONV_2D, 1, 3}, {BuiltinOperator_PAD, 1, 2},
      {BuiltinOperator_ADD, 1, 4},            {BuiltinOperator_MUL, 1, 5},
      {BuiltinOperator_MEAN, 1, 3},           {BuiltinOperator_HARD_SWISH, 1, 1},
      {BuiltinOperator_QUANTIZE, 1, 4},       {BuiltinOperator_MAX_POOL_2D, 1, 4},
      {BuiltinOperator_TRANSPOSE_CONV, 1, 4}, {BuiltinOperator_LOGISTIC, 1, 2},
  };
  for (const Entry& e : table) {
    SCOPED_TRACE(EnumNameBuiltinOperator(e.op));
    // Probes one version below the range and, after the loop, one above it. For ADD, versions 0
    // and 5 must miss while 1 to 4 are found.
    EXPECT_EQ(resolver.FindOp(e.op, e.min_version - 1), nullptr);
    for (int v = e.min_version; v <= e.max_version; ++v) {
      const TfLiteRegistration* r = resolver.FindOp(e.op, v);
      ASSERT_NE(r, nullptr) << v;
      EXPECT_EQ(r->builtin_code, e.op);
      // One registration serves a range of versions, so the entry found must carry the version
      // asked for, not just the first of the range.
      EXPECT_EQ(r->version, v);
    }
    EXPECT_EQ(resolver.FindOp(e.op, e.max_version + 1), nullptr);
  }
  for (BuiltinOperator absent :
       {BuiltinOperator_FULLY_CONNECTED, BuiltinOperator_RESHAPE,
        BuiltinOperator_GATHER, BuiltinOperator_SLICE, BuiltinOperator_REDUCE_MAX}) {
    for (int v = 1; v <= 12; ++v) EXPECT_EQ(resolver.FindOp(absent, v), nullptr);
  }
  // Lookup by string is for custom operators, so a builtin's name finds nothing.
  EXPECT_EQ(resolver.FindOp("CONV_2D", 1), nullptr);
  EXPECT_TRUE(resolver.GetDelegateCreators().empty());
  EXPECT_TRUE(resolver.GetOpaqueDelegateCreators().empty());
  EXPECT_TRUE(resolver.GetDelegates(1).empty());
  EXPECT_FALSE(resolver.MayContainUserDefinedOps());
}

TEST(BuiltinOpResolverTest, HoldsTheOperatorsOfBothOneDimensionalModels) {
  const ops::builtin::BuiltinOpResolver resolver;
  for (BuiltinOperator op :
       {BuiltinOperator_ADD, BuiltinOperator_CONCATENATION, BuiltinOperator_CONV_2D,
        BuiltinOperator_DEPTHWISE_CONV_2D, BuiltinOperator_FULLY_CONNECTED,
        BuiltinOperator_GATHER, BuiltinOperator_PAD, BuiltinOperator_REDUCE_MAX,
        BuiltinOperator_RESHAPE, BuiltinOperator_SLICE}) {
    EXPECT_NE(resolver.FindOp(op, 1), nullptr) << EnumNameBuiltinOperator(op);
  }
  // CUSTOM is a marker code, not a kernel, and must not resolve as a builtin.
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_CUSTOM, 1), nullptr);
  EXPECT_FALSE(resolver.MayContainUserDefinedOps());
}

}  // namespace
}  // namespace tflite
