/*
 * Checks name lookup in the error space registry, the one record per space class, the text and
 * canonical codes of the built-in spaces, and the helpers of the error code enumeration. Three
 * local space classes are registered while the program loads and a fourth only inside tests, which
 * covers both ways into the registry. The registry is shared by the whole process, so a name
 * registered in one test stays registered for the next.
 */
#include "util/task/error_space.h"

#include <cerrno>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "util/task/codes.h"

namespace {

// Two spaces registered at load under one name: the later one wins.
class FirstDuplicateSpace {
 public:
  static absl::string_view space_name() { return "test::DuplicateSpace"; }
  static std::string code_to_string(int) { return "first"; }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kAborted; }
};
class SecondDuplicateSpace {
 public:
  static absl::string_view space_name() { return "test::DuplicateSpace"; }
  static std::string code_to_string(int) { return "second"; }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kAborted; }
};
// Claims the generic name; must never replace the generic space.
class FakeGenericSpace {
 public:
  static absl::string_view space_name() { return "generic"; }
  static std::string code_to_string(int) { return "fake"; }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kAborted; }
};
// Not registered at load, so its name resolves only after a test registers it.
class RuntimeSpace {
 public:
  static absl::string_view space_name() { return "test::RuntimeSpace"; }
  static std::string code_to_string(int) { return "runtime"; }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kInternal; }
};

// Initialisers within one file run in the order written, so the first class is queued before the
// second. Swapping these two lines would make the first one win.
UTIL_REGISTER_ERROR_SPACE(FirstDuplicateSpace);
UTIL_REGISTER_ERROR_SPACE(SecondDuplicateSpace);
// Queued like the others, then passed over when the first Find builds the static map.
UTIL_REGISTER_ERROR_SPACE(FakeGenericSpace);

using util::ErrorSpace;

TEST(ErrorSpaceRegistryTest, BuiltInSpacesAreFoundByName) {
  EXPECT_EQ(ErrorSpace::Find("generic"), util::CanonicalErrorSpace());
  EXPECT_EQ(ErrorSpace::Find("util::PosixErrorSpace"), util::PosixErrorSpace());
  const ErrorSpace* unknown = ErrorSpace::Find("UnknownErrorSpace");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown, util::status_internal::UnknownErrorSpaceInstance());
  EXPECT_EQ(ErrorSpace::Find(""), nullptr);
  // An unregistered name gives null here; ErrorSpaceAndCode::GetErrorSpace is what puts the
  // unknown space in its place.
  EXPECT_EQ(ErrorSpace::Find("no::SuchSpace"), nullptr);
}

TEST(ErrorSpaceRegistryTest, LaterStaticRegistrationOfOneNameWins) {
  // The queue is walked in order and each entry overwrites the map slot of its name, so the second
  // record remains.
  EXPECT_EQ(ErrorSpace::Find("test::DuplicateSpace"),
            ErrorSpace::GetBase<SecondDuplicateSpace>());
}

TEST(ErrorSpaceRegistryTest, GenericNameCannotBeTaken) {
  ErrorSpace::Register("generic", ErrorSpace::GetBase<FakeGenericSpace>());
  EXPECT_EQ(ErrorSpace::Find("generic"), util::CanonicalErrorSpace());
  // Code 3 is INVALID_ARGUMENT, shown in lower case; the other space would answer "fake".
  EXPECT_EQ(ErrorSpace::Find("generic")->String(3), "invalid_argument");
}

TEST(ErrorSpaceRegistryTest, RunTimeRegistrationAndStaticPrecedence) {
  const ErrorSpace* runtime = ErrorSpace::GetBase<RuntimeSpace>();
  ErrorSpace::Register("test::RuntimeSpace", runtime);
  EXPECT_EQ(ErrorSpace::Find("test::RuntimeSpace"), runtime);
  // The key is the name passed in, not the space's own, so one record can answer to two names.
  ErrorSpace::Register("test::Alias", runtime);
  EXPECT_EQ(ErrorSpace::Find("test::Alias"), runtime);
  // A static registration after the first lookup is a run-time one.
  EXPECT_TRUE(ErrorSpace::Register(&ErrorSpace::GetBase<RuntimeSpace>));
  // The Find calls above have built the static map, so that registration called its function at
  // once and stored the same record.
  EXPECT_EQ(ErrorSpace::Find("test::RuntimeSpace"), runtime);
  // A static space keeps its name against a run-time one.
  ErrorSpace::Register("util::PosixErrorSpace", runtime);
  // Find looks in the static map first and does not reach the run-time entry.
  EXPECT_EQ(ErrorSpace::Find("util::PosixErrorSpace"), util::PosixErrorSpace());
}

// Lookups run without the lock on the static map and check the run-time
// map's pointer without the lock while other threads register.
TEST(ErrorSpaceRegistryTest, LookupsWhileRegisteringAtRunTime) {
  const ErrorSpace* runtime = ErrorSpace::GetBase<RuntimeSpace>();
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it; the other captures stay valid until the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Thread t uses t * 1000 to t * 1000 + 199, so the ranges do not overlap: thread 2 has
        // 2000 to 2199. Odd threads register nothing and only look up.
        const std::string name = "test::Concurrent" + std::to_string(t * 1000 + i);
        if (t % 2 == 0) {
          ErrorSpace::Register(name, runtime);
          if (ErrorSpace::Find(name) != runtime) failed = true;
        }
        if (ErrorSpace::Find("util::PosixErrorSpace") != util::PosixErrorSpace()) {
          failed = true;
        }
        (void)ErrorSpace::Find(name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed.load());
}

TEST(ErrorSpaceTest, OneRecordPerSpaceClass) {
  EXPECT_EQ(ErrorSpace::GetBase<RuntimeSpace>(), ErrorSpace::GetBase<RuntimeSpace>());
  // Equal names do not make equal spaces; the address of the record identifies one.
  EXPECT_NE(ErrorSpace::GetBase<FirstDuplicateSpace>(),
            ErrorSpace::GetBase<SecondDuplicateSpace>());
  EXPECT_EQ(ErrorSpace::GetBase<RuntimeSpace>()->SpaceName(), "test::RuntimeSpace");
}

TEST(ErrorSpaceTest, GenericSpaceTextAndCanonicalCodes) {
  const ErrorSpace* generic = util::CanonicalErrorSpace();
  struct Case {
    int code;
    const char* text;
    absl::StatusCode canonical;
  };
  // Codes 0 to 16 map to themselves. 17 has no name and prints as a number, while 20 has a name
  // yet still maps to kUnknown.
  const Case cases[] = {
      {0, "OK", absl::StatusCode::kOk},
      {3, "invalid_argument", absl::StatusCode::kInvalidArgument},
      {16, "unauthenticated", absl::StatusCode::kUnauthenticated},
      {17, "17", absl::StatusCode::kUnknown},
      {20, "unknown", absl::StatusCode::kUnknown},
      {-1, "-1", absl::StatusCode::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generic->String(c.code), c.text) << c.code;
    EXPECT_EQ(generic->CanonicalCode(c.code), c.canonical) << c.code;
  }
  EXPECT_EQ(generic->SpaceName(), "generic");
}

TEST(ErrorSpaceTest, UnknownAndPosixSpaces) {
  const ErrorSpace* unknown = util::status_internal::UnknownErrorSpaceInstance();
  EXPECT_EQ(unknown->String(0), "OK");
  EXPECT_EQ(unknown->String(42), "UNKNOWN (code=42)");
  EXPECT_EQ(unknown->CanonicalCode(0), absl::StatusCode::kOk);
  EXPECT_EQ(unknown->CanonicalCode(42), absl::StatusCode::kUnknown);

  const ErrorSpace* posix = util::PosixErrorSpace();
  EXPECT_EQ(posix->String(ENOENT), "No such file or directory");
  EXPECT_EQ(posix->CanonicalCode(ENOENT), absl::StatusCode::kNotFound);
  EXPECT_EQ(posix->CanonicalCode(0), absl::StatusCode::kOk);
}

TEST(ErrorCodeTest, EnumerationHelpers) {
  // Valid codes are 0 to 16 and 20, with a gap between.
  EXPECT_TRUE(util::error::Code_IsValid(0));
  EXPECT_TRUE(util::error::Code_IsValid(16));
  EXPECT_FALSE(util::error::Code_IsValid(17));
  EXPECT_FALSE(util::error::Code_IsValid(19));
  EXPECT_TRUE(util::error::Code_IsValid(20));
  EXPECT_FALSE(util::error::Code_IsValid(-1));
  EXPECT_FALSE(util::error::Code_IsValid(21));
  EXPECT_EQ(util::error::Code_Name(util::error::NOT_FOUND), "NOT_FOUND");
  EXPECT_EQ(util::error::Code_Name(static_cast<util::error::Code>(17)), "");
  util::error::Code code = util::error::OK;
  EXPECT_TRUE(util::error::Code_Parse("NOT_FOUND", &code));
  EXPECT_EQ(code, util::error::NOT_FOUND);
  EXPECT_FALSE(util::error::Code_Parse("not_found", &code));
  EXPECT_FALSE(util::error::Code_Parse("", &code));
  // Names are matched with case, and the two failed parses left the earlier value in place.
  EXPECT_EQ(code, util::error::NOT_FOUND);
  EXPECT_EQ(util::ToAbslStatusCode(util::error::DATA_LOSS), absl::StatusCode::kDataLoss);
  EXPECT_EQ(util::ToUtilErrorCode(absl::StatusCode::kAborted), util::error::ABORTED);
}

}  // namespace
