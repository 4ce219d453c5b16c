// Feeds arbitrary module grids of every symbol size to the decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/datamatrix/bit_stream_parser.h"
#include "pelindor/mobile/datamatrix/decoder.h"

namespace {

// Sizes as (columns, rows); a few that are no symbol size at all.
constexpr int kSizes[][2] = {
    {10, 10},  {12, 12},  {14, 14}, {16, 16}, {18, 18}, {20, 20}, {22, 22},
    {24, 24},  {26, 26},  {32, 32}, {36, 36}, {40, 40}, {44, 44}, {48, 48},
    {52, 52},  {64, 64},  {72, 72}, {80, 80}, {88, 88}, {96, 96}, {104, 104},
    {120, 120}, {132, 132}, {144, 144}, {18, 8}, {32, 8}, {26, 12}, {36, 12},
    {36, 16},  {48, 16},  {48, 8},  {64, 8},  {80, 8},  {96, 8},  {120, 8},
    {144, 8},  {64, 12},  {88, 12}, {64, 16}, {36, 20}, {44, 20}, {64, 20},
    {48, 22},  {48, 24},  {64, 24}, {40, 26}, {48, 26}, {64, 26}, {11, 13},
    {0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks either a raw codeword parse or a size; the rest
  // are codewords or module bits.
  const int selector = data[0];
  const std::vector<uint8_t> rest(data + 1, data + size);
  pelindor::Candidate candidate;
  if (selector >= 200) {
    pelindor::datamatrix::BitStreamParser::Decode(
        rest, pelindor::datamatrix::Version(), nullptr, &candidate);
    return 0;
  }
  const auto& dimensions = kSizes[selector % std::size(kSizes)];
  const int columns = dimensions[0];
  const int rows = dimensions[1];
  std::vector<uint8_t> bits(static_cast<size_t>(columns) * rows, 0);
  for (size_t i = 0; i < bits.size() && i / 8 < rest.size(); ++i) {
    bits[i] = (rest[i / 8] >> (7 - i % 8)) & 1;
  }
  pelindor::datamatrix::Decoder::Decode(bits, columns, rows, nullptr,
                                        &candidate);
  return 0;
}
