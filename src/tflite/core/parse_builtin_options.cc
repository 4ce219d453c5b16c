/*
 * Builds the parameter struct of one operator from its flatbuffer options table.
 * ParseBuiltinOptions picks the struct by builtin code, allocates it zeroed, sets the defaults
 * that are not zero, and then overwrites them from the table that Parser::Get returns. Get gives
 * null both for absent and for mistyped options, and ok() tells the two apart, so the struct is
 * handed over only after a last look at ok(). On success it belongs to the caller, to be released
 * with std::free.
 */
#include "tflite/core/parse_builtin_options.h"

#include <cstdlib>

#include "tflite/c/builtin_op_data.h"
#include "tflite/core/builtin_op_names.h"

namespace tflite {
namespace {

// Values other than SAME and VALID become kTfLitePaddingUnknown instead of being cast through.
TfLitePadding ConvertPadding(Padding padding) {
  switch (padding) {
    case Padding_SAME: return kTfLitePaddingSame;
    case Padding_VALID: return kTfLitePaddingValid;
    default: return kTfLitePaddingUnknown;
  }
}

// Unknown values become kTfLiteActUnknown, which every kernel refuses.
TfLiteFusedActivation ConvertActivation(ActivationFunctionType activation) {
  switch (activation) {
    case ActivationFunctionType_NONE: return kTfLiteActNone;
    case ActivationFunctionType_RELU: return kTfLiteActRelu;
    case ActivationFunctionType_RELU_N1_TO_1: return kTfLiteActReluN1To1;
    case ActivationFunctionType_RELU6: return kTfLiteActRelu6;
    case ActivationFunctionType_TANH: return kTfLiteActTanh;
    case ActivationFunctionType_SIGN_BIT: return kTfLiteActSignBit;
    default: return kTfLiteActUnknown;
  }
}

// Uses calloc because the struct leaves here as a void pointer and is released with std::free. The
// zeroing counts too: a field that a case below leaves alone reads as 0, such as num_dimensions of
// a RESHAPE without options.
template <typename T>
T* New() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Reads the options of one operator and remembers in ok_ whether a table of the wrong type was
// met. The code serves just to name the operator in the message.
class Parser {
 public:
  Parser(const Operator* op, int32_t code, ErrorReporter* reporter)
      : op_(op), code_(code), reporter_(reporter) {}

  // The options table of the expected type; null when absent. Sets ok_ to
  // false for options of another type.
  template <typename Options>
  const Options* Get() {
    if (op_->builtin_options_type() == BuiltinOptions_NONE ||
        op_->builtin_options() == nullptr) {
      return nullptr;
    }
    // The options are a flatbuffer union, so the stored type must match before the pointer is
    // cast. A Pool2DOptions table read as Conv2DOptions would yield fields from the wrong slots.
    if (op_->builtin_options_type() != BuiltinOptionsTraits<Options>::enum_value) {
      reporter_->Report("Operator %s carries options of type %s.",
                        BuiltinOperatorName(code_),
                        EnumNameBuiltinOptions(op_->builtin_options_type()));
      ok_ = false;
      return nullptr;
    }
    return static_cast<const Options*>(op_->builtin_options());
  }

  bool ok() const { return ok_; }

 private:
  const Operator* op_;
  int32_t code_;
  ErrorReporter* reporter_;
  bool ok_ = true;
};

}  // namespace

TfLiteStatus ParseBuiltinOptions(const Operator* op, int32_t builtin_code,
                                 ErrorReporter* error_reporter,
                                 void** builtin_data) {
  *builtin_data = nullptr;
  Parser parser(op, builtin_code, error_reporter);
  void* result = nullptr;
  switch (builtin_code) {
    case BuiltinOperator_CONV_2D: {
      auto* p = New<TfLiteConvParams>();
      // These values stand when the options are absent. Strides and dilations need an explicit 1,
      // as the zeros from New are no usable step.
      p->padding = kTfLitePaddingSame;
      p->stride_width = p->stride_height = 1;
      p->dilation_width_factor = p->dilation_height_factor = 1;
      if (const auto* o = parser.Get<Conv2DOptions>()) {
        p->padding = ConvertPadding(o->padding());
        p->stride_width = o->stride_w();
        p->stride_height = o->stride_h();
        p->activation = ConvertActivation(o->fused_activation_function());
        p->dilation_width_factor = o->dilation_w_factor();
        p->dilation_height_factor = o->dilation_h_factor();
      }
      result = p;
      break;
    }
    case BuiltinOperator_DEPTHWISE_CONV_2D: {
      auto* p = New<TfLiteDepthwiseConvParams>();
      p->padding = kTfLitePaddingSame;
      p->stride_width = p->stride_height = 1;
      p->depth_multiplier = 1;
      p->dilation_width_factor = p->dilation_height_factor = 1;
      if (const auto* o = parser.Get<DepthwiseConv2DOptions>()) {
        p->padding = ConvertPadding(o->padding());
        p->stride_width = o->stride_w();
        p->stride_height = o->stride_h();
        p->depth_multiplier = o->depth_multiplier();
        p->activation = ConvertActivation(o->fused_activation_function());
        p->dilation_width_factor = o->dilation_w_factor();
        p->dilation_height_factor = o->dilation_h_factor();
      }
      result = p;
      break;
    }
    case BuiltinOperator_RESHAPE: {
      auto* p = New<TfLiteReshapeParams>();
      if (const auto* o = parser.Get<ReshapeOptions>()) {
        if (o->new_shape() != nullptr) {
          // The shape is copied into a fixed array inside the struct, so its length is checked
          // before the loop. A stored shape of [2, 3] gives num_dimensions 2 and shape {2, 3},
          // with the other entries left at 0.
          if (o->new_shape()->size() > kTfLiteReshapeMaxDimensions) {
            error_reporter->Report("RESHAPE to %u dimensions; at most %d are "
                                   "supported.", o->new_shape()->size(),
                                   kTfLiteReshapeMaxDimensions);
            // result does not hold p yet, so the cleanup at the end would miss it and this early
            // return frees it. *builtin_data is still null.
            std::free(p);
            return kTfLiteError;
          }
          p->num_dimensions = static_cast<int>(o->new_shape()->size());
          for (int i = 0; i < p->num_dimensions; ++i) {
            p->shape[i] = o->new_shape()->Get(i);
          }
        }
      }
      result = p;
      break;
    }
    case BuiltinOperator_AVERAGE_POOL_2D:
    case BuiltinOperator_MAX_POOL_2D: {
      auto* p = New<TfLitePoolParams>();
      p->padding = kTfLitePaddingSame;
      p->stride_width = p->stride_height = 1;
      p->filter_width = p->filter_height = 1;
      if (const auto* o = parser.Get<Pool2DOptions>()) {
        p->padding = ConvertPadding(o->padding());
        p->stride_width = o->stride_w();
        p->stride_height = o->stride_h();
        p->filter_width = o->filter_width();
        p->filter_height = o->filter_height();
        p->activation = ConvertActivation(o->fused_activation_function());
      }
      result = p;
      break;
    }
    case BuiltinOperator_FULLY_CONNECTED: {
      auto* p = New<TfLiteFullyConnectedParams>();
      if (const auto* o = parser.Get<FullyConnectedOptions>()) {
        p->activation = ConvertActivation(o->fused_activation_function());
        p->keep_num_dims = o->keep_num_dims();
        // Shuffled weights lie in another order than the default layout, so they are refused here
        // rather than read as if they were plain.
        if (o->weights_format() != FullyConnectedOptionsWeightsFormat_DEFAULT) {
          error_reporter->Report("FULLY_CONNECTED with shuffled weights is "
                                 "not supported.");
          std::free(p);
          return kTfLiteError;
        }
      }
      result = p;
      break;
    }
    case BuiltinOperator_CONCATENATION: {
      auto* p = New<TfLiteConcatenationParams>();
      if (const auto* o = parser.Get<ConcatenationOptions>()) {
        p->axis = o->axis();
        p->activation = ConvertActivation(o->fused_activation_function());
      }
      result = p;
      break;
    }
    case BuiltinOperator_ADD: {
      auto* p = New<TfLiteAddParams>();
      if (const auto* o = parser.Get<AddOptions>()) {
        p->activation = ConvertActivation(o->fused_activation_function());
      }
      result = p;
      break;
    }
    case BuiltinOperator_MUL: {
      auto* p = New<TfLiteMulParams>();
      if (const auto* o = parser.Get<MulOptions>()) {
        p->activation = ConvertActivation(o->fused_activation_function());
      }
      result = p;
      break;
    }
    // Without options both fields stay 0, which gathers along the first axis with no batch
    // dimensions.
    case BuiltinOperator_GATHER: {
      auto* p = New<TfLiteGatherParams>();
      if (const auto* o = parser.Get<GatherOptions>()) {
        p->axis = o->axis();
        p->batch_dims = o->batch_dims();
      }
      result = p;
      break;
    }
    // Both reductions use the same options table and so share a struct; keep_dims is false unless
    // the table sets it.
    case BuiltinOperator_MEAN:
    case BuiltinOperator_REDUCE_MAX: {
      auto* p = New<TfLiteReducerParams>();
      if (const auto* o = parser.Get<ReducerOptions>()) {
        p->keep_dims = o->keep_dims();
      }
      result = p;
      break;
    }
    case BuiltinOperator_TRANSPOSE_CONV: {
      auto* p = New<TfLiteTransposeConvParams>();
      p->padding = kTfLitePaddingSame;
      p->stride_width = p->stride_height = 1;
      if (const auto* o = parser.Get<TransposeConvOptions>()) {
        p->padding = ConvertPadding(o->padding());
        p->stride_width = o->stride_w();
        p->stride_height = o->stride_h();
        p->activation = ConvertActivation(o->fused_activation_function());
      }
      result = p;
      break;
    }
    default:
      // Operators without options (PAD, SLICE, QUANTIZE, ...) get none.
      break;
  }
  // After a type mismatch result holds just the defaults. Passing them on would run the operator
  // with settings the model did not give, so they are freed and the call fails.
  if (!parser.ok()) {
    std::free(result);
    return kTfLiteError;
  }
  *builtin_data = result;
  return kTfLiteOk;
}

}  // namespace tflite
