// Reed-Solomon decoding of one Data Matrix block (GF(256), 62 data and 28
// check codewords) with a number of wrong codewords: the syndromes alone
// when none is wrong, then the error locator's search over the field and
// the magnitudes.
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace {

using pelindor::GF;
using pelindor::GFPoly;

constexpr int kData = 62;
constexpr int kCheck = 28;

// Systematic encoding: the check codewords are the remainder of data x^n
// divided by the code's generator.
std::vector<int> Encode(const GF& field, const std::vector<int>& data) {
  GFPoly generator = field.GetOne();
  for (int i = 0; i < kCheck; ++i) {
    generator = generator.Multiply(
        GFPoly(&field, {1, field.Subtract(0, field.Exp(field.generator_base() + i))}));
  }
  GFPoly remainder = field.GetZero();
  GFPoly(&field, data).MultiplyByMonomial(kCheck, 1).Divide(generator, &remainder);
  std::vector<int> codeword = data;
  codeword.resize(kData + kCheck, 0);
  for (int d = 0; d <= remainder.GetDegree(); ++d) {
    codeword[codeword.size() - 1 - d] = field.Subtract(0, remainder.GetCoefficient(d));
  }
  return codeword;
}

// Argument: wrong codewords (up to kCheck / 2).
void BM_ReedSolomonDecode(benchmark::State& state) {
  const GF& field = GF::DataMatrixField();
  std::mt19937 random(9);
  std::vector<int> data(kData);
  for (int& value : data) value = static_cast<int>(random() % 256);
  std::vector<int> received = Encode(field, data);
  for (int i = 0; i < state.range(0); ++i) received[3 * i + 1] ^= 1 + i;
  const pelindor::ReedSolomonDecoder decoder(field);
  for (auto _ : state) {
    std::vector<int> word = received;
    if (!decoder.Decode(kCheck, {}, &word)) state.SkipWithError("not corrected");
    benchmark::DoNotOptimize(word.data());
  }
}
BENCHMARK(BM_ReedSolomonDecode)->Arg(0)->Arg(3)->Arg(14);

}  // namespace
