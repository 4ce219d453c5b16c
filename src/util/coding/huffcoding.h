// Length-limited Huffman codes: built from symbol counts, saved as a table
// of code lengths with a checksum, restored, and turned into canonical
// bit-reversed codes for the LSB-first bit writer.
#ifndef UTIL_CODING_HUFFCODING_H_
#define UTIL_CODING_HUFFCODING_H_

#include <cstdint>
#include <memory>
#include <vector>

// Entry i: (code length << 27) | code, the code bit-reversed so that its
// first bit is bit 0.
class TableEncoder {
 public:
  int num_symbols() const { return num_symbols_; }
  uint32_t entry(int symbol) const { return table_[static_cast<size_t>(symbol)]; }
  static int Length(uint32_t entry) { return static_cast<int>(entry >> 27); }
  static uint32_t Code(uint32_t entry) { return entry & ((1u << 27) - 1); }

 private:
  friend class HuffmanCode;
  int num_symbols_ = 0;
  std::unique_ptr<uint32_t[]> table_;
};

class HuffmanCode {
 public:
  static constexpr int kMaxLength = 27;
  static constexpr uint32_t kMagic = 0x7AF663FB;
  static constexpr uint32_t kChecksumSeed = 314159265;

  HuffmanCode(const HuffmanCode&) = delete;
  HuffmanCode& operator=(const HuffmanCode&) = delete;

  // A code for `n` symbols whose lengths are at most `max_length` (<= 27);
  // counts are scaled down until the code fits. Fatal for n < 0 or
  // n > 2^max_length.
  static HuffmanCode* Create(const int* counts, int n, int max_length);
  // `pairs` holds (symbol, count) pairs; absent symbols count 0 and a
  // later pair for a symbol overrides an earlier one.
  static HuffmanCode* CreateFromFreqCountPairs(const int* pairs, int num_pairs,
                                               int num_symbols, int max_length);

  // Prints the lengths to standard output.
  void Dump(const char* name) const;
  // Appends the saved form: magic, n, n length bytes, checksum.
  void Save(std::vector<char>* out) const;
  // A code from a saved form, or null when `data` is not one; on success
  // `*consumed` is the saved form's size.
  static HuffmanCode* SafeRestore(const char* data, int len, int* consumed);
  // SafeRestore, fatal when it fails.
  static HuffmanCode* Restore(const char* data, int len, int* consumed);

  void InitializeEncoder(TableEncoder* encoder) const;

  int num_symbols() const { return num_symbols_; }
  int length(int symbol) const { return lengths_[static_cast<size_t>(symbol)]; }

 private:
  explicit HuffmanCode(int n)
      : num_symbols_(n), lengths_(std::make_unique<int[]>(static_cast<size_t>(n))) {}
  bool Build(const std::vector<int64_t>& counts, int max_length);

  int num_symbols_;
  std::unique_ptr<int[]> lengths_;
};

#endif  // UTIL_CODING_HUFFCODING_H_
