/*
 * Turns a number and a type into the sample bits of a symbol, and those bits into a raster. The
 * public encoders pack their input into data codewords for Build, which appends check codewords
 * and spreads the bits over metadata and payload. RenderLayout then draws a dot for each set
 * sample at the Modules location with the same index, so the two orders must agree.
 */
#include "pelindor/mobile/dovracode/dovracode_test_encoder.h"

#include <random>

#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"
#include "pelindor/mobile/dovracode/modules.h"

namespace pelindor::dovracode::testing {
namespace {

constexpr int kLayoutSize = 1500;
// Finder patterns are 7 x 7 modules of 11 units; dots have a radius of 16,
// leaving a gap between the finders and the dots of the neighbouring rings.
constexpr int kFinderModule = 11;
constexpr int kDotRadius = 16;

// Systematic Reed-Solomon over the QR Code field.
std::vector<int> AddCheckCodewords(const std::vector<int>& data, int num_ec) {
  const GF& field = GF::QRCodeField();
  GFPoly generator = field.GetOne();
  for (int i = 0; i < num_ec; ++i) {
    // The product of (x + a^i) for i below num_ec has degree num_ec, so the remainder fits in
    // num_ec codewords.
    generator = generator.Multiply(GFPoly(&field, {1, field.Exp(i)}));
  }
  GFPoly remainder = field.GetZero();
  GFPoly(&field, data).MultiplyByMonomial(num_ec, 1).Divide(generator,
                                                             &remainder);
  std::vector<int> codewords = data;
  codewords.resize(data.size() + num_ec, 0);
  // The constant term goes last; if the remainder's degree is below num_ec - 1, the leading check
  // codewords keep their zeros.
  for (int d = 0; d <= remainder.GetDegree(); ++d) {
    codewords[codewords.size() - 1 - d] = remainder.GetCoefficient(d);
  }
  return codewords;
}

// Codeword i occupies samples 8i (least significant) to 8i + 7.
void PutCodewords(const std::vector<int>& codewords, std::vector<bool>* samples) {
  for (size_t i = 0; i < codewords.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      (*samples)[8 * i + bit] = (codewords[i] >> bit) & 1;
    }
  }
}

// `payload_data` may hold at most 17 values: 17 + 18 check codewords fill the 280 samples exactly,
// and PutCodewords does not check bounds.
Samples Build(int layout, const std::vector<int>& payload_data) {
  Samples samples;
  samples.metadata.assign(24, false);
  PutCodewords(AddCheckCodewords({layout}, 2), &samples.metadata);
  // Layout 0 encodes to three zero codewords, which would draw no dots; with the odd samples
  // inverted it has 12 of 24.
  for (size_t i = 1; i < samples.metadata.size(); i += 2) {
    samples.metadata[i] = !samples.metadata[i];
  }
  samples.payload.assign(280, false);
  // Unused modules of the short layout carry noise.
  std::mt19937 rng(static_cast<uint32_t>(payload_data.size() * 131 + layout));
  // The noise must come before the codewords, which overwrite it: 9 data and 18 check codewords
  // take 216 samples, leaving 64 random.
  for (size_t i = 0; i < samples.payload.size(); ++i) {
    samples.payload[i] = rng() & 1;
  }
  PutCodewords(AddCheckCodewords(payload_data, 18), &samples.payload);
  return samples;
}

// Most significant byte first, the opposite of Encode128: a value of 1 lands in data[7], just
// before the type.
std::vector<int> Data64(uint64_t value, int type) {
  std::vector<int> data;
  for (int shift = 56; shift >= 0; shift -= 8) {
    data.push_back(static_cast<int>((value >> shift) & 0xFF));
  }
  data.push_back(type);
  return data;
}

}  // namespace

Samples Encode64(uint64_t value, int type) { return Build(0, Data64(value, type)); }

Samples EncodeWithLayout(int layout, uint64_t value, int type) {
  return Build(layout, Data64(value, type));
}

Samples EncodeShortToken(const std::vector<int>& digits) {
  // The count takes the top four bits and each digit six bits below it: {1, 2} gives
  // 0x2042000000000000.
  uint64_t value = static_cast<uint64_t>(digits.size()) << 60;
  for (size_t i = 0; i < digits.size() && i < 10; ++i) {
    value |= static_cast<uint64_t>(digits[i] & 0x3F) << (54 - 6 * i);
  }
  return Encode64(value, 4);
}

Samples Encode128(uint128 value, int type) {
  std::vector<int> data;
  for (int i = 0; i < 16; ++i) {
    // Least significant byte first, so a value of 1 lands in data[0].
    data.push_back(static_cast<int>((value >> (8 * i)).low() & 0xFF));
  }
  data.push_back(type);
  return Build(1, data);
}

void FlipCodewordBit(Samples& samples, int codeword, bool metadata) {
  std::vector<bool>& bits = metadata ? samples.metadata : samples.payload;
  // Spoils a single codeword; a second call with the same arguments restores it.
  bits[8 * codeword] = !bits[8 * codeword];
}

std::vector<bool> RenderLayout(const Samples& samples) {
  std::vector<bool> raster(kLayoutSize * kLayoutSize, false);
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < kLayoutSize && y < kLayoutSize) {
      raster[y * kLayoutSize + x] = true;
    }
  };
  auto dot = [&](int cx, int cy) {
    for (int y = cy - kDotRadius; y <= cy + kDotRadius; ++y) {
      for (int x = cx - kDotRadius; x <= cx + kDotRadius; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= kDotRadius * kDotRadius) {
          set(x, y);
        }
      }
    }
  };
  const auto metadata = Modules::GetMetadataModuleLocations();
  for (size_t i = 0; i < metadata.size(); ++i) {
    if (samples.metadata[i]) dot(metadata[i].first, metadata[i].second);
  }
  const auto payload = Modules::GetPayloadModuleLocations();
  for (size_t i = 0; i < payload.size(); ++i) {
    if (samples.payload[i]) dot(payload[i].first, payload[i].second);
  }
  // 77 / 2 rounds down to 38, so a finder spans its centre exactly, from -38 to +38.
  const int half = 7 * kFinderModule / 2;
  for (const ModuleLocation& centre :
       Modules::GetCodeFinderPatternCenterLocations()) {
    const int left = centre.first - half;
    const int top = centre.second - half;
    for (int y = 0; y < 7 * kFinderModule; ++y) {
      for (int x = 0; x < 7 * kFinderModule; ++x) {
        const int mx = x / kFinderModule;
        const int my = y / kFinderModule;
        const bool ring = mx == 0 || mx == 6 || my == 0 || my == 6;
        const bool inner = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
        if (ring || inner) {
          set(left + x, top + y);
        } else {
          // Finders are drawn last, so their light modules also clear whatever lies beneath.
          raster[(top + y) * kLayoutSize + left + x] = false;
        }
      }
    }
  }
  return raster;
}

}  // namespace pelindor::dovracode::testing
