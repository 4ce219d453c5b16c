// Saved Huffman tables from untrusted bytes: restoring never reads outside
// the input, and a table that restores yields an encoder table and saves
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "util/coding/huffcoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<char> copy(data, data + size);
  int consumed = 0;
  std::unique_ptr<HuffmanCode> code(HuffmanCode::SafeRestore(
      copy.data(), static_cast<int>(copy.size()), &consumed));
  if (code == nullptr) return 0;
  TableEncoder table;
  code->InitializeEncoder(&table);
  std::vector<char> saved;
  code->Save(&saved);
  if (saved.size() != static_cast<size_t>(consumed) ||
      std::memcmp(saved.data(), copy.data(), saved.size()) != 0) {
    std::abort();
  }
  return 0;
}
