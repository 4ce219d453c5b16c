// The scan tool as it is shipped: it links the library the way an application
// does, so what the library sets up while it loads is set up in it. Each test
// runs the built tool in a fresh process.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "base/fresh_process.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::HasSubstr;

// The auxiliary schemas' extensions: (field number, descriptor field type),
// one entry per registration (a number may extend several messages).
constexpr std::pair<int, int> kSchemaExtensions[] = {
    {12208774, 11}, {13258261, 11}, {27021333, 8}, {34597257, 8}, {81429090, 8},
    {10000, 11}, {68120272, 11}, {68120272, 11}, {68120272, 11}, {68120272, 11},
    {68120272, 11}, {308676116, 11}, {17702, 8}, {17703, 14}, {17705, 8}, {17706, 8},
    {448127177, 8}, {17701, 9}, {78050980, 8}, {17702, 9}, {448127176, 8}, {1331432, 5},
    {21623477, 8}, {21596320, 8}, {21467048, 11}, {26652850, 9}, {21596320, 8},
    {28993747, 8}, {21713708, 14}, {21623477, 8}, {23459630, 8}, {21596320, 8},
    {26652850, 8}, {53697879, 5}, {56871503, 9}, {21713708, 14}, {38142873, 11},
    {519787989, 8}, {519787989, 8}, {41149386, 14}, {41551199, 11}, {69646961, 11},
    {41744383, 11}, {41909987, 11}, {43601160, 8}, {71304954, 9}, {40075780, 14},
    {40270992, 11}, {69646961, 11}, {40093572, 11}, {40221563, 14}, {40223876, 11},
    {268862122, 11},
};

TEST(ScanLoadTest, RegistersEverySchemaExtensionAtLoad) {
  const std::string log = ::testing::TempDir() + "scan_load_test_extensions.log";
  std::remove(log.c_str());
  const base::testing::ProcessResult result = base::testing::RunWithEnvironment(
      SCAN_PROGRAM, {"LD_PRELOAD=" EXTENSION_LOG_PRELOAD, "VRQ_EXTENSION_LOG=" + log},
      {"--help"});
  ASSERT_TRUE(result.exited_normally) << result.err;
  ASSERT_EQ(result.exit_code, 0) << result.err;

  std::map<std::pair<int, int>, int> registered;
  std::ifstream lines(log);
  int number = 0;
  int type = 0;
  while (lines >> number >> type) ++registered[{number, type}];
  int found = 0;
  for (const auto& extension : kSchemaExtensions) {
    if (registered[extension] > 0) {
      --registered[extension];
      ++found;
    } else {
      ADD_FAILURE() << "extension " << extension.first << " (type " << extension.second
                    << ") is not registered";
    }
  }
  EXPECT_EQ(found, 53);
}

TEST(ScanLoadTest, MalformedLoggingVariableStopsItAtLoad) {
  const std::pair<std::string, std::string> cases[] = {
      {"QUENFOR_LOGTOSTDERR=notabool", "Check absl::ParseFlag(val, &dflt, &err) failed: "},
      {"QUENFOR_ALSOLOGTOSTDERR=2", "Check absl::ParseFlag(val, &dflt, &err) failed: "},
  };
  for (const auto& [variable, message] : cases) {
    const base::testing::ProcessResult result = base::testing::RunWithEnvironment(
        SCAN_PROGRAM, {variable}, {"testdata/sample_scene.jpg"});
    EXPECT_FALSE(result.exited_normally && result.exit_code == 0) << variable;
    // Stopped before main: nothing was scanned.
    EXPECT_EQ(result.out, "") << variable;
    EXPECT_THAT(result.err, HasSubstr(message)) << variable;
  }
  // The same scan with a well-formed variable runs.
  const base::testing::ProcessResult result = base::testing::RunWithEnvironment(
      SCAN_PROGRAM, {"QUENFOR_LOGTOSTDERR=true"}, {"testdata/sample_scene.jpg"});
  EXPECT_TRUE(result.exited_normally && result.exit_code == 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("sample_scene.jpg"));
}

}  // namespace
