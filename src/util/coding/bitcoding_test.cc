/*
 * Checks the bit writer and reader against each other and against fixed byte patterns. A long
 * random mix of plain fields and gamma codes is written, flushed and read back in the same order,
 * so fields fall across word boundaries at many offsets. Other cases cover the table built at
 * load, reads and skips that run past the input, and the longest gamma code.
 */
#include "util/coding/bitcoding.h"

#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(BitCodingTest, GammaTableIsReadyAtLoad) {
  EXPECT_EQ(BitEncoder::gamma_[0], 0u);
  EXPECT_EQ(BitEncoder::gamma_[1], 0x01000000u);
  EXPECT_EQ(BitEncoder::gamma_[2], 0x03000001u);  // bits 1, 0, 0
  // The top byte is the length, 5. The code's bits, first one lowest, make binary 01011, which is
  // 0x0B.
  EXPECT_EQ(BitEncoder::gamma_[5], 0x0500000Bu);  // bits 1, 1, 0, 1, 0
  EXPECT_EQ(BitEncoder::gamma_[255] >> 24, 15u);
  EXPECT_EQ(BitEncoder::mask_[0], 0u);
  EXPECT_EQ(BitEncoder::mask_[64], ~uint64_t{0});
}

TEST(BitCodingTest, ReverseAndUnparse) {
  EXPECT_EQ(BitEncoder::ReverseBits(3, 0b110), 0b011u);
  EXPECT_EQ(BitEncoder::ReverseBits(0, 0xFFFF), 0u);
  EXPECT_EQ(BitEncoder::ReverseBits(32, 1), 0x80000000u);
  char buf[8];
  // 6 is binary 0110, which reads the same from either end; the buffer needs n + 1 bytes for the
  // NUL.
  EXPECT_STREQ(BitEncoder::UnparseLSBFirst(buf, 6, 4), "0110");
}

TEST(BitCodingTest, RandomFieldsAndGammaCodesRoundTrip) {
  std::mt19937_64 random(7);
  struct Field {
    int width;  // 0 marks a gamma code
    uint64_t value;
  };
  std::vector<Field> fields;
  for (int i = 0; i < 3000; ++i) {
    if (random() % 4 == 0) {
      // The random shift varies the bit width, so both tabulated and computed codes occur.
      const uint32_t v = static_cast<uint32_t>(random()) >> (random() % 32);
      fields.push_back({0, v == 0 ? 1 : v});
    } else {
      int width = 1 + static_cast<int>(random() % 64);
      // The writer keeps just the low `width` bits, so the expected value is masked to match.
      fields.push_back({width, random() & BitEncoder::mask_[width]});
    }
  }
  Encoder out;
  BitEncoder writer(&out);
  for (const Field& f : fields) {
    if (f.width == 0) {
      writer.PutGamma(static_cast<uint32_t>(f.value));
    } else {
      writer.PutBits64(f.width, f.value);
    }
  }
  writer.Flush();
  BitDecoder reader(out.base(), out.length());
  for (const Field& f : fields) {
    if (f.width == 0) {
      uint32_t v;
      ASSERT_TRUE(reader.GetGamma(&v));
      ASSERT_EQ(v, f.value);
    } else if (f.width <= 32 && f.width % 3 == 0) {
      // Narrow widths divisible by 3 use the 32-bit reader, so both readers take turns on one
      // stream.
      uint32_t v;
      ASSERT_TRUE(reader.GetBits(f.width, &v));
      ASSERT_EQ(v, f.value);
    } else {
      uint64_t v;
      ASSERT_TRUE(reader.GetBits64(f.width, &v));
      ASSERT_EQ(v, f.value) << f.width;
    }
  }
  // Flush pads to a whole byte, so any bits left over are zeros.
  uint32_t padding;
  while (reader.GetBits(1, &padding)) EXPECT_EQ(padding, 0u);
}

TEST(BitCodingTest, ReadsPastTheEndFail) {
  // The first byte supplies the low bits, so 16 bits read as 0x1234.
  const unsigned char bytes[3] = {0x34, 0x12, 0xAB};
  BitDecoder reader(bytes, sizeof bytes);
  uint32_t v;
  ASSERT_TRUE(reader.GetBits(16, &v));
  EXPECT_EQ(v, 0x1234u);
  ASSERT_TRUE(reader.GetBits(8, &v));
  EXPECT_EQ(v, 0xABu);
  EXPECT_FALSE(reader.GetBits(9, &v));
  EXPECT_TRUE(reader.done());
}

TEST(BitCodingTest, SkipsWithinAndPastTheInput) {
  std::vector<unsigned char> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  struct Case {
    int first_read;  // bits read before the skip
    int skip;
    bool ok;
  };
  const Case cases[] = {
      {0, 0, true},     {0, 8, true},   {3, 61, true},  {5, 100, true},
      {0, 152, true},   {8, 152, true}, {0, 160, true}, {0, 161, false},
      {4, 157, false},  {0, 1000, false}, {64, 96, true}, {64, 97, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_read << "+" << c.skip);
    BitDecoder reader(bytes.data(), bytes.size());
    uint64_t ignored;
    if (c.first_read > 0) {
      ASSERT_TRUE(reader.GetBits64(c.first_read, &ignored));
    }
    EXPECT_EQ(reader.SkipBits(c.skip), c.ok);
    const int position = c.first_read + c.skip;
    if (!c.ok) {
      EXPECT_TRUE(reader.done());
      EXPECT_FALSE(reader.GetBits64(1, &ignored));
      continue;
    }
    if (position < 160) {
      uint64_t bit;
      ASSERT_TRUE(reader.GetBits64(1, &bit));
      // Byte i holds the value i, so the next bit shows whether the skip landed at the right
      // position.
      EXPECT_EQ(bit, (bytes[static_cast<size_t>(position / 8)] >> (position % 8)) & 1u);
    } else {
      EXPECT_TRUE(reader.done());
    }
  }
}

TEST(BitCodingTest, GammaOfMoreThan31OnesFails) {
  const std::vector<unsigned char> ones(8, 0xFF);
  BitDecoder reader(ones.data(), ones.size());
  uint32_t v;
  EXPECT_FALSE(reader.GetGamma(&v));
  Encoder out;
  BitEncoder writer(&out);
  // This code has 31 ones, a zero and 31 low bits, 63 in all, and is the longest that GetGamma
  // accepts.
  writer.PutGamma(0xFFFFFFFF);
  writer.Flush();
  BitDecoder large(out.base(), out.length());
  ASSERT_TRUE(large.GetGamma(&v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
}

}  // namespace
