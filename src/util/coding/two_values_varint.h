// Two integers packed into one varint: byte k of the interleaved number
// holds the k-th 4-bit group of the first value in its low half and that of
// the second in its high half, so two small values share one byte.
#ifndef UTIL_CODING_TWO_VALUES_VARINT_H_
#define UTIL_CODING_TWO_VALUES_VARINT_H_

#include <cstdint>
#include <string>

namespace util::coding {

class TwoValuesVarint {
 public:
  // The most bytes the 32-bit and 64-bit pair forms take.
  static constexpr int kMax32 = 10;
  static constexpr int kMax64 = 19;

  static void Encode32(std::string* s, uint32_t a, uint32_t b);
  static void Encode64(std::string* s, uint64_t a, uint64_t b);

  // Return the position past the form, or null when it is invalid (and,
  // for the limited forms, when it does not end before `limit`).
  static const char* Decode32Slow(const char* p, uint32_t* a, uint32_t* b);
  static const char* Decode64Slow(const char* p, uint64_t* a, uint64_t* b);
  static const char* Decode32WithLimit(const char* p, const char* limit,
                                       uint32_t* a, uint32_t* b);
  static const char* Decode64WithLimit(const char* p, const char* limit,
                                       uint64_t* a, uint64_t* b);
};

}  // namespace util::coding

#endif  // UTIL_CODING_TWO_VALUES_VARINT_H_
