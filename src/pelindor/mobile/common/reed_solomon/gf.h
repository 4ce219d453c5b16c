// Finite fields for Reed-Solomon error correction: GF(2^w) with log and exp
// tables, and prime fields built the same way from a generator.
#ifndef PELINDOR_MOBILE_COMMON_REED_SOLOMON_GF_H_
#define PELINDOR_MOBILE_COMMON_REED_SOLOMON_GF_H_

#include <cstdint>
#include <vector>

namespace pelindor {

class GFPoly;

class GF {
 public:
  // The field GF(2^w) whose multiplication reduces by `primitive`; the
  // code's generator polynomial has its first root at alpha^generator_base.
  GF(int primitive, int w, int generator_base);
  virtual ~GF() = default;

  GF(const GF&) = delete;
  GF& operator=(const GF&) = delete;

  virtual int Add(int a, int b) const { return a ^ b; }
  virtual int Subtract(int a, int b) const { return a ^ b; }
  virtual int Multiply(int a, int b) const;

  int size() const { return static_cast<int>(exp_.size()); }
  int w() const { return w_; }
  int generator_base() const { return generator_base_; }
  int Exp(int i) const { return exp_[i]; }
  int Log(int x) const { return log_[x]; }
  // x must not be 0.
  int Inverse(int x) const { return exp_[size() - 1 - log_[x]]; }

  GFPoly GetZero() const;
  GFPoly GetOne() const;
  GFPoly BuildMonomial(int degree, int coefficient) const;

  // Shared fields, built once on first use and never destroyed.
  static const GF& QRCodeField();
  static const GF& DataMatrixField();
  static const GF& AztecParameterField();
  static const GF& AztecData64Field();
  static const GF& AztecData256Field();
  static const GF& AztecData1024Field();
  static const GF& AztecData4096Field();
  static const GF& DOVRACodeMetadataField();
  static const GF& DOVRACodePayloadField();

 protected:
  // For derived prime fields, which fill the tables themselves.
  GF(int w, int generator_base) : w_(w), generator_base_(generator_base) {}

  int w_;
  int generator_base_;
  std::vector<int16_t> log_;
  std::vector<int16_t> exp_;
};

// The prime field of `modulus` elements, with tables built from powers of
// `generator`.
class ModulusGF : public GF {
 public:
  ModulusGF(int modulus, int generator, int generator_base);

  int Add(int a, int b) const override { return (a + b) % modulus_; }
  int Subtract(int a, int b) const override {
    return (a + modulus_ - b) % modulus_;
  }
  int Multiply(int a, int b) const override;

  int modulus() const { return modulus_; }

  static const ModulusGF& PDF417Field();

 private:
  int modulus_;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_REED_SOLOMON_GF_H_
