// The load-time initialisers of the schemas, the text and coding utilities
// and the process runtime, in a program that links them statically (whole
// archive): the order in which they ran, from the load log, and what loading
// leaves behind in a fresh process with an empty environment.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "base/fresh_process.h"
#include "base/init/load_order.h"
#include "base/log_globals.h"
#include "google/protobuf/extension_set.h"
#include "gtest/gtest.h"
#include "schemas/classification.pb.h"
#include "schemas/descriptor_options.pb.h"
#include "util/task/message_set.pb.h"

namespace {

using base::LoadStage;

// Taken just before the library's first stage, after protobuf's generated
// initialisers (priorities 101 and 102): whether the first and the last of
// the schemas' extension registrations are in place, and how many stages of
// the library have run.
constexpr int kJustBeforeFirstStage = static_cast<int>(LoadStage::kMemcasecmpDither) - 1;
// Holds with 109: the check must run after the registrations at 102 to find them.
static_assert(kJustBeforeFirstStage > 102);

// Constant-initialised, so no later dynamic initialiser overwrites what the early constructor
// stores here.
bool schema_extensions_registered = false;
size_t stages_run_before_schemas_checked = 0;

// Runs at priority 109, before main() and before stage 110, and only stores its findings, because
// no test is running yet. The first test reads them later.
__attribute__((constructor(kJustBeforeFirstStage))) void CheckSchemasBeforeLibraryStages() {
  google::protobuf::internal::ExtensionInfo info;
  // Find() returns false for an unregistered number; `info` has to be passed, but its contents are
  // not needed.
  const bool first = google::protobuf::internal::GeneratedExtensionFinder(
                         &util::MessageSet::default_instance())
                         .Find(12208774, &info);  // mapvault.AddressProto
  const bool last = google::protobuf::internal::GeneratedExtensionFinder(
                        &lite_options::EnumValueOptions::default_instance())
                        .Find(268862122, &info);  // velquist.classification.options
  schema_extensions_registered = first && last;
  // The load log needs no dynamic initialisation, so it can be read this early.
  stages_run_before_schemas_checked = base::RecordedLoadStages().size();
}

// Starts each name on a new line, so a failed comparison lists the stages one below the other.
std::string Names(const std::vector<LoadStage>& stages) {
  std::string names;
  for (LoadStage stage : stages) absl::StrAppend(&names, "\n  ", base::LoadStageName(stage));
  return names;
}

TEST(LoadOrderTest, SchemaExtensionsAreRegisteredBeforeEveryOtherStage) {
  EXPECT_TRUE(schema_extensions_registered);
  EXPECT_EQ(stages_run_before_schemas_checked, 0u);
}

TEST(LoadOrderTest, InitialisersRunInTheLoadOrder) {
  struct Group {
    const char* what;
    std::vector<LoadStage> stages;
  };
  const Group groups[] = {
      {"text and coding utilities",
       {LoadStage::kMemcasecmpDither, LoadStage::kMemBlockStatisticsLock,
        LoadStage::kGammaTable}},
      {"start-up",
       {LoadStage::kStartUpUserFlags, LoadStage::kStartUpModules,
        LoadStage::kStartUpAllowlistLock}},
      {"initialiser registry", {LoadStage::kInitializerRegistryLock}},
      {"tuning flags",
       {LoadStage::kAbseilTuningFlags, LoadStage::kHashtablezTuningFlags,
        LoadStage::kProtobufTuningFlags}},
      {"profiler", {LoadStage::kCpuProfilerLock}},
      {"failure handling", {LoadStage::kDebuggerCommandFlag, LoadStage::kFailureCallbacksLock}},
      {"internal-log hook", {LoadStage::kInternalLogHook}},
      {"base modules",
       {LoadStage::kSchedulingDomainsLock, LoadStage::kPerThreadKey, LoadStage::kRawLogHooks,
        LoadStage::kStackDumpFlags, LoadStage::kPhysicalMemoryLock,
        LoadStage::kProcfsPrefixFlag, LoadStage::kLoggingFlags,
        LoadStage::kEffectiveUserNameLock, LoadStage::kUserByUidLocks,
        LoadStage::kGroupByGidLocks, LoadStage::kUserByNameLocks, LoadStage::kGroupByNameLocks,
        LoadStage::kLoggingDirectoriesLock, LoadStage::kMirvexAnnotationsFlag}},
  };
  // Flattens the groups into the 28 stages. Comparing whole vectors catches a missing, repeated or
  // extra stage as well as a wrong order.
  std::vector<LoadStage> expected;
  for (const Group& group : groups) {
    expected.insert(expected.end(), group.stages.begin(), group.stages.end());
  }
  const std::vector<LoadStage> recorded = base::RecordedLoadStages();
  EXPECT_EQ(recorded, expected) << "recorded:" << Names(recorded) << "\nexpected:"
                                << Names(expected);
}

TEST(LoadOrderTest, LoadingArmsNoProfilingTimerOrHandler) {
  // SIGPROF and SIGALRM are the signals that ITIMER_PROF and ITIMER_REAL deliver; loading must
  // leave both at their default action and both timers unarmed.
  for (int signal_number : {SIGPROF, SIGALRM}) {
    struct sigaction current;
    // A null new action makes this a query that changes nothing.
    ASSERT_EQ(sigaction(signal_number, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << signal_number;
  }
  for (int timer : {ITIMER_PROF, ITIMER_REAL}) {
    struct itimerval value;
    ASSERT_EQ(getitimer(timer, &value), 0);
    // A zero it_value means that the timer is not armed.
    EXPECT_EQ(value.it_value.tv_sec, 0);
    EXPECT_EQ(value.it_value.tv_usec, 0);
    EXPECT_EQ(value.it_interval.tv_usec, 0);
  }
}

// The last test passes this to a new run of its own program, where main() then reports instead of
// running tests.
constexpr char kReportLoadState[] = "--report_load_state";
constexpr char kRawLine[] = "raw line after load";

// In the child: the logging settings as loading left them, one "name=value"
// a line on standard output, then raw log lines on standard error.
int ReportLoadState() {
  std::printf("stderr_threshold=%d\n", static_cast<int>(base_logging::StderrThreshold()));
  std::printf("symbolize_log_stack_traces=%d\n",
              base_logging::SymbolizeLogStackTraces() ? 1 : 0);
  std::printf("max_frames_in_log_stack_trace=%d\n", base_logging::MaxFramesInLogStackTrace());
  std::fflush(stdout);
  // One line for each severity letter, I, W and E, which gives the three lines that the parent
  // counts.
  ABSL_RAW_LOG(INFO, "%s", kRawLine);
  ABSL_RAW_LOG(WARNING, "%s", kRawLine);
  ABSL_RAW_LOG(ERROR, "%s", kRawLine);
  return 0;
}

std::string OwnPath() {
  char path[PATH_MAX];
  // readlink() writes no terminating null, so the string is built from the returned length; a
  // failure gives an empty path.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

TEST(LoadOrderTest, EmptyEnvironmentLeavesTheDefaultLoggingSettings) {
  // A fresh process is needed because this one was loaded with the test runner's environment,
  // which could have changed the settings.
  const base::testing::ProcessResult result =
      base::testing::RunWithEnvironment(OwnPath(), {}, {kReportLoadState});
  // Stops here on a failed child, since the lookups below need its output.
  ASSERT_TRUE(result.exited_normally) << result.err;
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.values.at("stderr_threshold"), "0");
  EXPECT_EQ(result.values.at("symbolize_log_stack_traces"), "1");
  EXPECT_EQ(result.values.at("max_frames_in_log_stack_trace"), "128");

  // "Lmmdd hh:mm:ss.uuuuuu thread file:line] RAW: " before every line.
  const std::regex prefixed(std::string(R"(^[IWE]\d{4} \d{2}:\d{2}:\d{2}\.\d{6} +\d+ )") +
                            R"(load_order_test\.cc:\d+\] RAW: )" + kRawLine + "$");
  // Counted because a loop that found no matching line would otherwise pass.
  int raw_lines = 0;
  for (absl::string_view line : absl::StrSplit(result.err, '\n', absl::SkipEmpty())) {
    if (line.find(kRawLine) == absl::string_view::npos) continue;
    ++raw_lines;
    // Accepts for example "W0102 03:04:05.000006    123 load_order_test.cc:10] RAW: raw line after
    // load"; the whole line must fit the pattern.
    EXPECT_TRUE(std::regex_match(std::string(line), prefixed)) << line;
  }
  EXPECT_EQ(raw_lines, 3) << result.err;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before InitGoogleTest(), so the child prints no test output among its name=value
  // lines.
  if (argc == 2 && std::strcmp(argv[1], kReportLoadState) == 0) return ReportLoadState();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
