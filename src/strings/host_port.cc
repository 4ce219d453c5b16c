/*
 * Splits host and port texts, joins them again, and turns IPv4 range texts into a first and last
 * address. The string and list readers both go through ParseHostOptionalPort, which only slices
 * its input; the copies are made by its callers. Ranges are built by reading dotted quads, where a
 * '*' becomes 0 for the lower end and 255 for the upper end. A parser reports bad input by
 * returning false, or 0 in the case of the list reader.
 */
#include "strings/host_port.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "strings/cstring_util.h"

namespace VISTRELx_strings {
namespace {

// Empty text would give port 0 and true, so the caller rejects an empty port text before calling.
bool ParsePort(absl::string_view text, uint16_t* port) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checking after each digit keeps value at most 65535 before the next multiplication, so a
    // digit string of whatever length cannot overflow it.
    if (value >= 65536) return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseInt32(absl::string_view text, int32_t* value) {
  return absl::numbers_internal::safe_strto32_base(text, value, 10);
}

bool ParseIpQuarduple(absl::string_view text, uint32_t wildcard, uint32_t* address) {
  const std::vector<absl::string_view> parts = absl::StrSplit(text, '.');
  if (parts.size() != 4) return false;
  uint32_t result = 0;
  for (absl::string_view part : parts) {
    if (part.empty()) return false;
    uint32_t octet = wildcard;
    if (part != "*") {
      int32_t value = 0;
      // An octet above 255 names no address; reading it as 255 would
      // report a range the caller never wrote.
      if (!ParseInt32(part, &value) || value < 0 || value > 255) return false;
      octet = static_cast<uint32_t>(value);
    }
    // The first octet ends in the top byte: "10.1.*.*" with wildcard 255 gives 0x0A01FFFF.
    result = (result << 8) + octet;
  }
  *address = result;
  return true;
}

}  // namespace

bool ParseHostOptionalPort(absl::string_view text, int default_port, absl::string_view* host,
                           uint16_t* port) {
  absl::string_view host_text;
  absl::string_view port_text;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.rfind(']');
    if (close == absl::string_view::npos) return false;
    const absl::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':' || after.size() < 2) return false;
      port_text = after.substr(1);
      has_port = true;
    }
    host_text = text.substr(1, close - 1);
    // Brackets are accepted only around a host with a colon, so "[::1]" passes while "[host]" and
    // "[]" fail.
    if (host_text.find(':') == absl::string_view::npos) return false;
  } else {
    const size_t colon = text.find(':');
    // Exactly one colon separates a port. With two or more, as in "::1", the whole text is a bare
    // IPv6 host and the default port applies.
    if (colon != absl::string_view::npos && text.find(':', colon + 1) == absl::string_view::npos) {
      host_text = text.substr(0, colon);
      port_text = text.substr(colon + 1);
      if (port_text.empty()) return false;
      has_port = true;
    } else {
      host_text = text;
    }
  }
  // The outputs are written only after the last check, so a failed call leaves both of them
  // unchanged.
  uint16_t port_value = 0;
  if (has_port) {
    if (!ParsePort(port_text, &port_value)) return false;
  } else {
    if (default_port < 0 || default_port > 65535) return false;
    port_value = static_cast<uint16_t>(default_port);
  }
  *host = host_text;
  *port = port_value;
  return true;
}

bool ParseHostOptionalPortString(absl::string_view text, int default_port, std::string* host,
                                 uint16_t* port) {
  absl::string_view host_view;
  if (!ParseHostOptionalPort(text, default_port, &host_view, port)) return false;
  host->assign(host_view.data(), host_view.size());
  return true;
}

std::string HostOnlyString(absl::string_view host) {
  // A host that already starts with a bracket is left alone, which prevents doubled brackets.
  if (!host.empty() && host.front() != '[' && host.find(':') != absl::string_view::npos) {
    return absl::StrCat("[", host, "]");
  }
  return std::string(host);
}

std::string HostPortString(absl::string_view host, uint16_t port) {
  return absl::StrCat(HostOnlyString(host), ":", port);
}

int ParseHostPortList(const char* text, std::vector<HostPortPair>* out) {
  if (text == nullptr) return 0;
  std::unique_ptr<char[]> copy(strdup_with_new(text));
  char* cursor = copy.get();
  int count = 0;
  std::string host;
  while (char* token = gstrsep(&cursor, " \t\n,")) {
    // Neighbouring separators, as in "a:1, b:2", yield empty tokens that are not items.
    if (*token == '\0') continue;
    uint16_t port = 0;
    if (!ParseHostOptionalPortString(token, -1, &host, &port)) {
      // This also drops entries that were in the vector before the call.
      HostPortPairVectorClear(out);
      return 0;
    }
    ++count;
    // strdup allocates with malloc, matching the std::free in HostPortPairVectorClear.
    if (out != nullptr) out->push_back(HostPortPair{strdup(host.c_str()), port});
  }
  return count;
}

void HostPortPairVectorClear(std::vector<HostPortPair>* pairs) {
  if (pairs == nullptr) return;
  for (HostPortPair& pair : *pairs) std::free(pair.host);
  pairs->clear();
}

bool ParseIpRange(absl::string_view text, uint32_t* first, uint32_t* last) {
  const size_t dash = text.find('-');
  if (dash != absl::string_view::npos) {
    // The lower end is stored before the upper one is parsed, so a false result may still have
    // changed *first.
    return ParseIpQuarduple(text.substr(0, dash), 0, first) &&
           ParseIpQuarduple(text.substr(dash + 1), 255, last) && *last >= *first;
  }
  const size_t slash = text.find('/');
  if (slash != absl::string_view::npos) {
    uint32_t address = 0;
    int32_t bits = 0;
    if (!ParseIpQuarduple(text.substr(0, slash), 0, &address) ||
        !ParseInt32(text.substr(slash + 1), &bits) || bits < 8 || bits > 32) {
      return false;
    }
    const uint32_t mask = ~uint32_t{0} << (32 - bits);
    *first = address & mask;
    *last = address | ~mask;
    return true;
  }
  // Without a '*' both passes give the same address, so the range holds just that one.
  return ParseIpQuarduple(text, 0, first) && ParseIpQuarduple(text, 255, last);
}

}  // namespace VISTRELx_strings
