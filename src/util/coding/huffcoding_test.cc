/*
 * Checks that codes built from symbol counts get the expected lengths, that encoder entries form a
 * prefix code which can be read back, and that a saved table restores only when intact. Counts go
 * through Create, and the result is judged by its per-symbol lengths or by a filled TableEncoder.
 * An entry holds the code length from bit 27 upward and the code below it, with the first bit sent
 * in the lowest place.
 */
#include "util/coding/huffcoding.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/coding/bitcoding.h"

namespace {

std::vector<int> Lengths(const HuffmanCode& code) {
  std::vector<int> lengths;
  for (int i = 0; i < code.num_symbols(); ++i) lengths.push_back(code.length(i));
  return lengths;
}

TEST(HuffmanCodeTest, BuildsExpectedLengths) {
  struct Case {
    std::vector<int> counts;
    int max_length;
    std::vector<int> lengths;
  };
  // For counts 1, 1, 2, 3, 5, 8 the merged groups weigh 3, 6, 9 and 15, which gives the lengths
  // below; plain sums would give 5, 5, 4, 3, 2, 1. With a cap of 3 the lengths still use up the
  // code space exactly: 4/8 + 2/4 = 1.
  const Case cases[] = {
      {{1, 1}, 27, {1, 1}},
      {{0, 1}, 27, {1, 1}},
      {{10, 1, 1}, 27, {1, 2, 2}},
      {{5}, 27, {1}},
      // Merged groups count one more than their sum.
      {{1, 1, 2, 3, 5, 8}, 27, {4, 4, 3, 2, 2, 2}},
      {{1, 1, 2, 3, 5, 8}, 3, {3, 3, 3, 3, 2, 2}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HuffmanCode> code(HuffmanCode::Create(
        c.counts.data(), static_cast<int>(c.counts.size()), c.max_length));
    EXPECT_EQ(Lengths(*code), c.lengths);
  }
  // Each pair is a symbol and its count. Symbol 1 has no pair, yet it still gets a code.
  const int pairs[] = {2, 10, 0, 3, 0, 1};  // symbol 0's later count wins
  std::unique_ptr<HuffmanCode> from_pairs(
      HuffmanCode::CreateFromFreqCountPairs(pairs, 3, 3, 27));
  EXPECT_EQ(Lengths(*from_pairs), (std::vector<int>{2, 2, 1}));
}

TEST(HuffmanCodeTest, CanonicalReversedCodes) {
  const int counts[] = {10, 1, 1};
  std::unique_ptr<HuffmanCode> code(HuffmanCode::Create(counts, 3, 27));
  TableEncoder table;
  code->InitializeEncoder(&table);
  EXPECT_EQ(table.entry(0), (1u << 27) | 0);
  // Among codes of equal length the higher symbol takes the lower code, so symbol 1 has 11 and
  // symbol 2 has 10.
  EXPECT_EQ(table.entry(1), (2u << 27) | 3);
  EXPECT_EQ(table.entry(2), (2u << 27) | 1);  // code 10, reversed 01
  const int one[] = {4};
  std::unique_ptr<HuffmanCode> single(HuffmanCode::Create(one, 1, 27));
  single->InitializeEncoder(&table);
  EXPECT_EQ(table.entry(0), 0x08000000u);
}

TEST(HuffmanCodeTest, RandomCodesAreDecodablePrefixCodes) {
  std::mt19937 random(3);
  std::vector<int> counts(40);
  for (int& c : counts) c = static_cast<int>(random() % 1000);
  std::unique_ptr<HuffmanCode> code(HuffmanCode::Create(counts.data(), 40, 8));
  TableEncoder table;
  code->InitializeEncoder(&table);
  std::vector<int> message;
  Encoder out;
  BitEncoder writer(&out);
  for (int i = 0; i < 500; ++i) {
    const int symbol = static_cast<int>(random() % 40);
    message.push_back(symbol);
    const uint32_t entry = table.entry(symbol);
    ASSERT_LE(TableEncoder::Length(entry), 8);
    writer.PutBits(TableEncoder::Length(entry), TableEncoder::Code(entry));
  }
  // Flush has to come before base and length are taken, so that the bits of the last codes are in
  // the buffer the reader sees.
  writer.Flush();
  // Decode bit by bit against the table.
  BitDecoder reader(out.base(), out.length());
  for (int want : message) {
    uint32_t code_bits = 0;
    int found = -1;
    // Bits are gathered until length and code together equal some entry. If one code were the
    // prefix of another, the shorter would match first and the wrong symbol would turn up.
    for (int length = 1; length <= 8 && found < 0; ++length) {
      uint32_t bit;
      ASSERT_TRUE(reader.GetBits(1, &bit));
      code_bits |= bit << (length - 1);
      for (int s = 0; s < 40; ++s) {
        if (table.entry(s) == ((static_cast<uint32_t>(length) << 27) | code_bits)) {
          found = s;
        }
      }
    }
    // One wrong symbol would leave the reader at the wrong bit for all that follow, so the test
    // stops here.
    ASSERT_EQ(found, want);
  }
}

TEST(HuffmanCodeTest, SaveRestoreAndCorruption) {
  const int counts[] = {7, 1, 3, 3, 0, 12};
  std::unique_ptr<HuffmanCode> code(HuffmanCode::Create(counts, 6, 27));
  // The leading 'x' shows that Save appends; it is skipped below, so 18 of the 19 bytes are
  // consumed.
  std::vector<char> saved = {'x'};
  code->Save(&saved);
  ASSERT_EQ(saved.size(), 1u + 6 + 12);
  const char* data = saved.data() + 1;
  const int len = static_cast<int>(saved.size()) - 1;
  int consumed = 0;
  std::unique_ptr<HuffmanCode> restored(HuffmanCode::SafeRestore(data, len, &consumed));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(consumed, 18);
  EXPECT_EQ(Lengths(*restored), Lengths(*code));
  // Every changed byte of the header and lengths, and of the checksum.
  for (int i = 0; i < len; ++i) {
    std::vector<char> corrupt(data, data + len);
    corrupt[static_cast<size_t>(i)] ^= 0x10;
    EXPECT_EQ(HuffmanCode::SafeRestore(corrupt.data(), len, &consumed), nullptr) << i;
  }
  // 11 bytes is less than the 12 a table takes beyond its one byte per symbol; len - 1 loses just
  // the last byte.
  EXPECT_EQ(HuffmanCode::SafeRestore(data, 11, &consumed), nullptr);
  EXPECT_EQ(HuffmanCode::SafeRestore(data, len - 1, &consumed), nullptr);
}

TEST(HuffmanCodeTest, RestoreRejectsBadSymbolCounts) {
  // As a signed int the first two counts are negative and the third is the largest value, where
  // adding any overhead would overflow. 100 is plausible but needs more than the 40 bytes given.
  for (uint32_t n : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 100u}) {
    std::vector<char> bytes = {'\xFB', '\x63', '\xF6', '\x7A'};
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(n >> (8 * i)));
    bytes.resize(40, '\x01');
    int consumed = -1;
    EXPECT_EQ(HuffmanCode::SafeRestore(bytes.data(), static_cast<int>(bytes.size()),
                                       &consumed),
              nullptr)
        << n;
    EXPECT_EQ(consumed, -1);
  }
}

TEST(HuffmanCodeTest, DumpPrintsEachLength) {
  const int counts[] = {1, 1};
  std::unique_ptr<HuffmanCode> code(HuffmanCode::Create(counts, 2, 27));
  testing::internal::CaptureStdout();
  code->Dump("x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Table x:\n    0:  1 bits\n    1:  1 bits\n");
}

TEST(HuffmanCodeDeathTest, FatalChecks) {
  const int counts[] = {1, 1, 1};
  // One bit gives only two codes, too few for three symbols.
  EXPECT_DEATH(HuffmanCode::Create(counts, 3, 1), "n <= \\(1u << max_length\\)");
  EXPECT_DEATH(HuffmanCode::Restore("short", 5, nullptr),
               "invalid serialized huffman code");
}

}  // namespace
