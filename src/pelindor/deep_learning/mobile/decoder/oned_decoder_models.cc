/*
 * Fills the decoder options with the bytes of two models embedded at build time.
 */
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_models.h"

#include <string>

namespace pelindor::deep_learning {

void LoadOnedDecoderModel(OnedDecoderClientOptions* options) {
  const EmbeddedFile* extractor = oned_feature_extractor_mobile_embed_create();
  const EmbeddedFile* regressor = oned_auto_regressor_mobile_embed_create();
  // The explicit size keeps zero bytes inside the model, where a string built from the pointer
  // alone would end.
  options->set_feature_extractor_model_buffer(
      std::string(extractor->data, static_cast<size_t>(extractor->size)));
  options->set_auto_regressor_model_buffer(
      std::string(regressor->data, static_cast<size_t>(regressor->size)));
}

}  // namespace pelindor::deep_learning
