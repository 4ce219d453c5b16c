// Parsing and formatting "host:port" texts (bracketed IPv6 hosts included),
// lists of them, and IPv4 address ranges.
#ifndef STRINGS_HOST_PORT_H_
#define STRINGS_HOST_PORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// A host (malloc'ed, NUL-terminated, owned by the pair's holder) and a port.
struct HostPortPair {
  char* host;
  uint16_t port;
};

// Reads "host:port", "host", "[v6]:port", "[v6]" or a bare IPv6 address.
// Without a port the port is `default_port`, which must lie in 0..65535 (so
// -1 makes a port mandatory). `host` points into `text`.
bool ParseHostOptionalPort(absl::string_view text, int default_port, absl::string_view* host,
                           uint16_t* port);
bool ParseHostOptionalPortString(absl::string_view text, int default_port, std::string* host,
                                 uint16_t* port);

// The host as it must appear before ":port": an IPv6 address in brackets.
std::string HostOnlyString(absl::string_view host);
std::string HostPortString(absl::string_view host, uint16_t port);

// Reads "host:port" items separated by spaces, tabs, newlines or commas,
// appending them to `out` when given. Returns how many were read; on the
// first bad item `out` is cleared and the result is 0.
int ParseHostPortList(const char* text, std::vector<HostPortPair>* out);
// Frees every host and empties `pairs` (null is ignored).
void HostPortPairVectorClear(std::vector<HostPortPair>* pairs);

// Reads an IPv4 range: "a.b.c.d-e.f.g.h", "a.b.c.d/len" (len 8..32) or a
// dotted quad whose parts may be '*' ("10.1.*.*"). A part above 255 makes
// the text no range. Addresses have the first octet in the top byte.
bool ParseIpRange(absl::string_view text, uint32_t* first, uint32_t* last);

}  // namespace VISTRELx_strings

#endif  // STRINGS_HOST_PORT_H_
