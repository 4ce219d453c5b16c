/*
 * Checks the host, port and range parsers mainly through tables of input and expected result, with
 * the failing text printed on a mismatch. Formatting is tested by parsing its output again. The
 * list test reuses one vector across calls, so its expectations depend on the order of the calls.
 */
#include "strings/host_port.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

TEST(HostPortTest, ParseTable) {
  struct Case { const char* text; int default_port; bool ok; const char* host; uint16_t port; };
  // The accepted cases include an empty host, both as ":80" and as "" with a default port. The
  // rejected ones cover a default port outside 0..65535, a colon with nothing after it, 65536 as
  // the first port too large, and brackets that are unclosed, empty or followed by something other
  // than a port.
  for (const Case& c : {
           Case{"alpha:80", -1, true, "alpha", 80}, Case{"alpha", 443, true, "alpha", 443},
           Case{"alpha", -1, false, "", 0}, Case{"alpha", 65536, false, "", 0},
           Case{"alpha:", 1, false, "", 0}, Case{"alpha:65536", 1, false, "", 0},
           Case{"alpha:65535", 1, true, "alpha", 65535}, Case{":80", -1, true, "", 80},
           Case{"alpha:8a", 1, false, "", 0}, Case{"alpha:-1", 1, false, "", 0},
           Case{"alpha:99999999999999999999", 1, false, "", 0},
           Case{"[::1]:8080", -1, true, "::1", 8080}, Case{"[::1]", 7, true, "::1", 7},
           Case{"::1", 7, true, "::1", 7}, Case{"[host]:80", -1, false, "", 0},
           Case{"[::1]x", 7, false, "", 0}, Case{"[::1]:", 7, false, "", 0},
           Case{"[::1", 7, false, "", 0}, Case{"[]", 7, false, "", 0},
           Case{"[2001:db8::7]:443", -1, true, "2001:db8::7", 443},
           Case{"fe80::1%eth0", 22, true, "fe80::1%eth0", 22},
           Case{"", 5, true, "", 5}}) {
    // These starting values match no expected result, so a write made by a failing call shows up
    // in the host check below.
    absl::string_view host = "unset";
    uint16_t port = 1234;
    EXPECT_EQ(ParseHostOptionalPort(c.text, c.default_port, &host, &port), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(host, "unset") << c.text;
      continue;
    }
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
    std::string host_copy;
    EXPECT_TRUE(ParseHostOptionalPortString(c.text, c.default_port, &host_copy, &port));
    EXPECT_EQ(host_copy, c.host);
  }
}

TEST(HostPortTest, FormattingRoundTrips) {
  EXPECT_EQ(HostPortString("::1", 80), "[::1]:80");
  EXPECT_EQ(HostPortString("h", 80), "h:80");
  // A bracketed host must not gain a second pair of brackets.
  EXPECT_EQ(HostPortString("[::1]", 80), "[::1]:80");
  EXPECT_EQ(HostOnlyString(""), "");
  for (const char* host : {"::1", "example.com", "10.0.0.1", "2001:db8::7"}) {
    absl::string_view parsed;
    uint16_t port = 0;
    const std::string text = HostPortString(host, 9);
    // A default of -1 forces the port to come from the text, so losing ":9" while formatting would
    // fail here.
    ASSERT_TRUE(ParseHostOptionalPort(text, -1, &parsed, &port)) << host;
    EXPECT_EQ(parsed, host);
    EXPECT_EQ(port, 9);
  }
}

TEST(HostPortListTest, ReadsMixedListsAndClearsOnError) {
  std::vector<HostPortPair> pairs;
  EXPECT_EQ(ParseHostPortList("a:1, b:2\nc:3", &pairs), 3);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_STREQ(pairs[2].host, "c");
  EXPECT_EQ(pairs[2].port, 3);
  // The three new items are appended to the three already present, which makes six; the empty
  // tokens around ",\t" and ",," are not counted.
  EXPECT_EQ(ParseHostPortList("[::1]:53,\t[2001:db8::1]:5353 ,,cache.local:6379", &pairs), 3);
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_STREQ(pairs[3].host, "::1");
  EXPECT_EQ(pairs[4].port, 5353);
  // "b" has no port, so the call fails after "a:1" was added and the six older entries are cleared
  // with it.
  EXPECT_EQ(ParseHostPortList("a:1,b", &pairs), 0);
  EXPECT_TRUE(pairs.empty());
  // Without a vector the items are still checked and counted.
  EXPECT_EQ(ParseHostPortList("a:1 b:2", nullptr), 2);
  EXPECT_EQ(ParseHostPortList(nullptr, &pairs), 0);
  // A list of separators alone also returns 0, so the count by itself does not tell an empty list
  // from a bad one.
  EXPECT_EQ(ParseHostPortList("  ,\n", &pairs), 0);
  HostPortPairVectorClear(nullptr);
}

TEST(IpRangeTest, Table) {
  struct Case { const char* text; bool ok; uint32_t first; uint32_t last; };
  // In "10.0.0.*-10.0.1.*" the left star reads as 0 and the right one as 255, giving 0x0A000000 to
  // 0x0A0001FF. The octet 2147483648 is one above the largest int32_t, so it is refused by the
  // number parser and not by the comparison with 255.
  for (const Case& c : {
           Case{"10.0.0.0/8", true, 0x0A000000, 0x0AFFFFFF},
           Case{"10.1.*.*", true, 0x0A010000, 0x0A01FFFF},
           Case{"10.0.0.9-10.0.0.1", false, 0, 0},
           Case{"10.0.0.1-10.0.0.9", true, 0x0A000001, 0x0A000009},
           Case{"10.0.0.*-10.0.1.*", true, 0x0A000000, 0x0A0001FF},
           Case{"1.2.3.4/7", false, 0, 0}, Case{"1.2.3.4/33", false, 0, 0},
           Case{"192.168.1.77/32", true, 0xC0A8014D, 0xC0A8014D},
           Case{"192.168.1.77/24", true, 0xC0A80100, 0xC0A801FF},
           Case{"1.2.3.255", true, 0x010203FF, 0x010203FF},
           Case{"1.2.3.256", false, 0, 0}, Case{"1.2.3.300", false, 0, 0},
           Case{"300.2.3.4/8", false, 0, 0}, Case{"1.2.3.4-1.2.3.999", false, 0, 0},
           Case{"1.2.3.2147483648", false, 0, 0},
           Case{"1.2.3", false, 0, 0}, Case{"1.2.3.4.5", false, 0, 0},
           Case{"1..3.4", false, 0, 0}, Case{"1.2.3.-4", false, 0, 0},
           Case{"1.2.3.x", false, 0, 0}, Case{"", false, 0, 0},
           Case{"*.*.*.*", true, 0, 0xFFFFFFFF}, Case{"1.2.3.4/x", false, 0, 0}}) {
    uint32_t first = 0, last = 0;
    EXPECT_EQ(ParseIpRange(c.text, &first, &last), c.ok) << c.text;
    // A rejected text may have stored one or both addresses, as the reversed range does, so they
    // are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
}

}  // namespace
}  // namespace VISTRELx_strings
