/*
 * Drives the factory with a fallback that finds no files, so a result can come only from the
 * compiled-in tables, and the recorded names show what the fallback was asked for. The
 * expectations depend on this build's tables: an empty embedded one and a critical one with a
 * single zone. The last test goes through Abseil's own loader instead of calling the factory
 * directly.
 */
#include "util/time/zoneinfo/zone_info_source.h"

#include <cstring>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "gtest/gtest.h"
#include "util/time/zoneinfo/zoneinfo_tables.h"

namespace third_party_tz {
namespace {

// A fallback that finds nothing and records what it was asked.
struct NoFiles {
  // A pointer, because std::function may copy this object and the names must still reach the
  // test's vector.
  std::vector<std::string>* asked;
  std::unique_ptr<ZoneInfoSource> operator()(const std::string& name) const {
    asked->push_back(name);
    return nullptr;
  }
};

std::string ReadAll(ZoneInfoSource& source) {
  // The buffer is larger than the critical zone's 2852 bytes, so a single Read takes it all.
  std::string out(10000, '\0');
  out.resize(source.Read(out.data(), out.size()));
  return out;
}

TEST(ZoneInfoSourceTest, CriticalZoneServesWhenNothingElseDoes) {
  for (const std::string name :
       {"America/Los_Angeles", "crit:America/Los_Angeles"}) {
    std::vector<std::string> asked;
    testing::internal::CaptureStderr();
    auto source = CustomFactory(name, NoFiles{&asked});
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(source, nullptr) << name;
    EXPECT_NE(dynamic_cast<CriticalZoneInfoSource*>(source.get()), nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{name});
    const std::string data = ReadAll(*source);
    EXPECT_EQ(data.size(), 2852u);
    EXPECT_EQ(data.substr(0, 5), "TZif2");
    // The data is used up, so nothing is written to the address given here.
    EXPECT_EQ(source->Read(&asked, 1), 0u);
    EXPECT_EQ(source->Version(), "");
    const std::string warning =
        "Falling back to critical America/Los_Angeles zoneinfo data";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    // The first and last match are at the same place, so the warning was logged once.
    EXPECT_EQ(log.find(warning), log.rfind(warning));
  }
}

TEST(ZoneInfoSourceTest, NamesThatFindNothing) {
  // The "mem:" prefix is not stripped for the critical table, Europe/Paris is not in it, and the
  // comparison is case-sensitive.
  for (const std::string name :
       {"mem:America/Los_Angeles", "Europe/Paris", "america/los_angeles",
        "crit:", ""}) {
    std::vector<std::string> asked;
    EXPECT_EQ(CustomFactory(name, NoFiles{&asked}), nullptr) << name;
    // The "mem:" prefix reaches the fallback intact.
    EXPECT_EQ(asked, std::vector<std::string>{name});
  }
}

TEST(ZoneInfoSourceTest, UnknownZoneIsServedAsGmt) {
  // Only the exact spelling is replaced; a longer or lower-case name goes through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"Etc/Unknown", "Etc/GMT"},
      {"Etc/Unknown2", "Etc/Unknown2"},
      {"etc/unknown", "etc/unknown"},
  };
  for (const auto& [name, looked_up] : cases) {
    std::vector<std::string> asked;
    CustomFactory(name, NoFiles{&asked});
    EXPECT_EQ(asked, std::vector<std::string>{looked_up});
  }
}

TEST(ZoneInfoSourceTest, SkipStopsAtTheEnd) {
  const char data[] = "0123456789";
  MemZoneInfoSource source(data, 10);
  char buf[4];
  EXPECT_EQ(source.Skip(3), 0);
  EXPECT_EQ(source.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Seven of the ten bytes are gone, so this moves by 3 and not by 100.
  EXPECT_EQ(source.Skip(100), 0);
  EXPECT_EQ(source.Read(buf, 4), 0u);
}

TEST(ZoneInfoSourceTest, CriticalTableMatchesItsRow) {
  ASSERT_EQ(zoneinfo_critical_size(), 1u);
  const ZoneInfoEntry* table = zoneinfo_critical_create();
  EXPECT_STREQ(table[0].name, "America/Los_Angeles");
  EXPECT_EQ(table[0].size, 2852u);
  EXPECT_EQ(table[1].name, nullptr);
  EXPECT_EQ(zoneinfo_embedded_size(), 0u);
  EXPECT_EQ(zoneinfo_embedded_create(), nullptr);
}

TEST(ZoneInfoSourceTest, AbseilLoadsTheCriticalZoneThroughTheHook) {
  // No zone file has this name, so only the critical table can serve it.
  absl::TimeZone zone;
  ASSERT_TRUE(absl::LoadTimeZone("crit:America/Los_Angeles", &zone));
  const absl::Time t = absl::FromUnixSeconds(1700000000);  // Nov 2023
  // The instant is 22:13 UTC, and standard time in this zone is eight hours behind.
  EXPECT_EQ(absl::FormatTime("%Y-%m-%d %H:%M %Z", t, zone),
            "2023-11-14 14:13 PST");
}

}  // namespace
}  // namespace third_party_tz
