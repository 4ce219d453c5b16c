/*
 * Checks that a StatusBuilder combines a status, a source location and streamed text into one
 * absl::Status, and that it can log the result. The conversion to absl::Status is the step that
 * writes the log line, so the logging tests convert first and then look at what the sinks
 * recorded. Their fixture lowers the process-wide log level and registers one sink for standard
 * output, while a second sink is handed to the builders directly. Rate-limit state outlives the
 * builder and belongs to its location, so those tests use invented locations with different line
 * numbers. The macro tests run small failing functions through RETURN_IF_ERROR and
 * ASSIGN_OR_RETURN.
 */
#include "util/task/status_builder.h"

#include <cerrno>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "base/log_globals.h"
#include "base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/status.h"
#include "util/task/status_macros.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Keeps a copy of each entry it receives. Send appends to all four vectors, so one index describes
// one entry until a test clears a vector on its own. There is no lock, which suits tests that log
// from a single thread.
class RecordingSink : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    // The entry hands out views that are valid only during Send, so the text has to be copied into
    // strings.
    lines.push_back(std::string(entry.text_message()));
    files.push_back(std::string(entry.source_filename()));
    line_numbers.push_back(entry.source_line());
    verbosities.push_back(entry.verbosity());
  }
  std::vector<std::string> lines;
  std::vector<std::string> files;
  std::vector<int> line_numbers;
  std::vector<int> verbosities;
};

// Flattens the recorded locations into "file:line;" items, so that one string comparison checks
// their number, order and content. A status without locations gives an empty string.
std::string Locations(const absl::Status& status) {
  std::string text;
  for (absl::SourceLocation location : util::GetSourceLocations(status)) {
    absl::StrAppend(&text, location.file_name(), ":", location.line(), ";");
  }
  return text;
}

// Lines below FATAL are written only while the minimum level is lowered.
class StatusBuilderLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The minimum level is process-wide, so the old value is read before it is lowered and put
    // back in TearDown.
    saved_level_ = base_logging::MinLogLevel();
    base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
    absl::AddLogSink(&standard_);
  }
  void TearDown() override {
    // The registry holds a plain pointer to the sink, which therefore has to be removed before the
    // fixture is destroyed.
    absl::RemoveLogSink(&standard_);
    base_logging::SetMinLogLevel(saved_level_);
    // SetUp does not save the verbosity level, so it goes back to a fixed -1 and a test that
    // raised it does not influence the next one.
    base_logging::SetVLogLevel(-1);
  }
  RecordingSink standard_;  // sees what goes to the standard destinations
  // This one is never registered; it sees an entry only when a builder is told to send there.
  RecordingSink sink_;

 private:
  absl::LogSeverityAtLeast saved_level_;
};

// Text streamed into an OK builder must not turn it into an error or show up in its output. A
// default-constructed builder is OK too.
TEST(StatusBuilderTest, OkBuilderIgnoresTextAndConvertsToOk) {
  util::StatusBuilder builder(absl::OkStatus(), ABSL_LOC);
  builder << "ignored" << 5;
  EXPECT_TRUE(builder.ok());
  EXPECT_EQ(builder.ToString(), "OK");
  EXPECT_TRUE(absl::Status(std::move(builder)).ok());
  EXPECT_TRUE(absl::Status(util::StatusBuilder()).ok());
}

TEST(StatusBuilderTest, CodeBuilderStreamsTextAndRecordsItsLocation) {
  const absl::SourceLocation here(42, "dir/file.cc");
  // The code builder starts with an empty message, so the streamed text becomes the whole message,
  // without the "; " that joins text to an existing one.
  absl::Status status = util::InternalErrorBuilder(here) << "x=" << 5u;
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(status.message(), "x=5");
  EXPECT_EQ(Locations(status), "dir/file.cc:42;");
  // Without text the status is a bare code, which holds no location.
  absl::Status bare = util::NotFoundErrorBuilder(here);
  // Status equality covers payloads as well as code and message, so this compares more than the
  // two visible parts.
  EXPECT_EQ(bare, absl::Status(absl::StatusCode::kNotFound, ""));
}

TEST(StatusBuilderTest, EveryCodeBuilderHasItsCode) {
  struct Case {
    // A call through a function pointer cannot use default arguments, so the loop passes the
    // location explicitly.
    util::StatusBuilder (*make)(absl::SourceLocation);
    absl::StatusCode code;
  };
  const Case cases[] = {
      {util::AbortedErrorBuilder, absl::StatusCode::kAborted},
      {util::AlreadyExistsErrorBuilder, absl::StatusCode::kAlreadyExists},
      {util::CancelledErrorBuilder, absl::StatusCode::kCancelled},
      {util::DataLossErrorBuilder, absl::StatusCode::kDataLoss},
      {util::DeadlineExceededErrorBuilder, absl::StatusCode::kDeadlineExceeded},
      {util::FailedPreconditionErrorBuilder, absl::StatusCode::kFailedPrecondition},
      {util::InternalErrorBuilder, absl::StatusCode::kInternal},
      {util::InvalidArgumentErrorBuilder, absl::StatusCode::kInvalidArgument},
      {util::NotFoundErrorBuilder, absl::StatusCode::kNotFound},
      {util::OutOfRangeErrorBuilder, absl::StatusCode::kOutOfRange},
      {util::PermissionDeniedErrorBuilder, absl::StatusCode::kPermissionDenied},
      {util::UnauthenticatedErrorBuilder, absl::StatusCode::kUnauthenticated},
      {util::ResourceExhaustedErrorBuilder, absl::StatusCode::kResourceExhausted},
      {util::UnavailableErrorBuilder, absl::StatusCode::kUnavailable},
      {util::UnimplementedErrorBuilder, absl::StatusCode::kUnimplemented},
      {util::UnknownErrorBuilder, absl::StatusCode::kUnknown},
  };
  for (const Case& c : cases) {
    absl::Status status = c.make(ABSL_LOC) << "m";
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.message(), "m");
  }
}

// Annotate joins with "; ", append joins with nothing, and prepend puts the text in front. Empty
// text leaves the message as it was, without a dangling separator. Each case runs on a canonical
// and on a POSIX status, because changing the message must keep the code and the payloads in both.
TEST(StatusBuilderTest, JoinStyles) {
  struct Case {
    const char* style;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"annotate", "t", "m; t"}, {"append", "t", "mt"}, {"prepend", "t", "tm"},
      {"annotate", "", "m"},     {"append", "", "m"},   {"prepend", "", "m"},
  };
  for (const Case& c : cases) {
    for (bool posix : {false, true}) {
      absl::Status original = posix ? util::MakeStatus(util::PosixErrorSpace(), EACCES, "m")
                                    : absl::UnavailableError("m");
      original.SetPayload("custom", absl::Cord("c"));
      util::StatusBuilder builder(original, ABSL_LOC);
      // Annotate is the default style, so neither setter is called for it.
      if (std::string(c.style) == "append") builder.SetAppend();
      if (std::string(c.style) == "prepend") builder.SetPrepend();
      absl::Status status = std::move(builder) << c.text;
      // The trace is attached to failures reported from here to the end of the loop body, which
      // tells the twelve combinations apart.
      SCOPED_TRACE(absl::StrCat(c.style, " '", c.text, "' posix=", posix));
      EXPECT_EQ(status.message(), c.message);
      EXPECT_EQ(status.code(), original.code());
      EXPECT_EQ(status.GetPayload("custom"), absl::Cord("c"));
      if (posix) {
        // The canonical code alone would not show that the space and the errno value survived the
        // new message, so they are checked separately.
        EXPECT_TRUE(util::HasErrorCode(status, util::PosixErrorSpace(), EACCES));
      }
    }
  }
}

// A builder made from a status that already has a location adds its own after it, so the list
// reads from the oldest to the newest. The first builder has no streamed text, yet its location is
// kept because the status has a message.
TEST(StatusBuilderTest, LocationsAccumulateAcrossBuilders) {
  absl::Status first = util::StatusBuilder(absl::AbortedError("m"),
                                           absl::SourceLocation(1, "a.cc"));
  absl::Status second = util::StatusBuilder(first, absl::SourceLocation(2, "b.cc"))
                        << "more";
  EXPECT_EQ(Locations(second), "a.cc:1;b.cc:2;");
  EXPECT_EQ(second.message(), "m; more");
}

TEST(StatusBuilderTest, CopiesAreIndependentAndToStringDoesNotConsume) {
  util::StatusBuilder original(absl::AbortedError("m"), absl::SourceLocation(3, "c.cc"));
  original << "a";
  // The copy takes the text streamed so far, "a". After that each builder has its own text: the
  // copy ends with "ab" and the original with "ac".
  util::StatusBuilder copy = original;
  copy << "b";
  original << "c";
  EXPECT_EQ(copy.ToString(), "generic::aborted: m; ab");
  EXPECT_EQ(original.ToString(), "generic::aborted: m; ac");
  // Converting from a const reference cannot move the contents out, so the original is still an
  // error afterwards.
  absl::Status from_const = static_cast<const util::StatusBuilder&>(original);
  EXPECT_EQ(from_const.message(), "m; ac");
  EXPECT_FALSE(original.ok());
  std::ostringstream os;
  os << original;
  EXPECT_EQ(os.str(), "generic::aborted: m; ac");
  // Printing the builder as an rvalue consumes it and leaves it OK, whereas printing the lvalue
  // above left it intact.
  os << std::move(original);
  EXPECT_TRUE(original.ok());  // NOLINT(bugprone-use-after-move)
}

// With passes the finished status to the callable once and returns the callable's own result, here
// the message length of "abc", which is 3.
TEST(StatusBuilderTest, WithAdaptorAndStatusOr) {
  int calls = 0;
  auto adaptor = [&](const absl::Status& status) {
    ++calls;
    return status.message().size();
  };
  EXPECT_EQ(util::StatusBuilder(absl::InternalError("abc"), ABSL_LOC).With(adaptor), 3u);
  EXPECT_EQ(calls, 1);
  // The explicit return type makes the builder convert straight to StatusOr, without naming a
  // Status in between.
  auto make = []() -> absl::StatusOr<int> { return util::NotFoundErrorBuilder() << "gone"; };
  EXPECT_EQ(make().status().message(), "gone");
}

absl::Status FailIf(bool fail) {
  return fail ? absl::DataLossError("lost") : absl::OkStatus();
}

absl::StatusOr<int> Number(bool fail) {
  if (fail) return absl::OutOfRangeError("range");
  return 7;
}

// Puts both macros in one function, so that either step can fail. Text after RETURN_IF_ERROR is
// used only on the failing path, and *out is assigned only when both steps succeed.
absl::Status UseMacros(bool fail_first, bool fail_second, int* out) {
  RETURN_IF_ERROR(FailIf(fail_first)) << "first";
  ASSIGN_OR_RETURN(*out, Number(fail_second));
  return absl::OkStatus();
}

TEST(StatusMacrosTest, ReturnIfErrorAndAssignOrReturn) {
  int value = 0;
  EXPECT_TRUE(UseMacros(false, false, &value).ok());
  EXPECT_EQ(value, 7);
  // The first step fails with "lost", and the streamed "first" is annotated onto it. The recorded
  // location is that of the macro inside UseMacros, hence this file's name.
  absl::Status first = UseMacros(true, false, &value);
  EXPECT_EQ(first.message(), "lost; first");
  EXPECT_THAT(Locations(first), HasSubstr("status_builder_test.cc"));
  EXPECT_EQ(UseMacros(false, true, &value).code(), absl::StatusCode::kOutOfRange);
}

// The log entry must carry the builder's file and line, not the place where the conversion runs,
// so the location is one that cannot be mistaken for this file.
TEST_F(StatusBuilderLogTest, LogLineIsStatusTextAtBuilderLocation) {
  const absl::SourceLocation here(77, "dir/log_site.cc");
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m");
  absl::Status built = util::StatusBuilder(status, here).LogWarning().AlsoOutputToSink(&sink_)
                       << "t";
  EXPECT_EQ(built.message(), "m; t");
  ASSERT_EQ(sink_.lines.size(), 1u);
  // Only the start is compared; what follows the space name in the payload text is left open.
  EXPECT_THAT(sink_.lines[0], StartsWith("NOT_FOUND: m; t [type.googleapis.com/"
                                         "util.ErrorSpacePayload='util::PosixErrorSpace::"));
  EXPECT_EQ(sink_.files[0], "dir/log_site.cc");
  EXPECT_EQ(sink_.line_numbers[0], 77);
  // The line was requested by severity and not through VLog, so it has no verbosity.
  EXPECT_EQ(sink_.verbosities[0], absl::LogEntry::kNoVerbosityLevel);
  // AlsoOutputToSink adds a destination and keeps the standard ones, so both sinks hold the same
  // single line.
  EXPECT_EQ(standard_.lines, sink_.lines);
}

TEST_F(StatusBuilderLogTest, OnlyOutputToSinkSkipsStandardDestinations) {
  absl::Status built = util::InternalErrorBuilder(ABSL_LOC).LogError().OnlyOutputToSink(&sink_)
                       << "x";
  EXPECT_EQ(built.message(), "x");
  EXPECT_THAT(sink_.lines, ElementsAre("INTERNAL: x"));
  EXPECT_THAT(standard_.lines, IsEmpty());
  // Sink-only with no sink writes nowhere.
  absl::Status quiet = util::InternalErrorBuilder(ABSL_LOC).LogError().OnlyOutputToSink(nullptr)
                       << "y";
  // The standard sink has been recording since SetUp, so this covers both conversions in the test.
  EXPECT_THAT(standard_.lines, IsEmpty());
}

// No severity is chosen here: EmitStackTrace alone is enough to make the conversion log. Frames
// differ between builds, so the check stops where the first one begins.
TEST_F(StatusBuilderLogTest, EmitStackTraceLogsAtInfoWithTrace) {
  absl::Status built = util::InternalErrorBuilder(ABSL_LOC).EmitStackTrace().OnlyOutputToSink(&sink_)
                       << "x";
  ASSERT_EQ(sink_.lines.size(), 1u);
  EXPECT_THAT(sink_.lines[0], StartsWith("INTERNAL: x\nStack trace:\n    @ "));
}

// With a period of 3, the selected counter values are 0, 3 and 6, which are conversions 1, 4 and
// 7.
TEST_F(StatusBuilderLogTest, EveryNSelectsFirstThenEveryNth) {
  const absl::SourceLocation site(100, "every_n_site.cc");
  std::vector<int> written;
  for (int i = 1; i <= 7; ++i) {
    size_t before = sink_.lines.size();
    absl::Status status = util::StatusBuilder(absl::AbortedError("m"), site)
                              .LogEveryN(absl::LogSeverity::kInfo, 3)
                              .OnlyOutputToSink(&sink_);
    // Conversions with logging disabled at the same site leave the counter.
    absl::Status silent = util::StatusBuilder(absl::AbortedError("m"), site);
    if (sink_.lines.size() > before) written.push_back(i);
  }
  EXPECT_THAT(written, ElementsAre(1, 4, 7));
}

// A period of zero or less behaves as 1, so each conversion writes: two values of n times three
// rounds gives 6 lines. At period 1 every counter value is selected, so both values of n can share
// a site.
TEST_F(StatusBuilderLogTest, EveryNOfZeroCountsAsOne) {
  const absl::SourceLocation site(101, "every_n_site.cc");
  for (int n : {0, -5}) {
    for (int i = 0; i < 3; ++i) {
      absl::Status status = util::StatusBuilder(absl::AbortedError("m"), site)
                                .LogEveryN(absl::LogSeverity::kInfo, n)
                                .OnlyOutputToSink(&sink_);
    }
  }
  EXPECT_EQ(sink_.lines.size(), 6u);
}

TEST_F(StatusBuilderLogTest, CounterAdvancesWhileNothingIsWritten) {
  const absl::SourceLocation site(102, "every_n_site.cc");
  // All calls use the same captured site and so advance one shared counter, although each call
  // makes a new builder.
  auto convert = [&] {
    absl::Status status = util::StatusBuilder(absl::AbortedError("m"), site)
                              .LogEveryN(absl::LogSeverity::kError, 3)
                              .OnlyOutputToSink(&sink_);
  };
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kInfinity);
  convert();  // counter 0: selected, but below FATAL nothing is written
  convert();
  convert();
  EXPECT_THAT(sink_.lines, IsEmpty());
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
  convert();  // counter 3: selected and written
  convert();
  // The two calls after the level was lowered have counters 3 and 4, and only 3 is a multiple of
  // the period.
  EXPECT_EQ(sink_.lines.size(), 1u);
}

// The first conversion at a site writes at once, and the next two fall within the hour and are
// dropped. A zero period holds nothing back.
TEST_F(StatusBuilderLogTest, EveryPeriodWritesFirstThenWaits) {
  const absl::SourceLocation site(103, "every_period_site.cc");
  for (int i = 0; i < 3; ++i) {
    absl::Status status = util::StatusBuilder(absl::AbortedError("m"), site)
                              .LogEvery(absl::LogSeverity::kInfo, absl::Hours(1))
                              .OnlyOutputToSink(&sink_);
  }
  EXPECT_EQ(sink_.lines.size(), 1u);
  // A different line number makes this a separate site, so the hour-long wait of the first one
  // does not apply.
  const absl::SourceLocation other(104, "every_period_site.cc");
  for (int i = 0; i < 2; ++i) {
    absl::Status status = util::StatusBuilder(absl::AbortedError("m"), other)
                              .LogEvery(absl::LogSeverity::kInfo, absl::ZeroDuration())
                              .OnlyOutputToSink(&sink_);
  }
  // One line from the first site plus two from the second, as the sink is not cleared in between.
  EXPECT_EQ(sink_.lines.size(), 3u);
}

// VLog(2) writes when the verbosity level is at least 2: level 1 drops the line, and level 2 lets
// it through with its verbosity recorded.
TEST_F(StatusBuilderLogTest, VLogFollowsVerbosity) {
  auto convert = [&] {
    absl::Status status = util::InternalErrorBuilder(ABSL_LOC).VLog(2).OnlyOutputToSink(&sink_)
                          << "v";
  };
  base_logging::SetVLogLevel(1);
  convert();
  EXPECT_THAT(sink_.lines, IsEmpty());
  base_logging::SetVLogLevel(2);
  convert();
  EXPECT_THAT(sink_.lines, ElementsAre("INTERNAL: v"));
  EXPECT_THAT(sink_.verbosities, ElementsAre(2));
}

// The level that counts is that of the file in the builder's location, not of the file doing the
// conversion. A module pattern is matched against the base name without directory or extension,
// and a match takes precedence over the process level. In the third case the process level is 5,
// yet status_builder_test=1 silences that file, while recognition_engine=3 passes.
TEST_F(StatusBuilderLogTest, VLogFollowsTheLevelOfTheBuildersFile) {
  const absl::SourceLocation here(7, "src/util/task/status_builder_test.cc");
  const absl::SourceLocation elsewhere(7, "src/api/recognition_engine.cc");
  auto convert = [&](absl::SourceLocation location) {
    // The file name is streamed as the message, so each logged line shows which location produced
    // it.
    absl::Status status =
        util::InternalErrorBuilder(location).VLog(2).OnlyOutputToSink(&sink_) << location.file_name();
  };
  struct Case {
    const char* modules;
    int process_level;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"status_builder_test=2", -1, {"INTERNAL: src/util/task/status_builder_test.cc"}},
      {"status_*=2", -1, {"INTERNAL: src/util/task/status_builder_test.cc"}},
      {"recognition_engine=3,status_builder_test=1", 5,
       {"INTERNAL: src/api/recognition_engine.cc"}},
      {"", 2,
       {"INTERNAL: src/util/task/status_builder_test.cc",
        "INTERNAL: src/api/recognition_engine.cc"}},
  };
  for (const Case& c : cases) {
    // Only the text is compared below, so the other vectors are left to grow.
    sink_.lines.clear();
    base_logging::UpdateVLogModules(c.modules);
    base_logging::SetVLogLevel(c.process_level);
    convert(here);
    convert(elsewhere);
    EXPECT_EQ(sink_.lines, c.logged) << c.modules;
  }
  // TearDown restores the levels but not the module patterns, which are process-wide too, so the
  // test makes this call itself.
  base_logging::UpdateVLogModules("");
}

// EXPECT_DEATH runs the block in a child process and matches the child's error output. No fixture
// is needed, since FATAL is written at the default level. GoogleTest runs suites whose names end
// in DeathTest ahead of the others.
TEST(StatusBuilderDeathTest, FatalLogEndsTheProcess) {
  EXPECT_DEATH(
      {
        absl::Status status =
            util::InternalErrorBuilder(ABSL_LOC).Log(absl::LogSeverity::kFatal) << "dying";
      },
      "INTERNAL: dying");
}

// Uses plain TEST, because the fixture would lower the very level under test. The local sink is
// removed before it goes out of scope.
TEST(StatusBuilderTest, DefaultLoggingLevelWritesNothingBelowFatal) {
  RecordingSink standard;
  absl::AddLogSink(&standard);
  absl::Status status = util::InternalErrorBuilder(ABSL_LOC).LogError() << "quiet";
  absl::RemoveLogSink(&standard);
  EXPECT_THAT(standard.lines, IsEmpty());
}

}  // namespace
