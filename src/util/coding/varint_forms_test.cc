/*
 * Exercises the 64-bit, backward and two-value varint forms and the Encoder that stores them. One
 * set of boundary values drives both round-trip tests: each value is encoded once and then read by
 * every matching parser, which must stop at the same place. Failure cases start from outputs of 7
 * and check that they stay 7. The Encoder tests cover growth, moves and the two fatal checks.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/coding/coder.h"
#include "util/coding/two_values_varint.h"
#include "util/coding/varint.h"

namespace {

using util::coding::TwoValuesVarint;

std::string Encode64(uint64_t value) {
  char buffer[Varint::kMax64];
  // The range constructor takes the end that Encode64 returns, so zero bytes inside the form would
  // be kept.
  return std::string(buffer, Varint::Encode64(buffer, value));
}

// Every length boundary of the 64-bit form: 2^(7k) - 1 and 2^(7k).
std::vector<uint64_t> BoundaryValues() {
  std::vector<uint64_t> values = {0, ~uint64_t{0}, uint64_t{1} << 63};
  // k = 1 gives 127 and 128, the last one-byte and first two-byte values. k = 9 yields 2^63 again,
  // so the list has 21 entries, one of them repeated.
  for (int k = 1; k <= 9; ++k) {
    values.push_back((uint64_t{1} << (7 * k)) - 1);
    values.push_back(uint64_t{1} << (7 * k));
  }
  return values;
}

TEST(VarintTest, Encode64KnownForms) {
  EXPECT_EQ(Encode64(127), "\x7f");
  EXPECT_EQ(Encode64(128), std::string("\x80\x01"));
  EXPECT_EQ(Encode64(0xFFFFFFFF), "\xff\xff\xff\xff\x0f");
  EXPECT_EQ(Encode64(uint64_t{1} << 63), std::string(9, '\x80') + "\x01");
  // 35 one bits fill exactly five bytes, where Encode64 finishes by itself. The next value, 2^35,
  // needs a sixth byte and goes through the final hand-over to Encode32.
  EXPECT_EQ(Encode64(0x7FFFFFFFF), "\xff\xff\xff\xff\x7f");
  EXPECT_EQ(Encode64(0x800000000), std::string("\x80\x80\x80\x80\x80\x01"));
}

TEST(VarintTest, EveryFormRoundTripsAtEveryLengthBoundary) {
  for (uint64_t value : BoundaryValues()) {
    SCOPED_TRACE(value);
    const std::string form = Encode64(value);
    ASSERT_EQ(static_cast<int>(form.size()), Varint::Length64(value));
    ASSERT_EQ(Encoder::varint64_length(value), Varint::Length64(value));
    // The existing "x" must survive, which shows that appending leaves earlier bytes alone.
    std::string appended = "x";
    Varint::Append64(&appended, value);
    EXPECT_EQ(appended, "x" + form);

    const char* begin = form.data();
    const char* end = begin + form.size();
    uint64_t parsed = 0;
    EXPECT_EQ(Varint::Parse64(begin, &parsed), end);
    EXPECT_EQ(parsed, value);
    // Clearing the result keeps the previous parse from satisfying the next check.
    parsed = 0;
    EXPECT_EQ(Varint::Parse64WithLimit(begin, end, &parsed), end);
    EXPECT_EQ(parsed, value);
    // For a one-byte form this limit equals begin, so the range is empty; for longer forms the
    // scan meets only continuation bytes and gives up.
    EXPECT_EQ(Varint::Parse64WithLimit(begin, end - 1, &parsed), nullptr);
    parsed = 0;
    EXPECT_EQ(Varint::Parse64BackwardSlow(end, begin, &parsed), begin);
    EXPECT_EQ(parsed, value);
    EXPECT_EQ(Varint::Skip64BackwardSlow(end, begin), begin);

    // The form does not depend on the width of the type, so the 32-bit parsers must accept the
    // same bytes. The largest value that gets here is 2^28, which takes five bytes.
    if (value <= 0xFFFFFFFF) {
      const auto value32 = static_cast<uint32_t>(value);
      uint32_t parsed32 = 0;
      EXPECT_EQ(Varint::Parse32(begin, &parsed32), end);
      EXPECT_EQ(parsed32, value32);
      parsed32 = 0;
      EXPECT_EQ(Varint::Parse32BackwardSlow(end, begin, &parsed32), begin);
      EXPECT_EQ(parsed32, value32);
      std::string appended32;
      Varint::Append32(&appended32, value32);
      EXPECT_EQ(appended32, form);
    }
  }
}

TEST(VarintTest, OverlongOrOutOfRangeFormsFail) {
  uint32_t v32 = 7;
  uint64_t v64 = 7;
  // 0x10 in the fifth byte would be bit 32, one more than fits.
  EXPECT_EQ(Varint::Parse32Fallback("\xff\xff\xff\xff\x10", &v32), nullptr);
  // The fifth byte already fails, so the sixth is not reached.
  EXPECT_EQ(Varint::Parse32Fallback("\xff\xff\xff\xff\xff\x01", &v32), nullptr);
  const std::string nine_ff(9, '\xff');
  EXPECT_EQ(Varint::Parse64Fallback((nine_ff + "\x02").data(), &v64), nullptr);
  EXPECT_EQ(v32, 7u);
  EXPECT_EQ(v64, 7u);
  // The zero byte is built by count, since a literal "\0" would convert to an empty string.
  const std::string zero_padded = std::string(9, '\x80') + std::string(1, '\0');
  EXPECT_EQ(Varint::Parse64Fallback(zero_padded.data(), &v64),
            zero_padded.data() + 10);
  EXPECT_EQ(v64, 0u);
  // The first byte is passed as the positive 0x80; any value below 0x80 would be taken as a
  // complete form.
  auto [end, value] = Varint::Parse64FallbackPair(zero_padded.data(), 0x80);
  EXPECT_EQ(end, zero_padded.data() + 10);
  EXPECT_EQ(value, 0u);
}

TEST(VarintTest, BackwardParseRejectsMissingOrOverlongForms) {
  uint32_t v32 = 7;
  uint64_t v64 = 7;
  const std::string one = "\x05";
  // p equal to base means there is no byte to look at.
  EXPECT_EQ(Varint::Parse32BackwardSlow(one.data(), one.data(), &v32), nullptr);
  const std::string open = "\x85";
  // The only byte has its high bit set, so nothing ends at p.
  EXPECT_EQ(Varint::Parse32BackwardSlow(open.data() + 1, open.data(), &v32),
            nullptr);
  // Six continuation bytes before the last byte: too long for 32 bits.
  const std::string six = std::string(6, '\x80') + "\x01";
  EXPECT_EQ(Varint::Parse32BackwardSlow(six.data() + six.size(), six.data(), &v32),
            nullptr);
  // A form of maximal length whose last byte is too large is no value.
  const std::string big32 = "\xff\xff\xff\xff\x10";
  EXPECT_EQ(Varint::Parse32BackwardSlow(big32.data() + 5, big32.data(), &v32),
            nullptr);
  // Skipping must refuse an out-of-range value as well, not just find its start.
  EXPECT_EQ(Varint::Skip32BackwardSlow(big32.data() + 5, big32.data()), nullptr);
  const std::string big64 = std::string(9, '\xff') + "\x02";
  EXPECT_EQ(Varint::Parse64BackwardSlow(big64.data() + 10, big64.data(), &v64),
            nullptr);
  // Ten continuation bytes and a last one make eleven, one over kMax64.
  const std::string long64 = std::string(10, '\x80') + "\x01";
  EXPECT_EQ(Varint::Skip64BackwardSlow(long64.data() + 11, long64.data()), nullptr);
  EXPECT_EQ(v32, 7u);
  EXPECT_EQ(v64, 7u);
  // The walk stops at the base even inside continuation bytes.
  const std::string tail = "\x80\x80\x01";
  // From this base the form is 0x80 0x01, or 128. A walk to the start of the string would have
  // given 16384.
  EXPECT_EQ(Varint::Parse32BackwardSlow(tail.data() + 3, tail.data() + 1, &v32),
            tail.data() + 1);
  EXPECT_EQ(v32, 128u);
}

TEST(TwoValuesVarintTest, KnownFormsAndRoundTrips) {
  struct Case {
    uint32_t a, b;
    std::string bytes;
  };
  // In the first case 1 takes the low half and 2 the high half of one byte, 0x21. In the third,
  // the 1 of 0x10 moves to the second byte, giving 0x100, whose varint is 0x80 0x02.
  const Case cases[] = {
      {1, 2, "\x21"},
      {0, 0, std::string(1, '\0')},
      {0x10, 0, "\x80\x02"},
  };
  for (const Case& c : cases) {
    std::string out;
    TwoValuesVarint::Encode32(&out, c.a, c.b);
    EXPECT_EQ(out, c.bytes) << c.a << "," << c.b;
    std::string same;
    Varint::EncodeTwo32Values(&same, c.a, c.b);
    EXPECT_EQ(same, out);
  }
  const std::vector<uint64_t> values = BoundaryValues();
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      std::string out;
      TwoValuesVarint::Encode64(&out, a, b);
      // 128 interleaved bits at 7 per byte need 19 bytes; the 64 bits of the smaller pair need 10.
      ASSERT_LE(out.size(), 19u);
      uint64_t da = 0, db = 0;
      const char* end = out.data() + out.size();
      EXPECT_EQ(TwoValuesVarint::Decode64Slow(out.data(), &da, &db), end);
      EXPECT_EQ(TwoValuesVarint::Decode64WithLimit(out.data(), end, &da, &db), end);
      EXPECT_EQ(da, a);
      EXPECT_EQ(db, b);
      EXPECT_EQ(TwoValuesVarint::Decode64WithLimit(out.data(), end - 1, &da, &db),
                nullptr);
      // The casts keep the low 32 bits, so large boundary values turn into 0 or all ones here.
      const auto a32 = static_cast<uint32_t>(a), b32 = static_cast<uint32_t>(b);
      std::string out32;
      TwoValuesVarint::Encode32(&out32, a32, b32);
      ASSERT_LE(out32.size(), 10u);
      uint32_t a2 = 0, b2 = 0;
      const char* end32 = out32.data() + out32.size();
      EXPECT_EQ(TwoValuesVarint::Decode32Slow(out32.data(), &a2, &b2), end32);
      EXPECT_EQ(TwoValuesVarint::Decode32WithLimit(out32.data(), end32, &a2, &b2),
                end32);
      EXPECT_EQ(a2, a32);
      EXPECT_EQ(b2, b32);
    }
  }
  uint32_t a = 0, b = 0;
  // The tenth byte may hold only bit 63, so 2 is too large.
  const std::string too_big = std::string(9, '\xff') + "\x02";
  EXPECT_EQ(TwoValuesVarint::Decode32Slow(too_big.data(), &a, &b), nullptr);
}

TEST(EncoderTest, GrowsFromNothingAndKeepsWrittenBytes) {
  Encoder e;
  EXPECT_TRUE(e.ensure_allowed());
  e.Ensure(5);
  EXPECT_EQ(e.avail(), 5u);  // max(2 * 0, 0 + 5)
  for (int i = 0; i < 1000; ++i) {
    // Room for the longest form is secured before each put, though these values take only one to
    // five bytes.
    e.Ensure(Varint::kMax64);
    e.put_varint64(static_cast<uint64_t>(i) << 20);
  }
  const char* p = e.base();
  const char* limit = p + e.length();
  for (int i = 0; i < 1000; ++i) {
    uint64_t v;
    p = Varint::Parse64WithLimit(p, limit, &v);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(v, static_cast<uint64_t>(i) << 20);
  }
  // Ending exactly at the limit shows that nothing extra was written between or after the values.
  EXPECT_EQ(p, limit);
  Encoder moved(std::move(e));
  EXPECT_EQ(e.length(), 0u);  // NOLINT(bugprone-use-after-move)
  moved.Resize(3);
  EXPECT_EQ(moved.length(), 3u);
  Encoder assigned;
  // The target already owns a buffer, so the move assignment has something to replace.
  assigned.Ensure(1);
  assigned = std::move(moved);
  EXPECT_EQ(assigned.length(), 3u);
}

// A buffer supplied by the caller cannot be enlarged, so asking for 5 bytes of 4 is fatal. Resize
// may only cut, so 1 is too long for an empty encoder.
TEST(EncoderDeathTest, FixedBufferCannotGrowAndResizeOnlyShortens) {
  EXPECT_DEATH(
      {
        char buffer[4];
        Encoder e(buffer, sizeof buffer);
        e.Ensure(5);
      },
      "ensure_allowed\\(\\)");
  EXPECT_DEATH(
      {
        Encoder e;
        e.Resize(1);
      },
      "length\\(\\) >= n");
}

}  // namespace
