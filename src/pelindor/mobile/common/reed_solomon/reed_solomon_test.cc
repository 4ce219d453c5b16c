#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace pelindor {
namespace {

// Systematic encoder: the check codewords are the negated remainder of
// data * x^num_ec divided by prod (x - alpha^(base + i)).
std::vector<int> Encode(const GF& field, const std::vector<int>& data,
                        int num_ec) {
  GFPoly generator = field.GetOne();
  for (int i = 0; i < num_ec; ++i) {
    generator = generator.Multiply(GFPoly(
        &field, {1, field.Subtract(0, field.Exp(field.generator_base() + i))}));
  }
  const GFPoly message = GFPoly(&field, data).MultiplyByMonomial(num_ec, 1);
  GFPoly remainder = field.GetZero();
  message.Divide(generator, &remainder);
  std::vector<int> codeword = data;
  codeword.resize(data.size() + num_ec, 0);
  for (int d = 0; d <= remainder.GetDegree(); ++d) {
    codeword[codeword.size() - 1 - d] =
        field.Subtract(0, remainder.GetCoefficient(d));
  }
  return codeword;
}

std::vector<int> RandomData(const GF& field, int count, std::mt19937& rng) {
  std::uniform_int_distribution<int> value(0, field.size() - 1);
  std::vector<int> data(count);
  for (int& v : data) v = value(rng);
  return data;
}

// Corrupts `count` distinct positions (not in `avoid`) with non-zero offsets.
std::vector<int> Corrupt(const GF& field, std::vector<int>* codeword,
                         int count, std::mt19937& rng,
                         const std::vector<int>& avoid = {}) {
  std::vector<int> positions;
  for (int i = 0; i < static_cast<int>(codeword->size()); ++i) {
    if (std::find(avoid.begin(), avoid.end(), i) == avoid.end()) {
      positions.push_back(i);
    }
  }
  std::shuffle(positions.begin(), positions.end(), rng);
  positions.resize(count);
  std::uniform_int_distribution<int> offset(1, field.size() - 1);
  for (int p : positions) {
    (*codeword)[p] = field.Add((*codeword)[p], offset(rng));
  }
  return positions;
}

struct FieldCase {
  std::string name;
  const GF* field;
  int num_data;
  int num_ec;
};

class ReedSolomonFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ReedSolomonFieldTest, CorrectsUpToCapacityAndRefusesBeyond) {
  const FieldCase& c = GetParam();
  const GF& field = *c.field;
  const ReedSolomonDecoder decoder(field);
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<int> original =
        Encode(field, RandomData(field, c.num_data, rng), c.num_ec);

    std::vector<int> clean = original;
    ASSERT_TRUE(decoder.Decode(c.num_ec, {}, &clean));
    EXPECT_EQ(clean, original);

    const int capacity = c.num_ec / 2;
    std::vector<int> damaged = original;
    Corrupt(field, &damaged, capacity, rng);
    ASSERT_TRUE(decoder.Decode(c.num_ec, {}, &damaged)) << "trial " << trial;
    EXPECT_EQ(damaged, original);

    // Errors at the word's first and last codewords: the ends of the
    // positions the error locator's roots are sought among.
    if (capacity >= 2) {
      std::vector<int> ends = original;
      const int last = static_cast<int>(ends.size()) - 1;
      ends[0] = field.Add(ends[0], 1 + trial % (field.size() - 1));
      ends[last] = field.Add(ends[last], 1 + (trial * 7) % (field.size() - 1));
      ASSERT_TRUE(decoder.Decode(c.num_ec, {}, &ends)) << "trial " << trial;
      EXPECT_EQ(ends, original);
    }

    // Erasures cost one check codeword each, unknown errors two.
    const int num_erasures = c.num_ec / 3;
    std::vector<int> erased = original;
    const std::vector<int> erasures =
        Corrupt(field, &erased, num_erasures, rng);
    Corrupt(field, &erased, (c.num_ec - num_erasures) / 2, rng, erasures);
    ASSERT_TRUE(decoder.Decode(c.num_ec, erasures, &erased));
    EXPECT_EQ(erased, original);

    // Beyond the capacity the decoder refuses or, rarely, lands on another
    // codeword; it never claims to have restored the original.
    std::vector<int> broken = original;
    Corrupt(field, &broken, capacity + 1, rng);
    if (decoder.Decode(c.num_ec, {}, &broken)) {
      EXPECT_NE(broken, original);
    }
  }
}

// With an odd number of check codewords (2t + 1) codewords differ in at
// least 2t + 2 places, so a word with t + 1 errors is at least t + 1 away
// from every codeword: correcting it would be a guess. Compact Aztec
// symbols carry as few as three data check codewords and five in the mode
// message.
TEST(ReedSolomonDecoderTest, OddCheckCountsRefuseOneErrorBeyondCapacity) {
  const FieldCase cases[] = {
      {"AztecCompactData", &GF::AztecData64Field(), 18, 3},
      {"AztecCompactParameter", &GF::AztecParameterField(), 2, 5},
      {"QRCode", &GF::QRCodeField(), 30, 9},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReedSolomonDecoder decoder(*c.field);
    std::mt19937 rng(99);
    for (int trial = 0; trial < 300; ++trial) {
      const std::vector<int> original =
          Encode(*c.field, RandomData(*c.field, c.num_data, rng), c.num_ec);
      std::vector<int> broken = original;
      Corrupt(*c.field, &broken, c.num_ec / 2 + 1, rng);
      ASSERT_FALSE(decoder.Decode(c.num_ec, {}, &broken)) << "trial " << trial;
      // The same with two erasures: one error more than the rest corrects.
      std::vector<int> erased = original;
      const std::vector<int> erasures = Corrupt(*c.field, &erased, 2, rng);
      Corrupt(*c.field, &erased, (c.num_ec - 2) / 2 + 1, rng, erasures);
      ASSERT_FALSE(decoder.Decode(c.num_ec, erasures, &erased)) << "trial " << trial;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllFields, ReedSolomonFieldTest,
    testing::Values(
        FieldCase{"QRCode", &GF::QRCodeField(), 30, 10},
        FieldCase{"QRCodeFullLength", &GF::QRCodeField(), 225, 30},
        FieldCase{"DataMatrix", &GF::DataMatrixField(), 18, 14},
        FieldCase{"AztecParameter", &GF::AztecParameterField(), 5, 6},
        FieldCase{"AztecData64", &GF::AztecData64Field(), 20, 12},
        FieldCase{"AztecData256", &GF::AztecData256Field(), 40, 20},
        FieldCase{"AztecData1024", &GF::AztecData1024Field(), 100, 30},
        FieldCase{"AztecData4096", &GF::AztecData4096Field(), 200, 40},
        FieldCase{"DOVRACodeMetadata", &GF::DOVRACodeMetadataField(), 1, 2},
        FieldCase{"DOVRACodePayload", &GF::DOVRACodePayloadField(), 17, 18},
        FieldCase{"PDF417", &ModulusGF::PDF417Field(), 40, 16},
        FieldCase{"PDF417Odd", &ModulusGF::PDF417Field(), 9, 7}),
    [](const testing::TestParamInfo<FieldCase>& info) {
      return info.param.name;
    });

TEST(GFTest, TableValues) {
  const GF& qr = GF::QRCodeField();
  EXPECT_EQ(qr.Exp(8), 0x1D);
  EXPECT_EQ(qr.Exp(255), 1);
  EXPECT_EQ(qr.Multiply(2, 128), 0x1D);
  EXPECT_EQ(qr.Inverse(1), 1);
  for (int x = 1; x < 256; ++x) EXPECT_EQ(qr.Multiply(x, qr.Inverse(x)), 1);

  const ModulusGF& pdf = ModulusGF::PDF417Field();
  EXPECT_EQ(pdf.size(), 929);
  EXPECT_EQ(pdf.Exp(1), 3);
  EXPECT_EQ(pdf.Multiply(3, 310), 1);
  EXPECT_EQ(pdf.Inverse(3), 310);
  EXPECT_EQ(pdf.Subtract(2, 5), 926);

  EXPECT_EQ(&GF::AztecData256Field(), &GF::DataMatrixField());
  EXPECT_EQ(&GF::DOVRACodePayloadField(), &GF::QRCodeField());
}

TEST(GFPolyTest, LeadingZerosAreDropped) {
  const GF& field = GF::QRCodeField();
  const GFPoly constant(&field, {0, 0, 5});
  EXPECT_EQ(constant.GetDegree(), 0);
  EXPECT_EQ(constant.GetCoefficient(0), 5);
  const GFPoly zero(&field, {0, 0});
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.GetDegree(), 0);
}

// Evaluation, which the error locator search runs at every element of the
// field, agrees with Horner's rule through the field's own Add and Multiply
// at every element, for polynomials with zero coefficients and zero values
// along the way, one point at a time and many at once.
TEST(GFPolyTest, EvaluationMatchesFieldArithmeticAtEveryElement) {
  const struct {
    const char* name;
    const GF* field;
  } kFields[] = {
      {"QRCode", &GF::QRCodeField()},
      {"DataMatrix", &GF::DataMatrixField()},
      {"AztecParameter", &GF::AztecParameterField()},
      {"AztecData64", &GF::AztecData64Field()},
      {"AztecData1024", &GF::AztecData1024Field()},
      {"AztecData4096", &GF::AztecData4096Field()},
      {"PDF417", &ModulusGF::PDF417Field()},
  };
  std::mt19937 rng(7);
  for (const auto& test : kFields) {
    SCOPED_TRACE(test.name);
    const GF& field = *test.field;
    for (const int degree : {1, 2, 5, 16}) {
      std::vector<int> coefficients = RandomData(field, degree + 1, rng);
      coefficients[0] = 1;
      coefficients[1] = 0;
      const GFPoly poly(&field, coefficients);
      std::vector<int> expected(field.size());
      for (int x = 0; x < field.size(); ++x) {
        expected[x] = coefficients[0];
        for (size_t i = 1; i < coefficients.size(); ++i) {
          expected[x] = field.Add(field.Multiply(x, expected[x]), coefficients[i]);
        }
        ASSERT_EQ(poly.EvaluateAt(x), expected[x]) << "degree " << degree << " at " << x;
      }
      // Many points at once: every element but 0, then spans that end
      // part-way through a group of points evaluated together, and spans
      // holding 0, which the batched evaluation leaves to EvaluateAt.
      std::vector<int> elements(field.size());
      for (int x = 0; x < field.size(); ++x) elements[x] = x;
      const struct {
        int first, count;
      } kSpans[] = {{1, field.size() - 1}, {3, 1}, {2, 7}, {5, 9}, {0, 12}};
      for (const auto& span : kSpans) {
        const int count = std::min(span.count, field.size() - span.first);
        const absl::Span<const int> xs(elements.data() + span.first, count);
        std::vector<int> values(count, -1);
        poly.EvaluateAtEach(xs, absl::MakeSpan(values));
        EXPECT_EQ(values, std::vector<int>(expected.begin() + span.first,
                                           expected.begin() + span.first + count))
            << "degree " << degree << " from " << span.first;
      }
    }
  }
}

TEST(GFPolyTest, DivisionRecomposes) {
  const GF& field = ModulusGF::PDF417Field();
  const GFPoly a(&field, {5, 900, 3, 17, 0, 44});
  const GFPoly b(&field, {7, 1, 928});
  GFPoly remainder = field.GetZero();
  const GFPoly q = a.Divide(b, &remainder);
  EXPECT_LT(remainder.GetDegree(), b.GetDegree());
  EXPECT_EQ(q.Multiply(b).Add(remainder).coefficients(), a.coefficients());
  EXPECT_TRUE(a.Subtract(a).IsZero());
  EXPECT_EQ(a.ModuloByMonomial(2).coefficients(), std::vector<int>{44});
}

TEST(ReedSolomonDecoderTest, RejectsBadArguments) {
  const GF& field = GF::QRCodeField();
  const ReedSolomonDecoder decoder(field);
  std::mt19937 rng(7);
  const std::vector<int> original = Encode(field, RandomData(field, 20, rng), 10);

  std::vector<int> data = original;
  const std::vector<int> too_many_erasures(11, 0);
  EXPECT_FALSE(decoder.Decode(10, too_many_erasures, &data));
  const std::vector<int> out_of_range = {static_cast<int>(original.size())};
  data[3] ^= 1;
  EXPECT_FALSE(decoder.Decode(10, out_of_range, &data));
  const std::vector<int> negative = {-1};
  EXPECT_FALSE(decoder.Decode(10, negative, &data));

  std::vector<int> short_data(5, 0);
  EXPECT_FALSE(decoder.Decode(10, {}, &short_data));
  std::vector<int> empty;
  EXPECT_FALSE(decoder.Decode(0, {}, &empty));
  std::vector<uint8_t> no_output;
  EXPECT_FALSE(decoder.DecodeBytes({}, 0, {}, absl::MakeSpan(no_output)));
  std::vector<int> all_check(300, 0);
  EXPECT_FALSE(decoder.Decode(256, {}, &all_check));

  std::vector<int> not_in_field = original;
  not_in_field[0] = 256;
  EXPECT_FALSE(decoder.Decode(10, {}, &not_in_field));
}

TEST(ReedSolomonDecoderTest, RefusesCodewordsLongerThanTheField) {
  // 255 codewords is the longest a GF(256) code can tell apart; a zero
  // vector is a valid codeword at any length, so only the length refuses.
  const ReedSolomonDecoder qr(GF::QRCodeField());
  std::vector<int> longest(255, 0);
  EXPECT_TRUE(qr.Decode(10, {}, &longest));
  std::vector<int> too_long(256, 0);
  EXPECT_FALSE(qr.Decode(10, {}, &too_long));
  too_long[255] = 1;
  EXPECT_FALSE(qr.Decode(10, {}, &too_long));

  const ReedSolomonDecoder aztec(GF::AztecParameterField());
  std::vector<int> sixteen(16, 0);
  sixteen[0] = 3;
  EXPECT_FALSE(aztec.Decode(6, {}, &sixteen));
  EXPECT_EQ(sixteen[0], 3);

  const ReedSolomonDecoder pdf(ModulusGF::PDF417Field());
  std::vector<int> pdf_too_long(929, 0);
  EXPECT_FALSE(pdf.Decode(8, {}, &pdf_too_long));
}

TEST(ReedSolomonDecoderTest, DecodeBytes) {
  const GF& field = GF::QRCodeField();
  const ReedSolomonDecoder decoder(field);
  std::mt19937 rng(11);
  const std::vector<int> original = Encode(field, RandomData(field, 16, rng), 10);
  std::vector<uint8_t> bytes(original.begin(), original.end());
  bytes[2] ^= 0x55;
  bytes[20] ^= 0x0F;

  std::vector<uint8_t> short_out(15, 0xAA);
  EXPECT_FALSE(decoder.DecodeBytes(bytes, 10, {}, absl::MakeSpan(short_out)));
  EXPECT_EQ(short_out, std::vector<uint8_t>(15, 0xAA));

  std::vector<uint8_t> out(16, 0);
  ASSERT_TRUE(decoder.DecodeBytes(bytes, 10, {}, absl::MakeSpan(out)));
  EXPECT_EQ(out, std::vector<uint8_t>(original.begin(), original.begin() + 16));
}

}  // namespace
}  // namespace pelindor
