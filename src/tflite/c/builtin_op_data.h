// Parsed options of the builtin operators, handed to kernels as
// TfLiteNode::builtin_data.
#ifndef TFLITE_C_BUILTIN_OP_DATA_H_
#define TFLITE_C_BUILTIN_OP_DATA_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  kTfLitePaddingUnknown = 0,
  kTfLitePaddingSame,
  kTfLitePaddingValid,
} TfLitePadding;

typedef enum {
  kTfLiteActNone = 0,
  kTfLiteActRelu,
  kTfLiteActReluN1To1,
  kTfLiteActRelu6,
  kTfLiteActTanh,
  kTfLiteActSignBit,
  // A value the model format does not define; every kernel refuses it.
  kTfLiteActUnknown = 127,
} TfLiteFusedActivation;

// Padding a convolution adds around its input beyond `padding` (the input
// zero point; 0.0 for float tensors): set, with `padding` VALID, when the
// runtime folds the PAD node before the convolution into it; all 0 otherwise.
typedef struct {
  int top;
  int bottom;
  int left;
  int right;
} TfLiteFoldedPadding;

typedef struct {
  TfLitePadding padding;
  int stride_width;
  int stride_height;
  TfLiteFusedActivation activation;
  int dilation_width_factor;
  int dilation_height_factor;
  TfLiteFoldedPadding folded_padding;
} TfLiteConvParams;

typedef struct {
  TfLitePadding padding;
  int stride_width;
  int stride_height;
  int depth_multiplier;
  TfLiteFusedActivation activation;
  int dilation_width_factor;
  int dilation_height_factor;
  TfLiteFoldedPadding folded_padding;
} TfLiteDepthwiseConvParams;

enum { kTfLiteReshapeMaxDimensions = 8 };

typedef struct {
  int shape[kTfLiteReshapeMaxDimensions];
  int num_dimensions;
} TfLiteReshapeParams;

typedef struct {
  TfLitePadding padding;
  int stride_width;
  int stride_height;
  int filter_width;
  int filter_height;
  TfLiteFusedActivation activation;
} TfLitePoolParams;

typedef struct {
  TfLiteFusedActivation activation;
  bool keep_num_dims;
} TfLiteFullyConnectedParams;

typedef struct {
  int axis;
  TfLiteFusedActivation activation;
} TfLiteConcatenationParams;

typedef struct {
  TfLiteFusedActivation activation;
} TfLiteAddParams;

typedef struct {
  TfLiteFusedActivation activation;
} TfLiteMulParams;

typedef struct {
  int axis;
  int batch_dims;
} TfLiteGatherParams;

typedef struct {
  bool keep_dims;
} TfLiteReducerParams;

typedef struct {
  TfLitePadding padding;
  int stride_width;
  int stride_height;
  TfLiteFusedActivation activation;
} TfLiteTransposeConvParams;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TFLITE_C_BUILTIN_OP_DATA_H_
