/*
 * Checks the util status layer from outside by building statuses from an error space and a code,
 * changing them through the layer's functions, then reading back the code, message, payload bytes,
 * text and recorded locations. A status in a non-generic space carries its space name and code in
 * a payload, and the canonical code is derived from them, so many tests check both views after
 * each change. Source locations and stack traces travel with a status but stay out of equality or
 * visible payloads, so they are read through their own paths. Error space registration, the
 * payload printer and the stack trace flag are process-wide state that the tests share.
 */
#include "util/task/status.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/status/status_payload_printer.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// Selects how HeapBytesInUse measures the heap. The sanitizer replaces malloc, so its own counter
// has to be asked instead of the C library's.
#define STATUS_TEST_ASAN 1
#endif
#endif
#ifndef STATUS_TEST_ASAN
#include <malloc.h>
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using util::status_internal::kErrorSpaceUrl;
using util::status_internal::kMessageSetUrl;

// The location most tests record. Locations() renders it as "a/here.cc:10;", so a change here
// breaks the literals that spell it out.
const absl::SourceLocation kHere(10, "a/here.cc");

// Gives the raw encoded error space payload, or an empty string when the status has none. Tests
// that care about absence ask GetPayload directly.
std::string PayloadBytes(const absl::Status& status) {
  return std::string(status.GetPayload(kErrorSpaceUrl).value_or(absl::Cord()));
}

// Joins the recorded locations in the order they were added, each as file:line and a semicolon, so
// one string comparison checks content, count and order. An empty result means nothing was
// recorded.
std::string Locations(const absl::Status& status) {
  std::string text;
  for (absl::SourceLocation location : util::GetSourceLocations(status)) {
    absl::StrAppend(&text, location.file_name(), ":", location.line(), ";");
  }
  return text;
}

// A space that maps every code to OK, to exercise the non-OK status that
// reports code OK.
class OkMappingSpace {
 public:
  static absl::string_view space_name() { return "test::OkMappingSpace"; }
  static std::string code_to_string(int code) { return absl::StrCat("ok#", code); }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kOk; }
};
// Tests fetch the instance with ErrorSpace::GetBase. The registration lets a payload that holds
// only the space's name be resolved back to it.
UTIL_REGISTER_ERROR_SPACE(OkMappingSpace);

TEST(StatusTypeUrlTest, KeysHaveTheStandardPrefix) {
  EXPECT_EQ(kErrorSpaceUrl.size(), 42u);
  EXPECT_EQ(kMessageSetUrl.size(), 42u);
}

TEST(MakeStatusTest, GenericSpaceGivesPlainStatusWithoutPayload) {
  // Canonical code 3 is INVALID_ARGUMENT. The absl code already says everything for a generic
  // status, so no space payload is written.
  absl::Status status = util::MakeStatus(util::CanonicalErrorSpace(), 3, "bad", kHere);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "bad");
  EXPECT_FALSE(status.GetPayload(kErrorSpaceUrl).has_value());
  EXPECT_EQ(util::StatusToString(status), "generic::invalid_argument: bad");
  EXPECT_EQ(Locations(status), "a/here.cc:10;");
  // Code 0 means success in the POSIX space too, so the result is OK and the message is dropped.
  EXPECT_TRUE(util::MakeStatus(util::PosixErrorSpace(), 0, "ignored").ok());
}

TEST(MakeStatusTest, PosixSpacePayloadBytesAndText) {
  absl::Status status =
      util::MakeStatus(util::PosixErrorSpace(), ENOENT, "open failed", kHere);
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  // Tag 0x08 and code 2 (ENOENT), then tag 0x12, length 0x15 = 21 and the 21 name bytes: 1 + 1 + 1
  // + 1 + 21 = 25.
  EXPECT_EQ(PayloadBytes(status),
            std::string("\x08\x02\x12\x15util::PosixErrorSpace", 25));
  EXPECT_EQ(util::StatusToString(status),
            absl::StrCat("util::PosixErrorSpace::", std::strerror(ENOENT),
                         ": open failed"));
  EXPECT_TRUE(util::HasErrorCode(status, util::PosixErrorSpace(), ENOENT));
  EXPECT_TRUE(util::HasErrorSpace(status, util::PosixErrorSpace()));
  EXPECT_FALSE(util::HasErrorSpace(status, util::CanonicalErrorSpace()));
  // The status reports NOT_FOUND, which is canonical code 5, yet it does not match the generic
  // space: when a space payload decodes, that payload decides the match, not the absl code.
  EXPECT_FALSE(util::HasErrorCode(status, util::CanonicalErrorSpace(), 5));
}

TEST(MakeStatusTest, NegativeCodeTakesFiveVarintBytesAndRoundTrips) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), -1, "neg");
  // The code is encoded as an unsigned 32-bit value, 0xFFFFFFFF: four bytes with 7 bits each give
  // 28 bits, and 0x0f holds the last 4. Sign extension to 64 bits would take ten bytes and change
  // the payload. The total is 1 + 5 + 1 + 1 + 21 = 29.
  EXPECT_EQ(PayloadBytes(status),
            std::string("\x08\xff\xff\xff\xff\x0f\x12\x15util::PosixErrorSpace", 29));
  EXPECT_EQ(util::status_internal::ErrorSpacePayload::Retrieve(status).code(), -1);
}

TEST(MakeStatusTest, AliasedSpaceIsNamedByItsOwnName) {
  const std::string name(300, 'n');
  // Adds a second, 300-byte name for the POSIX space. The payload must still have the one-byte
  // length 0x15 = 21, which shows that the encoder asks the space for its name and does not use
  // the registered alias.
  util::ErrorSpace::Register(name, util::PosixErrorSpace());
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), 5, "x");
  EXPECT_EQ(PayloadBytes(status).substr(0, 4), std::string("\x08\x05\x12\x15", 4));
}

// A space whose name is `length` bytes long.
template <int length>
class LongNameSpace {
 public:
  // "test::" takes 6 bytes and the filler the rest, so length must be at least 6. The string is
  // never freed, which keeps the returned view valid for the whole process. Each length is a
  // separate class with its own static, and the filler letter varies with it: 123 gives 't', 124
  // gives 'u'.
  static absl::string_view space_name() {
    static const std::string* const name = new std::string(
        absl::StrCat("test::", std::string(length - 6, 'a' + length % 26)));
    return *name;
  }
  static std::string code_to_string(int code) { return absl::StrCat("long#", code); }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kAborted; }
};

// Builds the expected payload by hand and compares it with what MakeStatus wrote, then decodes it
// again through HasErrorCode and StatusToString. A failed ASSERT leaves only this function, so the
// caller goes on with the next length; the trace tells which length failed.
template <int length>
void ExpectLongNamePayload() {
  SCOPED_TRACE(length);
  const util::ErrorSpace* space = util::ErrorSpace::GetBase<LongNameSpace<length>>();
  const std::string name(space->SpaceName());
  ASSERT_EQ(name.size(), static_cast<size_t>(length));
  // Decoding starts from the name in the payload. With no registration for that name, the text
  // below would begin with UnknownErrorSpace.
  util::ErrorSpace::Register(name, space);
  absl::Status status = util::MakeStatus(space, 300, "x");
  // Tag, code 300 as two varint bytes, tag, the name's length, the name.
  std::string expected("\x08\xac\x02\x12", 4);
  if (length < 128) {
    expected.push_back(static_cast<char>(length));
  } else {
    // A length of 128 or more needs a second varint byte. For 300 the low seven bits are 0x2c, so
    // the first byte is 0xac, and 300 >> 7 gives 2. Two bytes are enough up to 16383.
    expected.push_back(static_cast<char>(0x80 | (length & 0x7f)));
    expected.push_back(static_cast<char>(length >> 7));
  }
  expected += name;
  EXPECT_EQ(PayloadBytes(status), expected);
  EXPECT_TRUE(util::HasErrorCode(status, space, 300));
  EXPECT_EQ(util::StatusToString(status), absl::StrCat(name, "::long#300: x"));
}

TEST(MakeStatusTest, PayloadsAroundTheStackBufferSizeAndBeyondEncodeWhole) {
  // 2 tags, 2 code bytes and 1 length byte: 123 name bytes fill the 128-byte
  // stack buffer exactly, 124 need the heap; 300 also takes a 2-byte length.
  ExpectLongNamePayload<123>();
  ExpectLongNamePayload<124>();
  ExpectLongNamePayload<300>();
}

TEST(MakeStatusTest, CanonicalCodeOkStillGivesAnError) {
  const util::ErrorSpace* space = util::ErrorSpace::GetBase<OkMappingSpace>();
  // Code 7 is an error in its space, but the space maps it to OK. An ordinary absl status built
  // with code OK would be a success without a message, so the layer has to produce a status that
  // reports kOk while ok() is false.
  absl::Status status = util::MakeStatus(space, 7, "m");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), absl::StatusCode::kOk);
  EXPECT_EQ(status.message(), "m");
  EXPECT_TRUE(util::HasErrorCode(status, space, 7));
  EXPECT_EQ(util::StatusToString(status), "test::OkMappingSpace::ok#7: m");
  // Deriving keeps it an error.
  EXPECT_FALSE(util::Annotate(status, "more").ok());
  EXPECT_FALSE(util::StripMessage(status).ok());
}

TEST(NonOkStatusWithOkCodeTest, ReportsOkButIsNotOk) {
  absl::Status status = util::status_internal::MakeNonOkStatusWithOkCode("why");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), absl::StatusCode::kOk);
  EXPECT_EQ(status.message(), "why");
  EXPECT_NE(status, absl::OkStatus());
  absl::Status copy = status;
  EXPECT_EQ(copy, status);
  // An empty message must not collapse the status into plain OK either.
  EXPECT_FALSE(util::status_internal::MakeNonOkStatusWithOkCode("").ok());
  // It has no space payload, yet annotating it must not turn it into OK.
  absl::Status annotated = util::Annotate(status, "b");
  EXPECT_FALSE(annotated.ok());
  EXPECT_EQ(annotated.message(), "why; b");
}

TEST(ParseErrorSpacePayloadTest, AcceptsEitherOrderAndRejectsMalformed) {
  // One encoded payload and the expected result. The name and code are compared only when parses
  // is true.
  struct Case {
    std::string bytes;
    bool parses;
    std::string name;
    int code;
  };
  // Lengths are explicit, and literals are split before "abc" because those letters are hex digits
  // and would extend the escape. Fields may come in either order, and a repeated field takes its
  // last value, hence "y" and 2. The fifth varint byte supplies bits 28 to 31, so it may be at
  // most 0x0f: 0x10 would set bit 32, and 0x8f asks for a sixth byte.
  const Case cases[] = {
      {std::string("\x12\x03" "abc\x08\x07", 7), true, "abc", 7},
      {std::string("\x08\x07\x12\x03" "abc", 7), true, "abc", 7},
      {std::string("\x08\x01\x08\x02\x12\x01x\x12\x01y", 10), true, "y", 2},
      {std::string("\x08\x07", 2), false, "", 0},                  // only a code
      {std::string("\x12\x03" "abc", 5), false, "", 0},             // only a name
      {std::string("\x08\x07\x12\x03" "abc\x1a", 8), false, "", 0}, // unknown tag
      {std::string("\x1a\x08\x07\x12\x01x", 6), false, "", 0},      // unknown first
      {std::string("\x08\x07\x12\x04" "abc", 7), false, "", 0},     // length past end
      {std::string("\x12\x01x\x08\x80", 5), false, "", 0},          // truncated varint
      {std::string("\x12\x01x\x08\xff\xff\xff\xff\x10", 9), false, "", 0},  // 5th > 15
      {std::string("\x12\x01x\x08\xff\xff\xff\xff\x8f\x01", 10), false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    auto parsed = util::status_internal::ParseErrorSpacePayload(absl::Cord(c.bytes));
    // An ASSERT, because the code below dereferences parsed. The escaped bytes identify the
    // failing row.
    ASSERT_EQ(parsed.has_value(), c.parses) << absl::CHexEscape(c.bytes);
    if (!c.parses) {
      // Such a status counts as generic with its raw code.
      absl::Status status(absl::StatusCode::kAborted, "m");
      status.SetPayload(kErrorSpaceUrl, absl::Cord(c.bytes));
      // kAborted has the value 10, so the fallback code comes from the absl status and not from
      // the rejected payload.
      EXPECT_TRUE(util::HasErrorCode(status, util::CanonicalErrorSpace(), 10));
      EXPECT_THAT(util::StatusToString(status), StartsWith("generic::aborted: m"));
      continue;
    }
    EXPECT_EQ(parsed->GetErrorSpaceName(), c.name);
    EXPECT_EQ(parsed->code(), c.code);
  }
}

TEST(ParseVarint32Test, AdvancesPastTheBytesRead) {
  absl::string_view input("\xac\x02rest", 6);
  // The argument is a named view because the parser moves it forward. Here 0xac gives 0x2c = 44
  // and 0x02 gives 2 * 128 = 256, together 300, leaving "rest".
  EXPECT_EQ(util::status_internal::ParseVarint32(input), 300u);
  EXPECT_EQ(input, "rest");
  absl::string_view max("\xff\xff\xff\xff\x0f", 5);
  // The largest value that fits: four bytes of seven set bits and 0x0f for the top four.
  EXPECT_EQ(util::status_internal::ParseVarint32(max), 0xFFFFFFFFu);
  absl::string_view empty;
  EXPECT_FALSE(util::status_internal::ParseVarint32(empty).has_value());
}

TEST(StatusToStringTest, UnregisteredSpacePrintsAsUnknownSpace) {
  absl::Status status(absl::StatusCode::kUnknown, "m");
  // Encodes code 7 in a space named "xyz", which is not registered. The text falls back to a
  // generic label but keeps the number.
  status.SetPayload(kErrorSpaceUrl, absl::Cord(std::string("\x08\x07\x12\x03xyz", 7)));
  EXPECT_EQ(util::StatusToString(status), "UnknownErrorSpace::UNKNOWN (code=7): m");
  EXPECT_FALSE(util::HasErrorSpace(status, util::PosixErrorSpace()));
  auto decoded = util::status_internal::ErrorSpacePayload::Retrieve(status);
  // The original name survives decoding even though the space itself resolves to the unknown space
  // instance.
  EXPECT_EQ(decoded.GetErrorSpaceName(), "xyz");
  EXPECT_EQ(decoded.GetErrorSpace(), util::status_internal::UnknownErrorSpaceInstance());
  // OK matches code 0 of the POSIX space, while an error does not match that space's code 0.
  EXPECT_TRUE(util::HasErrorCode(absl::OkStatus(), util::PosixErrorSpace(), 0));
  EXPECT_FALSE(util::HasErrorCode(status, util::PosixErrorSpace(), 0));
}

TEST(StatusToStringTest, OtherPayloadsEscapedInUrlOrderButNotSpaceOrMessageSet) {
  // Payloads are added as z.url before a.url, so the expected text proves sorting by URL. The
  // control byte and the quote in the value come out as \x01 and \'. The space payload appears
  // only as the prefix, and the message set payload is left out.
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), EACCES, "m");
  status.SetPayload("z.url", absl::Cord(std::string("b\x01'", 3)));
  status.SetPayload("a.url", absl::Cord("v"));
  status.SetPayload(kMessageSetUrl, absl::Cord("hidden"));
  EXPECT_EQ(util::StatusToString(status),
            absl::StrCat("util::PosixErrorSpace::", std::strerror(EACCES),
                         ": m [a.url='v'] [z.url='b\\x01\\'']"));
}

TEST(StatusToStringTest, OkAndMovedFrom) {
  EXPECT_EQ(util::StatusToString(absl::OkStatus()), "OK");
  absl::Status status = absl::InternalError("x");
  // Moving out leaves an internal error behind, not OK, so the source still has a text to print.
  absl::Status taken = std::move(status);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from text is the point.
  EXPECT_EQ(util::StatusToString(status), "generic::internal: Status accessed after move.");
}

TEST(PayloadPrinterTest, InstalledAtLoadAndUsedByStatusText) {
  // Nothing in this test installs the printer; it must already be in place before any test runs.
  // The hook is global, so it also affects the text that absl's own ToString produces.
  EXPECT_EQ(absl::status_internal::GetStatusPayloadPrinter(),
            &util::status_internal::PrintStatusPayload);
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m");
  const std::string expected_space =
      absl::StrCat("util::PosixErrorSpace::", std::strerror(ENOENT));
  EXPECT_THAT(status.ToString(),
              HasSubstr(absl::StrCat("[", kErrorSpaceUrl, "='", expected_space, "']")));
  // nullopt means the printer has no text for the payload. It is returned for the message set URL
  // and for space bytes that do not decode.
  EXPECT_EQ(util::status_internal::PrintStatusPayload(kMessageSetUrl, absl::Cord("x")),
            absl::nullopt);
  EXPECT_EQ(util::status_internal::PrintStatusPayload(kErrorSpaceUrl, absl::Cord("bad")),
            absl::nullopt);
  // Well-formed bytes naming the unregistered space "q" still print, unlike the malformed ones
  // above.
  EXPECT_EQ(util::status_internal::PrintStatusPayload(
                kErrorSpaceUrl, absl::Cord(std::string("\x08\x01\x12\x01q", 5))),
            "UnknownErrorSpace::UNKNOWN (code=1)");
}

TEST(AnnotateTest, JoinsWithSemicolonAndKeepsTheRest) {
  EXPECT_TRUE(util::Annotate(absl::OkStatus(), "text").ok());
  absl::Status bare(absl::StatusCode::kAborted, "");
  // With no existing message, the added text stands alone and no "; " is put in front.
  EXPECT_EQ(util::Annotate(bare, "b").message(), "b");
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "a", kHere);
  // The layer's own SetPayload keeps the status's locations.
  util::status_internal::SetPayload(&status, "custom", absl::Cord("c"));
  // Empty text changes nothing, so no trailing separator appears.
  EXPECT_EQ(util::Annotate(status, ""), status);
  absl::Status annotated = util::Annotate(status, "b");
  EXPECT_EQ(annotated.message(), "a; b");
  EXPECT_EQ(annotated.code(), absl::StatusCode::kNotFound);
  EXPECT_TRUE(util::HasErrorCode(annotated, util::PosixErrorSpace(), ENOENT));
  EXPECT_EQ(annotated.GetPayload("custom"), absl::Cord("c"));
  EXPECT_EQ(Locations(annotated), "a/here.cc:10;");
}

TEST(SetMessageTest, KeepsPayloadsWhileStripMessageDropsThem) {
  absl::Status status(absl::StatusCode::kUnavailable, "old");
  status.SetPayload("custom", absl::Cord("c"));
  util::AddSourceLocation(&status, kHere);
  // Only the message is replaced: code, payloads and locations carry over.
  absl::Status replaced = util::SetMessage(status, "new");
  EXPECT_EQ(replaced.message(), "new");
  EXPECT_EQ(replaced.code(), absl::StatusCode::kUnavailable);
  EXPECT_EQ(replaced.GetPayload("custom"), absl::Cord("c"));
  EXPECT_EQ(Locations(replaced), "a/here.cc:10;");

  absl::Status posix = util::MakeStatus(util::PosixErrorSpace(), EACCES, "m", kHere);
  posix.SetPayload("custom", absl::Cord("c"));
  // The error space and its code survive because they say what the error is. Other payloads and
  // the locations go along with the message.
  absl::Status stripped = util::StripMessage(posix);
  EXPECT_EQ(stripped.message(), "");
  EXPECT_EQ(stripped.code(), absl::StatusCode::kPermissionDenied);
  EXPECT_TRUE(util::HasErrorCode(stripped, util::PosixErrorSpace(), EACCES));
  EXPECT_FALSE(stripped.GetPayload("custom").has_value());
  EXPECT_EQ(Locations(stripped), "");
}

TEST(SetErrorSpaceAndCodeTest, NewSpaceDecidesCanonicalCode) {
  absl::Status status = absl::InvalidArgumentError("m");
  status.SetPayload("custom", absl::Cord("c"));
  // The previous INVALID_ARGUMENT is discarded, and the canonical code is worked out again from
  // ENOENT in the new space.
  absl::Status posix = util::SetErrorSpaceAndCode(status, util::PosixErrorSpace(), ENOENT);
  EXPECT_EQ(posix.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(posix.message(), "m");
  EXPECT_EQ(posix.GetPayload("custom"), absl::Cord("c"));
  EXPECT_TRUE(util::HasErrorCode(posix, util::PosixErrorSpace(), ENOENT));
  absl::Status renamed =
      util::SetMessageErrorSpaceAndCode(posix, "n", util::CanonicalErrorSpace(), 9);
  EXPECT_EQ(renamed.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(renamed.message(), "n");
  EXPECT_FALSE(renamed.GetPayload(kErrorSpaceUrl).has_value());
}

TEST(SetCanonicalCodeTest, GenericUnchangedSpaceStatusChangesReportedCode) {
  absl::Status generic = absl::InvalidArgumentError("m");
  // A generic status has no separate space code, so changing its canonical code would change the
  // error itself. The call leaves it alone.
  util::SetCanonicalCode(absl::StatusCode::kNotFound, &generic);
  EXPECT_EQ(generic, absl::InvalidArgumentError("m"));

  absl::Status posix = util::MakeStatus(util::PosixErrorSpace(), EACCES, "m", kHere);
  util::status_internal::SetPayload(&posix, "custom", absl::Cord("c"));
  // Only the reported code moves to NOT_FOUND. The payload still says EACCES, so the two views
  // differ on purpose.
  util::SetCanonicalCode(absl::StatusCode::kNotFound, &posix);
  EXPECT_EQ(posix.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(posix.message(), "m");
  EXPECT_TRUE(util::HasErrorCode(posix, util::PosixErrorSpace(), EACCES));
  EXPECT_EQ(posix.GetPayload("custom"), absl::Cord("c"));
  EXPECT_EQ(Locations(posix), "a/here.cc:10;");
  // OK asks for the space's own canonical code.
  util::SetCanonicalCode(absl::StatusCode::kOk, &posix);
  EXPECT_EQ(posix.code(), absl::StatusCode::kPermissionDenied);
}

TEST(CopyPayloadsTest, NeverCopiesSpacePayloadAndPutsSourceTracesFirst) {
  absl::Status from = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "from");
  from.SetPayload("custom", absl::Cord("c"));
  util::SaveStackTraceToStatus(&from, 3, 0);
  absl::Status to = util::MakeStatus(util::PosixErrorSpace(), EACCES, "to");
  util::SaveStackTraceToStatus(&to, 2, 0);
  // Both traces are read before CopyPayloads, which changes the trace payload of `to`.
  const std::string from_traces(*from.GetPayload("AbslStatusStackTracePayload"));
  const std::string to_traces(*to.GetPayload("AbslStatusStackTracePayload"));
  // The destination keeps its own space and code, since copying ENOENT over EACCES would change
  // which error it is. Traces are joined rather than replaced, with the source's records in front.
  util::CopyPayloads(&to, from);
  EXPECT_TRUE(util::HasErrorCode(to, util::PosixErrorSpace(), EACCES));
  EXPECT_EQ(to.GetPayload("custom"), absl::Cord("c"));
  EXPECT_EQ(std::string(*to.GetPayload("AbslStatusStackTracePayload")),
            from_traces + to_traces);
}

TEST(SourceLocationTest, RecordedInOrderOnlyWhereThereIsRoom) {
  absl::Status status = util::status_internal::MakeStatusWithRawCode(5, "m", kHere);
  util::AddSourceLocation(&status, absl::SourceLocation(20, "b.cc"));
  // A location with an empty file name is not recorded, so the text below has two entries, not
  // three.
  util::AddSourceLocation(&status, absl::SourceLocation(30, ""));
  EXPECT_EQ(Locations(status), "a/here.cc:10;b.cc:20;");
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);

  absl::Status bare(absl::StatusCode::kInternal, "");
  // With an empty message, or on an OK status, the call must leave the status as it was. In
  // particular, OK must not turn into an error.
  util::AddSourceLocation(&bare, kHere);
  EXPECT_EQ(bare, absl::Status(absl::StatusCode::kInternal, ""));
  absl::Status ok;
  util::AddSourceLocation(&ok, kHere);
  EXPECT_TRUE(ok.ok());
  // Hidden payloads stay out of the status text.
  EXPECT_EQ(util::StatusToString(status), "generic::not_found: m");
  EXPECT_EQ(util::status_internal::StatusTypeText(status), "NOT_FOUND: m");
}

TEST(SourceLocationTest, AbslTextAndEqualityNeverSeeThem) {
  absl::Status located = util::MakeStatus(util::CanonicalErrorSpace(), 3, "bad", kHere);
  EXPECT_EQ(Locations(located), "a/here.cc:10;");
  // The right-hand status has no location, so this holds only if equality ignores locations.
  EXPECT_EQ(located, absl::InvalidArgumentError("bad"));
  EXPECT_EQ(located.ToString(), "INVALID_ARGUMENT: bad");

  absl::Status boom(absl::StatusCode::kInternal, "boom");
  util::AddSourceLocation(&boom, absl::SourceLocation(8, "src/x.cc"));
  EXPECT_EQ(boom.ToString(), "INTERNAL: boom");

  // Statuses that differ only in where they were made are equal; any other
  // difference still counts.
  const absl::SourceLocation there(20, "b/there.cc");
  // Same space, code and message, but different places. The two inequalities below change the
  // message and then the code, to show that equality ignores the location and nothing more.
  absl::Status here_status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m", kHere);
  absl::Status there_status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m", there);
  EXPECT_EQ(here_status, there_status);
  EXPECT_NE(here_status, util::MakeStatus(util::PosixErrorSpace(), ENOENT, "n", there));
  EXPECT_NE(here_status, util::MakeStatus(util::PosixErrorSpace(), EACCES, "m", there));
  EXPECT_EQ(Locations(here_status), "a/here.cc:10;");
  EXPECT_EQ(Locations(there_status), "b/there.cc:20;");
  // The space payload is shown by name, not as bytes.
  EXPECT_EQ(here_status.ToString(),
            absl::StrCat("NOT_FOUND: m [", kErrorSpaceUrl, "='util::PosixErrorSpace::",
                         strerror(ENOENT), "']"));
}

TEST(SourceLocationTest, AbslTextShowsSavedStacksAsAddresses) {
  absl::Status status(absl::StatusCode::kInternal, "m");
  // Two records of 168 bytes: a frame count at offset 0, then 8-byte addresses from offset 8.
  // Setting one byte sets the lowest byte of a little-endian value. The first record has 2 frames,
  // at offsets 8 and 16; the second starts at 168 and has its single frame at 176. A bar separates
  // the records in the text.
  std::string records(168 * 2, '\0');
  records[0] = 2;
  records[8] = 0x10;
  records[16] = 0x2f;
  records[168] = 1;
  records[176] = 0x7f;
  status.SetPayload("AbslStatusStackTracePayload", absl::Cord(records));
  EXPECT_EQ(status.ToString(), "INTERNAL: m [AbslStatusStackTracePayload='0x10 0x2f | 0x7f']");
}

TEST(SourceLocationTest, CopiesKeepTheirOwnLocations) {
  absl::Status original = util::status_internal::MakeStatusWithRawCode(13, "m", kHere);
  absl::Status copy = original;
  // Adding to the copy must not show up in the original, although both began as the same status.
  util::AddSourceLocation(&copy, absl::SourceLocation(20, "b.cc"));
  EXPECT_EQ(Locations(original), "a/here.cc:10;");
  EXPECT_EQ(Locations(copy), "a/here.cc:10;b.cc:20;");
  absl::Status moved = std::move(copy);
  EXPECT_EQ(Locations(moved), "a/here.cc:10;b.cc:20;");
  EXPECT_EQ(moved, original);
}

TEST(SourceLocationTest, SurviveTheLayersOwnPayloadChanges) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m", kHere);
  util::SaveStackTraceToStatus(&status, 3, 0);
  absl::Status other(absl::StatusCode::kInternal, "o");
  other.SetPayload("custom", absl::Cord("c"));
  util::CopyPayloads(&status, other);
  // The third payload change in a row, after a saved trace and copied payloads. Each goes through
  // the layer's own functions, and the location recorded at creation must outlast them all.
  util::status_internal::ErrorSpacePayload::Set(util::PosixErrorSpace(), EACCES, &status);
  EXPECT_EQ(status.GetPayload("custom"), absl::Cord("c"));
  EXPECT_TRUE(util::HasErrorCode(status, util::PosixErrorSpace(), EACCES));
  EXPECT_EQ(Locations(status), "a/here.cc:10;");
  // A shared representation is copied before it changes; the other copy
  // keeps its own payloads and its locations.
  absl::Status copy = status;
  util::status_internal::SetPayload(&copy, "more", absl::Cord("d"));
  EXPECT_EQ(Locations(copy), "a/here.cc:10;");
  EXPECT_EQ(Locations(status), "a/here.cc:10;");
  EXPECT_FALSE(status.GetPayload("more").has_value());
}

// Each thread works on its own statuses, so a wrong result can come only from state shared inside
// the layer. Every status must show just its own thread's line: for t = 0 the original reads
// "t.cc:1;" and the copy "t.cc:1;a/here.cc:10;". Mismatches are counted atomically and checked
// after the threads are joined.
TEST(SourceLocationTest, ThreadsAddAndReadLocationsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      const absl::SourceLocation mine(static_cast<uint32_t>(t + 1), "t.cc");
      for (int i = 0; i < 3000; ++i) {
        absl::Status status = util::status_internal::MakeStatusWithRawCode(13, "m", mine);
        absl::Status copy = status;
        util::AddSourceLocation(&copy, kHere);
        const std::string expected = absl::StrCat("t.cc:", t + 1, ";");
        if (Locations(status) != expected || Locations(copy) != expected + "a/here.cc:10;") {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Bytes currently allocated in the whole process, so only differences between two calls are
// meaningful.
size_t HeapBytesInUse() {
#ifdef STATUS_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(SourceLocationTest, LocationsOfStatusesGoneAreForgotten) {
  auto churn = [](int count) {
    for (int i = 0; i < count; ++i) {
      absl::Status status(absl::StatusCode::kInternal, "a message long enough for the heap");
      util::AddSourceLocation(&status, kHere);
    }
  };
  // A warm-up round, so that one-time allocations and caches are already counted in `before`.
  churn(10000);
  const size_t before = HeapBytesInUse();
  // The limit of 1 MiB spread over 200000 statuses is about 5 bytes each, so keeping even a single
  // pointer per status would exceed it, while small unrelated allocations still fit.
  churn(200000);
  // Each status left behind would keep a representation and a location.
  EXPECT_LT(HeapBytesInUse(), before + 1024 * 1024);
}

TEST(RawCodeTest, CodesOutsideTheCanonicalRangeSurvive) {
  // 42 is not a canonical code. code() reports it as kUnknown, but the raw value is kept, printed
  // as a number and preserved by Annotate.
  absl::Status status = util::status_internal::MakeStatusWithRawCode(42, "m");
  EXPECT_EQ(status.raw_code(), 42);
  EXPECT_EQ(status.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(util::StatusToString(status), "generic::42: m");
  EXPECT_EQ(util::Annotate(status, "x").raw_code(), 42);
  // Raw code 0 is plain success, so the message is discarded.
  EXPECT_TRUE(util::status_internal::MakeStatusWithRawCode(0, "dropped").ok());
}

TEST(StackTraceTest, SavedOnlyWhileTheFlagIsOnAndRendered) {
  EXPECT_FALSE(util::status_internal::StackTraceSavingEnabled());
  absl::Status quiet = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m");
  EXPECT_FALSE(quiet.GetPayload("AbslStatusStackTracePayload").has_value());

  absl::SetFlag(&FLAGS_util_status_save_stack_trace, true);
  absl::Status traced = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m");
  // Switched off before any assertion runs: a failed ASSERT returns at once and would otherwise
  // leave the global flag on for later tests.
  absl::SetFlag(&FLAGS_util_status_save_stack_trace, false);
  EXPECT_FALSE(util::status_internal::StackTraceSavingEnabled());

  absl::optional<absl::Cord> payload = traced.GetPayload("AbslStatusStackTracePayload");
  ASSERT_TRUE(payload.has_value());
  // One saved trace is exactly one fixed-size record, however many frames it holds.
  EXPECT_EQ(payload->size(), 168u);
  const std::string text = util::StatusToString(traced);
  EXPECT_THAT(text, HasSubstr(": m\n== STACK ==\n    @ 0x"));
  // The test body is itself on the saved stack, so its symbol must appear. This relies on the
  // binary having symbols that can be looked up.
  EXPECT_THAT(text, HasSubstr("StackTraceTest"));
  // Hidden from visits.
  int visible = 0;
  // The status carries a space payload and a stack trace, but only the first is visited, hence a
  // count of 1.
  util::status_internal::ForEachVisiblePayload(
      traced, [&](absl::string_view, const absl::Cord&) { ++visible; });
  EXPECT_EQ(visible, 1);
}

// A 168-byte record has room for (168 - 8) / 8 = 20 addresses, so a count of 21 cannot be valid
// and must not be followed past the record. The good record before it is still printed.
TEST(StackTraceTest, RecordWithTooManyFramesEndsTheRendering) {
  absl::Status status(absl::StatusCode::kInternal, "m");
  std::string records(168 * 2, '\0');
  records[0] = 1;
  records[8] = 0x10;  // address 0x10, unresolvable
  records[168] = 21;  // too many frames: rendering stops
  status.SetPayload("AbslStatusStackTracePayload", absl::Cord(records));
  // Addresses are padded to eight hex digits here, and a frame without a symbol is shown as
  // (unknown). The second record adds nothing.
  EXPECT_EQ(util::StatusToString(status),
            "generic::internal: m\n== STACK ==\n    @ 0x00000010 (unknown)\n");
}

}  // namespace
