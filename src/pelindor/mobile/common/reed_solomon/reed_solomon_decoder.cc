#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

#include <algorithm>
#include <vector>

#include "absl/types/span.h"
#include "base/logging.h"

namespace pelindor {

// Points go to GFPoly::EvaluateAtEach this many at a time.
constexpr int kBatch = 32;

bool ReedSolomonDecoder::FindSyndrome(const GFPoly& poly,
                                      std::vector<int>& syndromes) const {
  bool all_zero = true;
  const int count = static_cast<int>(syndromes.size());
  int points[kBatch];
  int values[kBatch];
  for (int first = 0; first < count; first += kBatch) {
    const int batch = std::min(kBatch, count - first);
    for (int k = 0; k < batch; ++k) points[k] = field_.Exp(field_.generator_base() + first + k);
    poly.EvaluateAtEach(absl::MakeConstSpan(points, batch), absl::MakeSpan(values, batch));
    for (int k = 0; k < batch; ++k) {
      // Lowest-degree coefficient last, as GFPoly stores them.
      syndromes[count - 1 - (first + k)] = values[k];
      if (values[k] != 0) all_zero = false;
    }
  }
  return all_zero;
}

bool ReedSolomonDecoder::FindErrorLocations(
    const GFPoly& sigma, int n, std::vector<int>& locations) const {
  const int num_errors = sigma.GetDegree();
  locations.clear();
  if (num_errors == 1) {
    locations.push_back(field_.Subtract(0, sigma.GetCoefficient(1)));
    return true;
  }
  // The roots are the inverses of the error locations, and a location is
  // the power of the primitive element at a position's distance from the
  // word's end. Only the word's n positions are tried, a batch at a time,
  // until there are as many roots as the locator's degree: a root beyond
  // them would name no position and fail the word all the same, and a
  // short word (most are a few dozen codewords) costs a fraction of the
  // field's elements.
  int points[kBatch];
  int values[kBatch];
  for (int first = 0; first < n && static_cast<int>(locations.size()) < num_errors;
       first += kBatch) {
    const int batch = std::min(kBatch, n - first);
    for (int k = 0; k < batch; ++k) points[k] = field_.Inverse(field_.Exp(first + k));
    sigma.EvaluateAtEach(absl::MakeConstSpan(points, batch), absl::MakeSpan(values, batch));
    for (int k = 0; k < batch && static_cast<int>(locations.size()) < num_errors; ++k) {
      if (values[k] == 0) locations.push_back(field_.Inverse(points[k]));
    }
  }
  return static_cast<int>(locations.size()) == num_errors;
}

bool ReedSolomonDecoder::FindErrorMagnitudes(
    const GFPoly& omega, const std::vector<int>& locations,
    std::vector<int>& magnitudes) const {
  const size_t count = locations.size();
  magnitudes.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (locations[i] == 0) return false;
    const int x_inverse = field_.Inverse(locations[i]);
    int denominator = 1;
    for (size_t j = 0; j < count; ++j) {
      if (i == j) continue;
      denominator = field_.Multiply(
          denominator,
          field_.Subtract(1, field_.Multiply(locations[j], x_inverse)));
    }
    if (denominator == 0) return false;
    int magnitude = field_.Multiply(omega.EvaluateAt(x_inverse),
                                    field_.Inverse(denominator));
    if (field_.generator_base() != 0) {
      magnitude = field_.Multiply(magnitude, x_inverse);
    }
    magnitudes[i] = magnitude;
  }
  return true;
}

bool ReedSolomonDecoder::Decode(int num_ec, absl::Span<const int> erasures,
                                std::vector<int>* data) const {
  CHECK(data != nullptr);
  const int n = static_cast<int>(data->size());
  if (num_ec < 0 || n < num_ec ||
      num_ec >= field_.size() - field_.generator_base() ||
      static_cast<int>(erasures.size()) > num_ec) {
    return false;
  }
  // Positions are told apart by distinct powers of the primitive element,
  // of which there are size - 1; a longer codeword would alias positions.
  // An empty codeword is no codeword: it has no polynomial to evaluate.
  if (n == 0 || n > field_.size() - 1) return false;
  for (int value : *data) {
    if (value < 0 || value >= field_.size()) return false;
  }

  const GFPoly received(&field_, *data);
  std::vector<int> syndrome_coefficients(std::max(num_ec, 1), 0);
  if (num_ec == 0 || FindSyndrome(received, syndrome_coefficients)) {
    return true;
  }
  const GFPoly syndrome(&field_, std::move(syndrome_coefficients));

  GFPoly erasure_locator = field_.GetOne();
  for (int e : erasures) {
    if (e < 0 || e >= n) return false;
    const int x = field_.Exp(n - 1 - e);
    erasure_locator =
        erasure_locator.Multiply(GFPoly(&field_, {field_.Subtract(0, x), 1}));
  }
  const GFPoly modified_syndrome =
      erasure_locator.Multiply(syndrome).ModuloByMonomial(num_ec);

  GFPoly sigma = field_.GetZero();
  GFPoly omega = field_.GetZero();
  if (!GFPoly::RunEuclideanAlgorithm(
          field_, field_.BuildMonomial(num_ec, 1), modified_syndrome,
          erasure_locator,
          (num_ec + static_cast<int>(erasures.size())) / 2, &sigma, &omega)) {
    return false;
  }

  std::vector<int> locations;
  std::vector<int> magnitudes;
  if (!FindErrorLocations(sigma, n, locations) ||
      !FindErrorMagnitudes(omega, locations, magnitudes)) {
    return false;
  }
  // The Euclidean stop rounds (num_ec + erasures) / 2 down, so when that sum
  // is odd the locator can name one error more than the check codewords
  // correct. Such a word lies as near to other codewords as to the one it
  // would be corrected to, so it is refused.
  const int num_erasures = static_cast<int>(erasures.size());
  const int num_errors = static_cast<int>(locations.size()) - num_erasures;
  if (2 * num_errors + num_erasures > num_ec) return false;
  for (size_t i = 0; i < locations.size(); ++i) {
    const int position = n - 1 - field_.Log(locations[i]);
    if (position < 0) return false;
    (*data)[position] = field_.Subtract((*data)[position], magnitudes[i]);
  }

  // The corrected word must be a codeword: every syndrome zero, evaluated
  // in batches as the received word's were.
  std::vector<int> check(num_ec);
  return FindSyndrome(GFPoly(&field_, *data), check);
}

bool ReedSolomonDecoder::DecodeBytes(absl::Span<const uint8_t> codewords,
                                     int num_ec,
                                     const std::vector<int>& erasures,
                                     absl::Span<uint8_t> out) const {
  const int num_data = static_cast<int>(codewords.size()) - num_ec;
  if (static_cast<int>(out.size()) < num_data) return false;
  std::vector<int> data(codewords.begin(), codewords.end());
  if (!Decode(num_ec, erasures, &data)) return false;
  for (int i = 0; i < num_data; ++i) out[i] = static_cast<uint8_t>(data[i]);
  return true;
}

}  // namespace pelindor
