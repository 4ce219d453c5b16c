/*
 * Turns symbol counts into code lengths, stores and reloads those lengths, and derives the actual
 * codes from them. Create calls Build with ever flatter counts until no length exceeds the limit.
 * Save writes just the lengths, with a checksum, because InitializeEncoder assigns codes by length
 * and symbol order alone; a restored table therefore yields the same codes as the one saved. The
 * factory functions return a heap object that the caller must delete.
 */
#include "util/coding/huffcoding.h"

#include <algorithm>
#include <cstdio>
#include <queue>
#include <tuple>

#include "base/logging.h"
#include "util/coding/bitcoding.h"
#include "util/coding/coder.h"
#include "util/hash/hasher.h"

namespace {

// Working record of one symbol while building; groups are linked lists.
struct Symbol {
  int index;
  int64_t count;  // Wide: merged counts grow past any int.
  // Grows by one with each merge of the group the symbol is in.
  int length;
  Symbol* next;
  // The group's tail, kept current just in the group's first symbol, so that joining two lists
  // needs no walk.
  Symbol* last;
};

// std::priority_queue puts its largest element on top, so this reversed order yields the smallest
// count first. Ties go to the lower index, which makes the lengths repeatable.
struct LaterFirst {
  bool operator()(const Symbol* x, const Symbol* y) const {
    return std::tie(x->count, x->index) > std::tie(y->count, y->index);
  }
};

// A hash of 0xFFFFFFFF is lowered to 0xFFFFFFFE. Save and SafeRestore both go through here and so
// agree.
uint32_t Checksum(const char* data, size_t length) {
  const uint32_t h =
      VISTRELx_Hash32StringWithSeed(data, length, HuffmanCode::kChecksumSeed);
  return std::min<uint32_t>(h, 0xFFFFFFFE);
}

// Assembles bytes lowest first, matching Encoder::put32 whatever the host's byte order or the
// pointer's alignment.
uint32_t Load32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

}  // namespace

bool HuffmanCode::Build(const std::vector<int64_t>& counts, int max_length) {
  const int n = num_symbols_;
  // A lone symbol is never merged and would otherwise end with length 0.
  if (n == 1) {
    lengths_[0] = 1;
    return true;
  }
  std::vector<Symbol> symbols(static_cast<size_t>(n));
  std::priority_queue<Symbol*, std::vector<Symbol*>, LaterFirst> queue;
  for (int i = 0; i < n; ++i) {
    Symbol& s = symbols[static_cast<size_t>(i)];
    s = {i, counts[static_cast<size_t>(i)], 0, nullptr, &s};
    queue.push(&s);
  }
  while (queue.size() > 1) {
    Symbol* x = queue.top();
    queue.pop();
    Symbol* y = queue.top();
    queue.pop();
    y->last->next = x;
    y->last = x->last;
    // The extra 1 favours flat trees. With counts 1, 1, 2, 2 the first pair becomes 3, so the two
    // 2s merge next and every length is 2. The count changes while y is out of the queue, which
    // keeps the heap order intact.
    y->count += x->count + 1;
    for (Symbol* m = y; m != nullptr; m = m->next) {
      // Giving up here leaves lengths_ untouched, so Create can call again on the same object.
      if (m->length == max_length) return false;
      ++m->length;
    }
    queue.push(y);
  }
  for (const Symbol& s : symbols) lengths_[static_cast<size_t>(s.index)] = s.length;
  return true;
}

HuffmanCode* HuffmanCode::Create(const int* counts, int n, int max_length) {
  CHECK_GE(n, 0);
  CHECK(max_length <= 27);
  CHECK(max_length >= 0);
  // The range checks above must come first, as they keep this shift and cast meaningful.
  CHECK((unsigned int)n <= (1u << max_length));
  auto code = std::unique_ptr<HuffmanCode>(new HuffmanCode(n));
  std::vector<int64_t> scaled(static_cast<size_t>(n));
  // Counts 8, 4, 2, 1 with max_length 2 fail as they are and as 4, 2, 1, 1, then fit as 2, 1, 1,
  // 1. The floor of 1 means that symbols with count 0 get a code too.
  for (int shift = 0; shift < 32; ++shift) {
    for (int i = 0; i < n; ++i) {
      const int64_t c = static_cast<int64_t>(counts[i]) >> shift;
      scaled[static_cast<size_t>(i)] = c < 2 ? 1 : c;
    }
    if (code->Build(scaled, max_length)) return code.release();
  }
  LOG(FATAL) << "Check failed: shift_amount < 32";
  return nullptr;
}

HuffmanCode* HuffmanCode::CreateFromFreqCountPairs(const int* pairs,
                                                   int num_pairs,
                                                   int num_symbols,
                                                   int max_length) {
  CHECK_GE(num_symbols, 0);
  std::vector<int> counts(static_cast<size_t>(num_symbols), 0);
  for (int i = 0; i < num_pairs; ++i) {
    const int symbol = pairs[2 * i];
    CHECK(symbol >= 0 && symbol < num_symbols) << "symbol " << symbol;
    counts[static_cast<size_t>(symbol)] = pairs[2 * i + 1];
  }
  return Create(counts.data(), num_symbols, max_length);
}

void HuffmanCode::Dump(const char* name) const {
  std::printf("Table %s:\n", name);
  for (int i = 0; i < num_symbols_; ++i) {
    std::printf("  %3d: %2d bits\n", i, lengths_[static_cast<size_t>(i)]);
  }
}

void HuffmanCode::Save(std::vector<char>* out) const {
  // The 12 bytes are the magic, the symbol count and the checksum, 4 each.
  const size_t max_bytes = static_cast<size_t>(num_symbols_) + 12;
  std::vector<char> bytes(max_bytes);
  Encoder e(bytes.data(), max_bytes);
  e.put32(kMagic);
  e.put32(static_cast<uint32_t>(num_symbols_));
  for (int i = 0; i < num_symbols_; ++i) {
    e.put8(static_cast<uint8_t>(lengths_[static_cast<size_t>(i)]));
  }
  // Covers everything written before it, the magic and count included.
  e.put32(Checksum(bytes.data(), max_bytes - 4));
  CHECK(e.length() == max_bytes);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

HuffmanCode* HuffmanCode::SafeRestore(const char* data, int len, int* consumed) {
  if (len < 12 || Load32(data) != kMagic) return nullptr;
  const auto n = static_cast<int32_t>(Load32(data + 4));
  // A negative count or one beyond the input is corrupt.
  if (n < 0 || int64_t{n} > int64_t{len} - 8) return nullptr;
  const int64_t body = 8 + int64_t{n};
  if (int64_t{len} - body < 4) return nullptr;
  for (int i = 0; i < n; ++i) {
    // An encoder entry has 27 bits for the code, so longer lengths cannot be represented.
    if (static_cast<unsigned char>(data[8 + i]) > kMaxLength) return nullptr;
  }
  if (Load32(data + body) != Checksum(data, static_cast<size_t>(body))) {
    return nullptr;
  }
  auto* code = new HuffmanCode(n);
  for (int i = 0; i < n; ++i) {
    code->lengths_[static_cast<size_t>(i)] = static_cast<unsigned char>(data[8 + i]);
  }
  *consumed = static_cast<int>(body + 4);
  return code;
}

HuffmanCode* HuffmanCode::Restore(const char* data, int len, int* consumed) {
  HuffmanCode* h = SafeRestore(data, len, consumed);
  CHECK(h != nullptr) << "invalid serialized huffman code";
  return h;
}

void HuffmanCode::InitializeEncoder(TableEncoder* encoder) const {
  const auto n = static_cast<size_t>(num_symbols_);
  encoder->num_symbols_ = num_symbols_;
  encoder->table_ = std::make_unique<uint32_t[]>(n);
  if (n == 1) {
    encoder->table_[0] = static_cast<uint32_t>(lengths_[0]) << 27;
    return;
  }
  // Symbols by length, in symbol order within a length. A restored table
  // may give a symbol length 0: it gets no code (entry 0).
  std::vector<int> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = static_cast<int>(i);
  // The sort must be stable: symbol order within a length decides the codes.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [this](int a, int b) { return length(a) < length(b); });
  size_t index = 0;
  while (index < n && length(sorted[index]) == 0) ++index;
  const int max_length = n == 0 ? 0 : length(sorted[n - 1]);
  uint32_t base = 0;
  for (int l = 1; l <= max_length; ++l) {
    uint32_t c = 0;
    while (index + c < n && length(sorted[index + c]) == l) ++c;
    for (uint32_t i = 0; i < c; ++i) {
      CHECK(length(sorted[index + i]) == l);
      // Lengths 1, 2, 2 give codes 0, 11 and 10: base is 1 after the first length, so the next
      // codes start at 2, and the earliest symbol takes the highest.
      const uint32_t code = 2 * base + c - 1 - i;
      encoder->table_[static_cast<size_t>(sorted[index + i])] =
          (static_cast<uint32_t>(l) << 27) | BitEncoder::ReverseBits(l, code);
    }
    index += c;
    // Doubling this for the next length steps past all extensions of the codes already given, so
    // none is a prefix of a later one.
    base = 2 * base + c;
  }
}
