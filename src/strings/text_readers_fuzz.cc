// The number, range, CSV and host/port readers over arbitrary bytes: no read
// outside the input, no crash, and what they accept survives a round trip
// through the matching writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "strings/csv.h"
#include "strings/double_range.h"
#include "strings/host_port.h"
#include "strings/numbers.h"
#include "strings/structured_line.h"

namespace VISTRELx_strings {
namespace {

// Aborts rather than asserts, so the checks also hold in builds with NDEBUG, and the fuzzer
// records a failure as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Most results are dropped here, since those calls only have to return; the checks cover the
// reported positions and the decimal round trip.
void FuzzNumbers(absl::string_view text, const std::string& terminated) {
  ParseLeadingInt32Value(text, 0);
  ParseLeadingUInt32Value(text, 0);
  ParseLeadingUDec32Value(text, 0);
  ParseLeadingInt64Value(text, 0);
  ParseLeadingUInt64Value(text, 0);
  ParseLeadingHex64Value(text, 0);
  ParseLeadingDoubleValue(terminated.c_str(), 0);
  ParseLeadingBoolValue(text, false);
  size_t consumed = 0;
  ParseInt32Prefix(text, &consumed, 0);
  Check(consumed <= text.size());
  ParseInt64Prefix(text, &consumed, 16);
  Check(consumed <= text.size());
  std::vector<int32_t> values32;
  const char* end = SplitLeadingDec32Values(terminated.c_str(), &values32);
  Check(end >= terminated.c_str() && end <= terminated.c_str() + terminated.size());
  uint64_t kmgt = 0;
  atoi_kmgt(terminated.c_str(), &kmgt);
  for (int base : {0, 8, 10, 16, 36}) {
    size_t value = 0;
    // StrCat writes decimal, so only a value read in base 10 can be compared after reading it
    // back.
    if (safe_strtosize_t_base(text, &value, base) && base == 10) {
      size_t again = 0;
      Check(safe_strtosize_t_base(absl::StrCat(value), &again, 10) && again == value);
    }
  }
  absl::uint128 wide;
  HexStringToUint128(text, &wide);
  uint64_t fp;
  StringToFp(text, &fp);
}

// Derives the options from one byte, so the fuzzer can reach many combinations by mutating it.
// Some bits feed several options: 0x05 gives the separators ".-", min_bounds 1 (5 >> 2 is 1) and
// comparators, with the end accepted as a terminator.
void FuzzRange(absl::string_view text, const std::string& terminated, uint8_t flags) {
  DoubleRangeOptions options;
  options.separator_chars = (flags & 1) ? ".-" : "-";
  options.terminator_chars = (flags & 2) ? ",.;" : "";
  // Keeps min_bounds within 0 to 2; the shift leaves the higher option bits in, so 0x10 gives 4 %
  // 3, which is 1.
  options.min_bounds = (flags >> 2) % 3;
  options.separator_required = flags & 0x10;
  options.end_is_terminator = !(flags & 0x20);
  options.question_mark_unbounded = flags & 0x40;
  options.dollar_allowed = flags & 0x80;
  options.comparators_allowed = flags & 0x81;
  // A counted copy without a terminator, so reading past it is caught.
  std::unique_ptr<char[]> counted(new char[text.size() + 1]);
  std::memcpy(counted.get(), text.data(), text.size());
  const char* end = nullptr;
  double from = 0, to = 0;
  bool currency = false;
  const bool ok = ParseDoubleRange(counted.get(), static_cast<long>(text.size()), &end, &from,
                                   &to, &currency, options);
  if (ok) Check(end + 1 >= counted.get() && end <= counted.get() + text.size());
  // Without an embedded NUL both buffers hold the same text, so the counted call and the one with
  // length -1 must agree. With one, `terminated` is shorter and the results may differ.
  if (text.find('\0') == absl::string_view::npos) {
    const char* end2 = nullptr;
    double from2 = 0, to2 = 0;
    const bool ok2 = ParseDoubleRange(terminated.c_str(), -1, &end2, &from2, &to2, nullptr,
                                      options);
    Check(ok2 == ok);
    // The ends lie in different buffers, so their offsets are compared, not the pointers.
    if (ok) Check(end2 - terminated.c_str() == end - counted.get());
  }
}

void FuzzCsv(const std::string& terminated) {
  std::vector<std::string> cols;
  SplitCSVLineWithDelimiterForStrings(terminated, ',', &cols);
  // A single empty column is left out of the round trip; other results, an empty list included,
  // must come back unchanged from JoinCSVLine.
  if (!(cols.size() == 1 && cols[0].empty())) {
    std::vector<std::string> again;
    SplitCSVLineWithDelimiterForStrings(JoinCSVLine(cols), ',', &again);
    Check(again == cols);
  }
  cols.clear();
  SplitCSVLineWithDelimiterForStrings(terminated, '\t', &cols);

  // The splitter writes NULs into its input, so it gets a copy of its own.
  std::string line = terminated;
  std::vector<char*> pieces;
  char* bad = SplitStructuredLineWithEscapes(line.data(), ',', "()[]{}\"", &pieces);
  // The upper bound is inclusive because an open pair is reported at the terminating NUL. The NULs
  // written by the split do not change line.size().
  Check(bad == nullptr || (bad >= line.data() && bad <= line.data() + line.size()));
}

void FuzzHostPort(absl::string_view text, const std::string& terminated) {
  absl::string_view host;
  uint16_t port = 0;
  // Hosts that contain a bracket are parsed but not taken through the round trip.
  if (ParseHostOptionalPort(text, 80, &host, &port) &&
      host.find_first_of("[]") == absl::string_view::npos) {
    const std::string again_text = HostPortString(host, port);
    absl::string_view again_host;
    uint16_t again_port = 0;
    // The default is now -1 instead of 80, so a port missing from the written text cannot be
    // hidden by falling back to 80.
    Check(ParseHostOptionalPort(again_text, -1, &again_host, &again_port));
    Check(again_host == host && again_port == port);
  }
  std::vector<HostPortPair> pairs;
  const int count = ParseHostPortList(terminated.c_str(), &pairs);
  // The sign is tested first, because a negative count would turn into a huge size_t in the cast.
  Check(count >= 0 && pairs.size() == static_cast<size_t>(count));
  HostPortPairVectorClear(&pairs);
  uint32_t first = 0, last = 0;
  if (ParseIpRange(text, &first, &last)) Check(first <= last);
}

}  // namespace
}  // namespace VISTRELx_strings

// The first byte selects the range options and the rest is the text for the readers. An empty
// input has no such byte and is skipped, while a single byte still runs them on empty text. For a
// text of 'a', NUL, 'b', `text` keeps three bytes and `terminated` holds just "a".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The NUL-terminated readers see the text up to its first NUL.
  const std::string terminated(text.c_str());
  VISTRELx_strings::FuzzNumbers(text, terminated);
  VISTRELx_strings::FuzzRange(text, terminated, flags);
  VISTRELx_strings::FuzzCsv(terminated);
  VISTRELx_strings::FuzzHostPort(text, terminated);
  return 0;
}
