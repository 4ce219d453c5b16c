// The two models of the neural 1-D decoder, compiled into the library, and
// their copy into the decoder options.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_DECODER_MODELS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_DECODER_MODELS_H_

#include <cstddef>

#include "pelindor/deep_learning/mobile/decoder/embedded_file.h"
#include "pelindor/deep_learning/mobile/proto/oned_decoder_client_options.pb.h"

// Tables of contents of one file each ("oned_feature_extractor_mobile.tflite"
// and "oned_auto_regressor_mobile.tflite"); generated at build time.
const pelindor::deep_learning::EmbeddedFile* oned_feature_extractor_mobile_embed_create();
size_t oned_feature_extractor_mobile_embed_size();
const pelindor::deep_learning::EmbeddedFile* oned_auto_regressor_mobile_embed_create();
size_t oned_auto_regressor_mobile_embed_size();

namespace pelindor::deep_learning {

// Copies the embedded models into the two model-bytes fields; every other
// field keeps its value.
void LoadOnedDecoderModel(OnedDecoderClientOptions* options);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_DECODER_MODELS_H_
