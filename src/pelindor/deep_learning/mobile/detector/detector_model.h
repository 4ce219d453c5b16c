// The detector model compiled into the library, and the anchor geometry that
// goes with it.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTOR_MODEL_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTOR_MODEL_H_

#include <cstddef>

#include "pelindor/deep_learning/mobile/decoder/embedded_file.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"

// Table of contents of one file ("barcode_ssd_mobilenet_v1_dmp25_quant.tflite")
// closed by an all-zero entry; generated at build time.
const pelindor::deep_learning::EmbeddedFile* barcode_ssd_mobilenet_v1_dmp25_quant_embed_create();
size_t barcode_ssd_mobilenet_v1_dmp25_quant_embed_size();

namespace pelindor::deep_learning {

// Puts the embedded model into `options` and appends its anchor layers.
void LoadDetectorModel(BarcodeDetectorClientOptions* options);
void LoadBarcodeSSDMobilenetV1Dmp25Quant(BarcodeDetectorClientOptions* options);

// Appends the six anchor layers the embedded model was trained with (strides
// 16 to 512); layers already present stay in front of them.
void AddMobilenetV1Dmp25QuantAnchorLayers(BarcodeDetectorClientOptions* options);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTOR_MODEL_H_
