/*
 * Moves bytes from a source to a sink through Peek, Append and Skip, one fragment per pass.
 */
#include "platform/strings/byte_source.h"

#include <algorithm>

namespace VISTRELx_strings {

void ByteSource::CopyTo(ByteSink* sink, size_t n) {
  while (n > 0) {
    absl::string_view fragment = Peek();
    if (fragment.empty()) return;
    // The final fragment may hold more than is still wanted.
    const size_t take = std::min(n, fragment.size());
    sink->Append(fragment.data(), take);
    Skip(take);
    n -= take;
  }
}

}  // namespace VISTRELx_strings
