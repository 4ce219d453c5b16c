/*
 * Builds log and exp tables by stepping through the powers of one element, then multiplies by
 * adding logarithms. The constructors fill the tables and the other methods only read them, so the
 * named accessors can hand out shared const instances. Prime fields use the same tables but reduce
 * with a modulus instead of bit masks.
 */
#include "pelindor/mobile/common/reed_solomon/gf.h"

#include "base/logging.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"

namespace pelindor {

GF::GF(int primitive, int w, int generator_base)
    : w_(w), generator_base_(generator_base) {
  CHECK(w <= 16);
  const int size = 1 << w;
  exp_.resize(size);
  log_.resize(size);
  int x = 1;
  for (int i = 0; i < size; ++i) {
    exp_[i] = static_cast<int16_t>(x);
    x <<= 1;
    // With primitive 0x13 and w = 4, doubling 8 gives 16, which reduces to 3.
    if (x >= size) x = (x ^ primitive) & (size - 1);
  }
  // The last exp entry is 1 again and is left out, so log[1] stays 0. log[0] also stays 0 but is
  // no logarithm, hence the zero tests in Multiply.
  for (int i = 0; i < size - 1; ++i) log_[exp_[i]] = static_cast<int16_t>(i);
}

int GF::Multiply(int a, int b) const {
  if (a == 0 || b == 0) return 0;
  // With w = 4, logs 9 and 8 sum to 17, and the index 1 + 1 = 2 is 17 mod 15.
  const int s = log_[a] + log_[b];
  // One fold reduces s modulo size - 1; exp[size - 1] = 1 keeps it exact.
  return exp_[(s & (size() - 1)) + (s >> w_)];
}

GFPoly GF::GetZero() const { return GFPoly(this, {0}); }

GFPoly GF::GetOne() const { return GFPoly(this, {1}); }

GFPoly GF::BuildMonomial(int degree, int coefficient) const {
  CHECK(degree >= 0);
  if (coefficient == 0) return GetZero();
  std::vector<int> coefficients(degree + 1, 0);
  coefficients[0] = coefficient;
  return GFPoly(this, std::move(coefficients));
}

const GF& GF::QRCodeField() {
  static const GF* const field = new GF(0x11D, 8, 0);
  return *field;
}

const GF& GF::DataMatrixField() {
  static const GF* const field = new GF(0x12D, 8, 1);
  return *field;
}

const GF& GF::AztecParameterField() {
  static const GF* const field = new GF(0x13, 4, 1);
  return *field;
}

const GF& GF::AztecData64Field() {
  static const GF* const field = new GF(0x43, 6, 1);
  return *field;
}

// Returning the same object matters because GFPoly::Multiply compares field addresses.
const GF& GF::AztecData256Field() { return DataMatrixField(); }

const GF& GF::AztecData1024Field() {
  static const GF* const field = new GF(0x409, 10, 1);
  return *field;
}

const GF& GF::AztecData4096Field() {
  static const GF* const field = new GF(0x1069, 12, 1);
  return *field;
}

const GF& GF::DOVRACodeMetadataField() { return QRCodeField(); }

const GF& GF::DOVRACodePayloadField() { return QRCodeField(); }

// The w of -1 makes GFPoly negate when it subtracts and evaluate without the binary shortcut.
ModulusGF::ModulusGF(int modulus, int generator, int generator_base)
    : GF(-1, generator_base), modulus_(modulus) {
  exp_.resize(modulus);
  log_.resize(modulus);
  int x = 1;
  for (int i = 0; i < modulus; ++i) {
    exp_[i] = static_cast<int16_t>(x);
    x = (generator * x) % modulus;
  }
  for (int i = 0; i < modulus - 1; ++i) log_[exp_[i]] = static_cast<int16_t>(i);
}

int ModulusGF::Multiply(int a, int b) const {
  if (a == 0 || b == 0) return 0;
  // With modulus 929, logs 900 and 100 give 1000 mod 928 = 72.
  return exp_[(log_[a] + log_[b]) % (modulus_ - 1)];
}

const ModulusGF& ModulusGF::PDF417Field() {
  static const ModulusGF* const field = new ModulusGF(929, 3, 1);
  return *field;
}

}  // namespace pelindor
