// Folds constant PAD nodes into the convolutions that read them.
#ifndef TFLITE_KERNELS_FOLD_PADDING_H_
#define TFLITE_KERNELS_FOLD_PADDING_H_

#include "tflite/core/subgraph.h"

namespace tflite::ops::builtin {

// A PAD node whose output only a VALID CONV_2D or DEPTHWISE_CONV_2D reads
// (both the builtin kernels) pads the image with the value the convolution
// itself takes for taps outside its input, so the convolution can read the
// PAD node's input with the padding as its own: the PAD node leaves the
// plan, and a pass no longer fills and copies a padded copy of the image.
// Only height and width padding of a uint8 or float32 image folds; the
// bytes are those of the unfolded graph. Call before any delegate.
TfLiteStatus FoldPaddingIntoConvolutions(Subgraph* subgraph);

}  // namespace tflite::ops::builtin

#endif  // TFLITE_KERNELS_FOLD_PADDING_H_
