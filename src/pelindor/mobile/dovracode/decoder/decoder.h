// Decodes the sampled metadata and payload modules of a DOVRA_CODE symbol
// into its one-line JSON text.
#ifndef PELINDOR_MOBILE_DOVRACODE_DECODER_DECODER_H_
#define PELINDOR_MOBILE_DOVRACODE_DECODER_DECODER_H_

#include <vector>

#include "pelindor/mobile/candidate.h"

namespace pelindor {
namespace dovracode {

class Decoder {
 public:
  // The samples are 1 for a module of the symbol's own colour. Unmasks the
  // metadata in place. The candidate is written only on success.
  static bool Decode(std::vector<bool>* metadata_sampling,
                     std::vector<bool>* payload_sampling,
                     Candidate* candidate);

  // The 64-bit layout: an entity number or a short token.
  static bool Decode64Bits(const std::vector<bool>& payload_sampling,
                           Candidate* candidate);
  // The 128-bit layout: a long entity number.
  static bool Decode128Bits(const std::vector<bool>& payload_sampling,
                            Candidate* candidate);

  // Writes {"typeNumber": "…", "entityId": "…", "shortToken": "…"}.
  static void SetResult(int type_number, const char* entity_id,
                        const char* short_token, Candidate* candidate);
};

}  // namespace dovracode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DOVRACODE_DECODER_DECODER_H_
