// Feeds arbitrary module samplings to the DOVRA_CODE decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/dovracode/decoder/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One sample per input bit: 24 metadata samples, then the payload.
  std::vector<bool> bits;
  for (size_t i = 0; i < size; ++i) {
    for (int b = 0; b < 8; ++b) bits.push_back((data[i] >> b) & 1);
  }
  const size_t split = bits.size() < 24 ? bits.size() : 24;
  std::vector<bool> metadata(bits.begin(), bits.begin() + split);
  std::vector<bool> payload(bits.begin() + split, bits.end());
  pelindor::Candidate candidate;
  pelindor::dovracode::Decoder::Decode(&metadata, &payload, &candidate);
  return 0;
}
