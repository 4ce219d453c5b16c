// Feeds arbitrary codeword lists to the bit-stream parser, and symbols drawn
// from arbitrary codewords (well formed, then damaged cell by cell) through
// the whole assembly: row indicators, row placement, votes, error
// correction and parsing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/pdf417/decoder/decoded_bit_stream_parser.h"
#include "pelindor/mobile/pdf417/decoder/decoder.h"
#include "pelindor/mobile/pdf417/decoder/drawn_symbol.h"

namespace {

// Hands out the bytes of a buffer it does not own. Reads past the end give 0, so callers test
// empty() only to end loops, and a short input still fills every setting.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  int Byte() { return position_ < size_ ? data_[position_++] : 0; }
  int Word() { return Byte() << 8 | Byte(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

void FuzzParser(Input& input) {
  const int flags = input.Byte();
  std::vector<int> codewords;
  while (!input.empty()) codewords.push_back(input.Word() % 1024);
  // Mostly a length descriptor that fits, so that the parse goes deep.
  const int tail = flags % 16;
  // A size above `tail` also guarantees that codewords[0] exists. With 20 codewords and flags
  // 0x83, `tail` is 3 and the descriptor becomes 17, leaving three codewords after the declared
  // length.
  if ((flags & 0x80) != 0 && static_cast<int>(codewords.size()) > tail) {
    codewords[0] = static_cast<int>(codewords.size()) - tail;
  }
  pelindor::Candidate candidate;
  pelindor::pdf417::DecodedBitStreamParser::Decode(codewords, 0, nullptr,
                                                   &candidate);
}

void FuzzAssembly(Input& input) {
  using pelindor::pdf417::testing::DrawnSymbol;
  using pelindor::pdf417::testing::kFieldSize;
  using pelindor::pdf417::testing::PatternOf;
  DrawnSymbol symbol;
  symbol.columns = 1 + input.Byte() % 30;
  symbol.rows = 3 + input.Byte() % 88;
  const int levels = input.Byte();
  symbol.ec_level = levels & 7;
  // Bit 3 makes the indicators claim a level from 0 to 9 that need not match the one drawn.
  if ((levels & 8) != 0) symbol.claimed_level = (levels >> 4) % 10;
  const int left_rows = input.Byte();
  if (left_rows != 0) symbol.left_claimed_rows = left_rows % 91;
  // Can be negative: 3 rows, 1 column and level 7 give 3 - 256 = -253. The loop below then adds
  // nothing and `data` stays empty, which is why data[0] is guarded.
  const int data_count = symbol.rows * symbol.columns - (2 << symbol.ec_level);
  const int given = input.Byte();
  for (int i = 0; i < data_count; ++i) {
    symbol.data.push_back(i < given && !input.empty() ? input.Word() % kFieldSize
                                                      : 900);
  }
  if (!symbol.data.empty() && (given & 1) == 0) symbol.data[0] = data_count;
  while (!input.empty()) {
    const int index = input.Word();
    // The range is 3 * 929 patterns plus one extra number for a blank cell. 1000, for instance, is
    // value 71 in cluster 3, since 1000 / 929 * 3 is 3.
    const int pattern = input.Word() % (3 * kFieldSize + 1);
    symbol.replaced_cells.push_back(
        {index, pattern == 3 * kFieldSize
                    ? 0
                    : PatternOf(pattern % kFieldSize, pattern / kFieldSize * 3)});
  }
  const pelindor::BwImage image = symbol.Draw();
  // The drawing has one exact codeword width, so it serves as both minimum and maximum.
  const int width = symbol.codeword_width();
  pelindor::Candidate candidate;
  pelindor::pdf417::Decoder::Decode(image, symbol.start_x(), symbol.stop_x(),
                                    width, width, nullptr, &candidate);
  // The same symbol read from its right row indicator leftwards.
  pelindor::Candidate from_right;
  pelindor::pdf417::Decoder::DecodeFromRight(image, symbol.stop_x(), width,
                                             width, nullptr, &from_right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input input(data, size);
  if (input.Byte() < 128) {
    FuzzParser(input);
  } else {
    FuzzAssembly(input);
  }
  return 0;
}
