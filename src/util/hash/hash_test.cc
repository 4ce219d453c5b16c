/*
 * Pins the hashes to recorded values and checks that separate routes to one value agree: one-shot
 * calls against incremental hashers, and the CityHash functions against the farmhash variants with
 * the tweak applied by hand. The strings in kExpected serve both the recorded-value test and the
 * CityHash test, which ignores the recorded numbers.
 */
#include <farmhash.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/hash/city.h"
#include "util/hash/farmhash_variants.h"
#include "util/hash/hasher.h"

namespace farmhashna {
// Declared by hand because farmhash_variants.h does not list it; name and parameters must match
// the library's definition or linking fails.
uint64_t Hash64WithSeeds(const char* s, size_t len, uint64_t seed0, uint64_t seed1);
}  // namespace farmhashna

namespace {

struct Expected {
  std::string text;
  uint32_t hash32_seed0;
  uint32_t hash32_huffman_seed;
  uint64_t hash64_seed0;
  uint64_t hash64_seeded;
  uint64_t fingerprint;
};

// Bytes 0 to 49 in order. The first is NUL, so a plain literal converted to std::string would come
// out empty; appending keeps all 50.
std::string Bytes50() {
  std::string s;
  for (int i = 0; i < 50; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// The lengths 3, 12, 25 and 50 cover a lone partial block, an exact 12-byte block, and full blocks
// followed by a tail: 25 bytes leave 1 after two 12-byte blocks or one 24-byte block.
const Expected kExpected[] = {
    {"abc", 0x8225abbd, 0x05664a1e, 0x878943f33b5731ea, 0xf7d8536bae3cba42,
     0x01bdcaf41a9dbe85},
    {"hello, world", 0x29450e5d, 0x5988d496, 0xe1d4705905bcebff,
     0xe1fc909995793a53, 0x19c877a795a6c50b},
    {"The quick brown fox jumps", 0x28b61c28, 0x424748c7, 0x4d799fca2b8e0b9d,
     0x6fea144489e4989f, 0xdbf1adca69555002},
    {Bytes50(), 0x7eb1d504, 0x3eae14ae, 0xc2fd37b2f226de69, 0xd80d8043dbef81b2,
     0xdfee0d7fd5a4ce58},
};

TEST(HashTest, KnownValues) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.text.size());
    const char* d = e.text.data();
    const size_t n = e.text.size();
    EXPECT_EQ(VISTRELx_Hash32StringWithSeed(d, n, 0), e.hash32_seed0);
    EXPECT_EQ(VISTRELx_Hash32StringWithSeed(d, n, 314159265), e.hash32_huffman_seed);
    EXPECT_EQ(VISTRELx_Hash64StringWithSeed(d, n, 0), e.hash64_seed0);
    EXPECT_EQ(VISTRELx_Hash64StringWithSeed(d, n, 0x0123456789ABCDEF),
              e.hash64_seeded);
    EXPECT_EQ(FingerprintReferenceImplementation(d, n), e.fingerprint);
    EXPECT_EQ(FingerprintInterleavedImplementation(d, n), e.fingerprint);
  }
}

TEST(HashTest, EmptyInputReturnsTheSeed) {
  EXPECT_EQ(VISTRELx_Hash32StringWithSeed("", 0, 77), 77u);
  EXPECT_EQ(VISTRELx_Hash64StringWithSeed("", 0, 77), 77u);
  VISTRELx_Hasher32 h32;
  h32.Reset(77);
  EXPECT_EQ(h32.Result(), 77u);
  // A second Result finds nothing pending and mixes nothing, so it repeats the value.
  EXPECT_EQ(h32.Result(), 77u);
  VISTRELx_Hasher64 h64;
  h64.Reset(78);
  EXPECT_EQ(h64.Result(), 78u);
}

TEST(HashTest, PrimitivesPadTheLastUnitWithZeros) {
  EXPECT_EQ(VISTRELx_Hash32StringWithSeedReferenceImplementation("a", 1, 5),
            VISTRELx_Hash32StringWithSeedReferenceImplementation("a\0", 2, 5));
  for (size_t n : {1, 2, 3}) {
    const std::string padded = std::string("xyz", n) + std::string(4 - n, '\0');
    EXPECT_EQ(VISTRELx_Hash64StringWithSeedReferenceImplementation("xyz", n, 5),
              VISTRELx_Hash64StringWithSeedReferenceImplementation(padded.data(), 4, 5));
  }
}

TEST(HashTest, HashersMatchOneShotHashesAtEverySplit) {
  std::string text;
  for (int i = 0; i < 60; ++i) text.push_back(static_cast<char>('a' + i * 7 % 26));
  // Most lengths sit just below, at or just above multiples of 12 and 24, where a pending buffer
  // fills or a tail begins.
  for (size_t length : {0, 1, 11, 12, 13, 23, 24, 25, 48, 49, 60}) {
    const uint32_t want32 = VISTRELx_Hash32StringWithSeed(text.data(), length, 9);
    const uint64_t want64 = VISTRELx_Hash64StringWithSeed(text.data(), length, 9);
    for (size_t piece : {1, 2, 5, 12, 24, 100}) {
      VISTRELx_Hasher32 h32;
      VISTRELx_Hasher64 h64;
      h32.Reset(9);
      h64.Reset(9);
      // With length 13 and piece 5 the calls bring 5, 5 and 3 bytes; the third completes a 12-byte
      // block with 2 and leaves 1 for Result to mix.
      for (size_t at = 0; at < length; at += piece) {
        const auto n = static_cast<uint32_t>(std::min(piece, length - at));
        h32.AddString(text.data() + at, n);
        h64.AddString(text.data() + at, n);
      }
      EXPECT_EQ(h32.Result(), want32) << length << "/" << piece;
      EXPECT_EQ(h64.Result(), want64) << length << "/" << piece;
    }
  }
  VISTRELx_Hasher32 ab_c;
  ab_c.Reset(1);
  ab_c.AddString("ab", 2);
  ab_c.AddString("c", 1);
  EXPECT_EQ(ab_c.Result(), VISTRELx_Hash32StringWithSeed("abc", 3, 1));
}

TEST(HashTest, ReservedValuesAreNeverReturned) {
  // A seed equal to the result keeps empty input at the seed.
  VISTRELx_Hasher32 h;
  // With no input added the result is the seed, so the reserved value can be produced directly.
  h.Reset(0xFFFFFFFF);
  EXPECT_EQ(h.ResultNonReserved(), 0xFFFFFFFEu);
  h.Reset(0xFFFFFFFE);
  EXPECT_EQ(h.ResultNonReserved(), 0xFFFFFFFEu);
  for (int i = 0; i < 1000; ++i) {
    const std::string s = std::to_string(i);
    EXPECT_GT(FingerprintReferenceImplementation(s.data(), s.size()), 1u);
  }
}

TEST(HashDeathTest, AddStringAfterResultIsFatal) {
  EXPECT_DEATH(
      {
        VISTRELx_Hasher32 h;
        h.Reset(0);
        h.Result();
        h.AddString("x", 1);
      },
      "Check !done_ failed: Can not call AddString after Result.");
}

TEST(CityHashTest, MatchesFarmhashWithTheTweak) {
  using namespace VISTRELx_util_hash;  // NOLINT(build/namespaces)
  for (const Expected& e : kExpected) {
    const char* d = e.text.data();
    const size_t n = e.text.size();
    // The public farmhash entry points that are fixed to one variant.
    ASSERT_EQ(farmhashna::Hash64(d, n), util::Fingerprint64(d, n));
    ASSERT_EQ(farmhashmk::Hash32(d, n), util::Fingerprint32(d, n));
    EXPECT_EQ(CityHash64(d, n), farmhashxo::Hash64(d, n) ^ 0x5B);
    EXPECT_EQ(CityHash64WithSeed(d, n, 100), farmhashna::Hash64WithSeeds(d, n, 0x9AE16A3B2F90404Full, 100 + 0x5B));
    EXPECT_EQ(CityHash64WithSeeds(d, n, 3, 4), farmhashna::Hash64WithSeeds(d, n, 3, 4 + 0x5B));
    EXPECT_EQ(CityHash32(d, n), util::Fingerprint32(d, n) ^ 0x5Bu);
    // The seed 0x5B is expected to reach farmhash as 0, whereas the 64-bit seeds above have the
    // tweak added.
    EXPECT_EQ(CityHash32WithSeed(d, n, 0x5B), farmhashmk::Hash32WithSeed(d, n, 0));
    const auto seeded = farmhashcc::CityHash128WithSeed(d, n, {11, 22});
    // MakeUint128 takes the high half first while farmhash pairs hold the low half first, hence
    // 22, 11 against {11, 22}.
    EXPECT_EQ(CityHash128WithSeed(d, n, absl::MakeUint128(22, 11)),
              absl::MakeUint128(seeded.second, seeded.first));
    EXPECT_EQ(CityHash128(d, n), CityHash128WithSeed(d, n, absl::MakeUint128(6, 555)));
  }
}

}  // namespace
