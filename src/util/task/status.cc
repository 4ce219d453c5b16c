/*
 * Builds, decodes and rewrites absl::Status values that carry a code from an error space. Such a
 * status normally has the canonical code as its raw code, while the space's name and own code
 * travel in a payload that ErrorSpacePayload::Set writes and Retrieve reads back. Functions that
 * change the message, space or code build a fresh status and then copy over what should be kept.
 * While the program loads, an initialiser installs the payload printer and applies the stack-trace
 * flag.
 */
#include "util/task/status.h"

#include <cstring>
#include <memory>
#include <utility>

#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "absl/status/status_payload_printer.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/coding/varint.h"

ABSL_FLAG(bool, util_status_save_stack_trace, false,
          "Save the current stack trace in every non-OK status created.")
    .OnUpdate([] {
      util::status_internal::SetStackTraceSaving(
          absl::GetFlag(FLAGS_util_status_save_stack_trace));
    });
ABSL_FLAG(bool, ret_check_abort_on_failure, false,
          "End the process at the first failed RET_CHECK.");

namespace util {
namespace status_internal {

// The space is held either as a pointer or as a name. A name is looked up on every call, so it
// starts to resolve once its space is registered. The result is never null, as the unknown space
// fills in.
const ErrorSpace* ErrorSpaceAndCode::GetErrorSpace() const {
  if (const auto* space = std::get_if<const ErrorSpace*>(&space_)) {
    return *space != nullptr ? *space : UnknownErrorSpaceInstance();
  }
  const ErrorSpace* found = ErrorSpace::Find(std::get<std::string>(space_));
  return found != nullptr ? found : UnknownErrorSpaceInstance();
}

// A held name is returned as it stands, even if no space is registered under it; going through
// GetErrorSpace would give "UnknownErrorSpace" instead. The view may point into this object.
absl::string_view ErrorSpaceAndCode::GetErrorSpaceName() const {
  if (const auto* name = std::get_if<std::string>(&space_)) return *name;
  return GetErrorSpace()->SpaceName();
}

// A held pointer is compared by address, a held name by text, so a decoded status matches its
// space even when that space is not registered.
bool ErrorSpaceAndCode::MatchErrorSpace(const ErrorSpace* space) const {
  if (const auto* held = std::get_if<const ErrorSpace*>(&space_)) {
    return *held == space;
  }
  return space != nullptr && std::get<std::string>(space_) == space->SpaceName();
}

// Reads seven bits per byte, lowest group first, and moves `input` past the bytes read. For
// example 0xd7 0x4e gives 0x57 + (0x4e << 7) = 87 + 9984 = 10071. Truncated or oversized input
// gives nullopt, with `input` possibly part-way advanced.
absl::optional<uint32_t> ParseVarint32(absl::string_view& input) {
  uint32_t value = 0;
  for (int i = 0; i < Varint::kMax32; ++i) {
    if (input.empty()) return absl::nullopt;
    auto byte = static_cast<unsigned char>(input.front());
    // The last possible byte supplies only bits 28 to 31; anything above 0x0f would overflow 32
    // bits or ask for one more byte.
    if (i == Varint::kMax32 - 1 && byte > 0x0f) return absl::nullopt;
    input.remove_prefix(1);
    value |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return absl::nullopt;
}

// Decodes tag 0x08 with a varint code and tag 0x12 with a length and the space name, in either
// order; a repeated field replaces the earlier one. Bytes 08 02 12 15 followed by
// "util::PosixErrorSpace" give code 2 and a name of 0x15 = 21 characters. An unknown tag, a
// cut-off field or a missing field rejects the whole payload.
absl::optional<ErrorSpaceAndCode> ParseErrorSpacePayload(const absl::Cord& payload) {
  // Declared out here because `input` may view it for the rest of the function; it is filled only
  // when the cord is not one contiguous piece.
  std::string flat;
  absl::string_view input;
  if (absl::optional<absl::string_view> view = payload.TryFlat()) {
    input = *view;
  } else {
    flat = std::string(payload);
    input = flat;
  }
  if (input.empty()) return absl::nullopt;
  absl::optional<uint32_t> code;
  absl::optional<absl::string_view> name;
  while (!input.empty()) {
    const char tag = input.front();
    input.remove_prefix(1);
    if (tag == 0x12) {
      absl::optional<uint32_t> length = ParseVarint32(input);
      // The length comes from the payload, so it is compared with what is left before the name is
      // cut out.
      if (!length.has_value() || *length > input.size()) return absl::nullopt;
      name = input.substr(0, *length);
      input.remove_prefix(*length);
    } else if (tag == 0x08) {
      code = ParseVarint32(input);
      if (!code.has_value()) return absl::nullopt;
    } else {
      return absl::nullopt;
    }
  }
  if (!code.has_value() || !name.has_value()) return absl::nullopt;
  // The name is copied, since the view ends with the payload or `flat`. The cast brings back
  // negative codes, which were written as their unsigned 32-bit pattern.
  return ErrorSpaceAndCode(std::string(*name), static_cast<int>(*code));
}

// Without a readable payload the status counts as generic and its raw code is the code.
ErrorSpaceAndCode ErrorSpacePayload::Retrieve(const absl::Status& status) {
  if (!HoldsOnlyCode(status)) {
    if (absl::optional<absl::Cord> payload = status.GetPayload(kErrorSpaceUrl)) {
      if (auto parsed = ParseErrorSpacePayload(*payload)) return *std::move(parsed);
    }
  }
  return ErrorSpaceAndCode(CanonicalErrorSpace(), status.raw_code());
}

// Writes nothing for the generic space, whose code is already the raw code, or for an OK status.
// The bytes must stay in the form that ParseErrorSpacePayload accepts.
void ErrorSpacePayload::Set(const ErrorSpace* space, int code, absl::Status* status) {
  if (space == CanonicalErrorSpace() || status->ok()) return;
  const absl::string_view name = space->SpaceName();
  const auto code_bits = static_cast<uint32_t>(code);
  const auto name_length = static_cast<uint32_t>(name.size());
  // The 2 counts the tag bytes. Code 2 in "util::PosixErrorSpace" takes 2 + 1 + 1 + 21 = 25 bytes.
  const size_t size = 2 + Varint::Length32(code_bits) +
                      Varint::Length32(name_length) + name.size();
  constexpr size_t kStackBufferSize = 128;
  char stack_buffer[kStackBufferSize];
  std::unique_ptr<char[]> heap_buffer;
  char* buffer = stack_buffer;
  if (size > kStackBufferSize) {
    heap_buffer = std::make_unique<char[]>(size);
    buffer = heap_buffer.get();
  }
  char* out = buffer;
  *out++ = 0x08;
  out = Varint::Encode32(out, code_bits);
  *out++ = 0x12;
  out = Varint::Encode32(out, name_length);
  std::memcpy(out, name.data(), name.size());
  // The cord copies the bytes, so the buffer may end with this function.
  SetPayload(status, kErrorSpaceUrl, absl::Cord(absl::string_view(buffer, size)));
}

namespace {

// The saved stack traces as addresses, records separated by " | ": absl's
// own text would otherwise show the records' raw bytes.
std::string StackTraceAddresses(const absl::Cord& payload) {
  const std::string bytes(payload);
  std::string text;
  // Steps over whole records only; a shorter remainder at the end is ignored.
  for (size_t offset = 0; offset + kStackTraceRecordSize <= bytes.size();
       offset += kStackTraceRecordSize) {
    uint64_t record[1 + kMaxStackTraceDepth];
    std::memcpy(record, bytes.data() + offset, sizeof(record));
    // The first word is the number of addresses that follow. A larger count than the array has
    // room for would read past its end, so printing stops there.
    if (record[0] > static_cast<uint64_t>(kMaxStackTraceDepth)) break;
    if (offset > 0) text += " | ";
    for (uint64_t i = 0; i < record[0]; ++i) {
      absl::StrAppendFormat(&text, "%s0x%x", i > 0 ? " " : "", record[1 + i]);
    }
  }
  return text;
}

}  // namespace

// Returns nullopt for payloads it does not know or cannot decode, which leaves the text to the
// caller. An error space payload with an unregistered name and code 42 prints as
// "UnknownErrorSpace::UNKNOWN (code=42)".
absl::optional<std::string> PrintStatusPayload(absl::string_view type_url,
                                               const absl::Cord& payload) {
  if (type_url == kStackTracePayloadUrl) return StackTraceAddresses(payload);
  if (type_url != kErrorSpaceUrl) return absl::nullopt;
  absl::optional<ErrorSpaceAndCode> parsed = ParseErrorSpacePayload(payload);
  if (!parsed.has_value()) return absl::nullopt;
  const ErrorSpace* space = parsed->GetErrorSpace();
  return absl::StrCat(space->SpaceName(), "::", space->String(parsed->code()));
}

// Uses whichever printer is installed and falls back to hex-escaped bytes when there is none or it
// declines. A not-found status with message "m" starts with "NOT_FOUND: m", followed by one
// bracketed entry per visible payload.
std::string StatusTypeText(const absl::Status& status) {
  if (status.ok()) return "OK";
  std::string text =
      absl::StrCat(absl::StatusCodeToString(status.code()), ": ", status.message());
  absl::status_internal::StatusPayloadPrinter printer =
      absl::status_internal::GetStatusPayloadPrinter();
  ForEachVisiblePayload(status, [&](absl::string_view url, const absl::Cord& payload) {
    absl::optional<std::string> printed;
    if (printer != nullptr) printed = printer(url, payload);
    absl::StrAppend(&text, " [", url, "='",
                    printed.has_value() ? *printed
                                        : absl::CHexEscape(std::string(payload)),
                    "']");
  });
  return text;
}

namespace {

// A status of `space` and `code` with `message`. Its raw code is the
// canonical code (the explicit one when given, else the space's); a space
// code whose canonical code is OK still gives an error.
absl::Status MakeSpaceStatus(const ErrorSpace* space, int code,
                             absl::string_view message,
                             absl::optional<absl::StatusCode> canonical,
                             absl::SourceLocation location) {
  // Generic codes need no payload, and code 0 means OK in every space.
  if (space == CanonicalErrorSpace() || code == 0) {
    return MakeStatusWithRawCode(code, message, location);
  }
  const absl::StatusCode canonical_code =
      canonical.has_value() ? *canonical : space->CanonicalCode(code);
  absl::Status status = canonical_code != absl::StatusCode::kOk
                            ? MakeStatusWithRawCode(static_cast<int>(canonical_code),
                                                    message, location)
                            : MakeNonOkStatusWithOkCode(message);
  // Comes last because Set skips an OK status. For ENOENT in the POSIX space the raw code is
  // kNotFound, while the payload keeps the errno value.
  ErrorSpacePayload::Set(space, code, &status);
  return status;
}

// The same space, code and canonical code as `status` with a new message. An
// error stays an error even when it decodes to code 0 (a non-OK status that
// reports OK and carries no space).
absl::Status RemakeWithMessage(const absl::Status& status, absl::string_view message) {
  ErrorSpaceAndCode decoded = ErrorSpacePayload::Retrieve(status);
  // Passing the current code as the explicit canonical one keeps a value set earlier through
  // SetCanonicalCode; the space's own mapping would undo it.
  absl::Status result = MakeSpaceStatus(decoded.GetErrorSpace(), decoded.code(),
                                        message, status.code(), {});
  if (result.ok() && !status.ok()) result = MakeNonOkStatusWithOkCode(message);
  return result;
}

// Gives one "== STACK ==" block per saved record, with symbol names where they can be resolved, or
// an empty string when the status has no trace payload.
std::string StackTraceText(const absl::Status& status) {
  absl::optional<absl::Cord> payload = status.GetPayload(kStackTracePayloadUrl);
  if (!payload.has_value()) return "";
  const std::string bytes(*payload);
  std::string text = "\n";
  for (size_t offset = 0; offset + kStackTraceRecordSize <= bytes.size();
       offset += kStackTraceRecordSize) {
    uint64_t record[1 + kMaxStackTraceDepth];
    // Copied out rather than cast in place, as the string's bytes need not be aligned for
    // uint64_t.
    std::memcpy(record, bytes.data() + offset, sizeof(record));
    if (record[0] > static_cast<uint64_t>(kMaxStackTraceDepth)) break;
    text += "== STACK ==\n";
    for (uint64_t i = 0; i < record[0]; ++i) {
      const uint64_t address = record[1 + i];
      char symbol[1024];
      const bool known = absl::Symbolize(reinterpret_cast<const void*>(address),
                                         symbol, sizeof(symbol));
      absl::StrAppendFormat(&text, "    @ 0x%08x (%s)\n", address,
                            known ? symbol : "unknown");
    }
  }
  return text;
}

// Installs the payload printer and ties the stack-trace switch to its flag.
const bool kStatusTypeHooksInstalled = [] {
  absl::status_internal::SetStatusPayloadPrinter(&PrintStatusPayload);
  SetStackTraceSaving(absl::GetFlag(FLAGS_util_status_save_stack_trace));
  return true;
}();

}  // namespace
}  // namespace status_internal

using status_internal::ErrorSpaceAndCode;
using status_internal::ErrorSpacePayload;
using status_internal::kErrorSpaceUrl;
using status_internal::kMessageSetUrl;
using status_internal::kStackTracePayloadUrl;

absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        absl::SourceLocation location) {
  return status_internal::MakeSpaceStatus(space, code, message, absl::nullopt,
                                          location);
}

// For code 0 the space is ignored and only ok() counts, so an error that merely reports the OK
// code does not match.
bool HasErrorCode(const absl::Status& status, const ErrorSpace* space, int code) {
  if (code == 0) return status.ok();
  ErrorSpaceAndCode decoded = ErrorSpacePayload::Retrieve(status);
  return decoded.code() == code && decoded.MatchErrorSpace(space);
}

// A status without a space payload, OK included, belongs to the generic space.
bool HasErrorSpace(const absl::Status& status, const ErrorSpace* space) {
  return ErrorSpacePayload::Retrieve(status).MatchErrorSpace(space);
}

// "a" annotated with "b" becomes "a; b"; an empty message is simply replaced, so no separator
// leads the text.
absl::Status Annotate(const absl::Status& status, absl::string_view text) {
  if (status.ok() || text.empty()) return status;
  if (status.message().empty()) return SetMessage(status, text);
  return SetMessage(status, absl::StrCat(status.message(), "; ", text));
}

absl::Status SetMessage(const absl::Status& status, absl::string_view message) {
  absl::Status result = status_internal::RemakeWithMessage(status, message);
  // The remade status already has its space payload, and CopyPayloads leaves that one alone.
  CopyPayloads(&result, status);
  status_internal::CopySourceLocations(status, &result);
  return result;
}

// Unlike SetMessage, carries over neither the other payloads nor the source locations.
absl::Status StripMessage(const absl::Status& status) {
  return status_internal::RemakeWithMessage(status, "");
}

absl::Status SetErrorSpaceAndCode(const absl::Status& status,
                                  const ErrorSpace* space, int code) {
  return SetMessageErrorSpaceAndCode(status, status.message(), space, code);
}

// The canonical code is taken from the new space's mapping; the one `status` had is not kept.
absl::Status SetMessageErrorSpaceAndCode(const absl::Status& status,
                                         absl::string_view message,
                                         const ErrorSpace* space, int code) {
  absl::Status result =
      status_internal::MakeSpaceStatus(space, code, message, absl::nullopt, {});
  CopyPayloads(&result, status);
  status_internal::CopySourceLocations(status, &result);
  return result;
}

void SetCanonicalCode(absl::StatusCode code, absl::Status* status) {
  if (status->code() == code) return;
  ErrorSpaceAndCode decoded = ErrorSpacePayload::Retrieve(*status);
  const ErrorSpace* space = decoded.GetErrorSpace();
  // For a generic status the canonical code is the code itself, so there is nothing separate to
  // change.
  if (space == CanonicalErrorSpace()) return;
  // kOk asks for the space's own mapping again: an ENOENT status overridden to kInternal goes back
  // to kNotFound.
  if (code == absl::StatusCode::kOk) code = space->CanonicalCode(decoded.code());
  absl::Status result =
      code != absl::StatusCode::kOk
          ? status_internal::MakeStatusWithRawCode(static_cast<int>(code),
                                                   status->message())
          : status_internal::MakeNonOkStatusWithOkCode(status->message());
  // Copies the space payload too, which CopyPayloads would skip; without it the result would lose
  // its space and code.
  status_internal::ForEachVisiblePayload(
      *status, [&](absl::string_view url, const absl::Cord& payload) {
        result.SetPayload(url, payload);
      });
  status_internal::CopySourceLocations(*status, &result);
  *status = std::move(result);
}

void CopyPayloads(absl::Status* to, const absl::Status& from) {
  status_internal::ForEachVisiblePayload(
      from, [&](absl::string_view url, const absl::Cord& payload) {
        // `to` keeps its own space and code, whatever `from` carries.
        if (url != kErrorSpaceUrl) status_internal::SetPayload(to, url, payload);
      });
  if (absl::optional<absl::Cord> traces = from.GetPayload(kStackTracePayloadUrl)) {
    if (absl::optional<absl::Cord> own = to->GetPayload(kStackTracePayloadUrl)) {
      // Traces of `from` come first and those of `to` after them. Records have a fixed size, so
      // joined payloads can still be split by the readers above.
      traces->Append(*own);
    }
    status_internal::SetPayload(to, kStackTracePayloadUrl, *std::move(traces));
  }
}

// An ENOENT status with message "open" reads "util::PosixErrorSpace::No such file or directory:
// open", followed by payloads and stack traces. Payloads are hex-escaped here without asking the
// installed printer.
std::string StatusToString(const absl::Status& status) {
  if (status.ok()) return "OK";
  ErrorSpaceAndCode decoded = ErrorSpacePayload::Retrieve(status);
  const ErrorSpace* space = decoded.GetErrorSpace();
  std::string text = absl::StrCat(space->SpaceName(), "::",
                                  space->String(decoded.code()), ": ",
                                  status.message());
  status_internal::ForEachVisiblePayload(
      status, [&](absl::string_view url, const absl::Cord& payload) {
        // The space and code already stand at the front of the text.
        if (url == kErrorSpaceUrl || url == kMessageSetUrl) return;
        absl::StrAppend(&text, " [", url, "='",
                        absl::CHexEscape(std::string(payload)), "']");
      });
  text += status_internal::StackTraceText(status);
  return text;
}

ABSL_ATTRIBUTE_NOINLINE void SaveStackTraceToStatus(absl::Status* status, int depth,
                                                    int skip) {
  // The extra skipped frame is this function's own. It relies on the function not being inlined
  // and on the call below not becoming a tail call; otherwise a caller's frame would be dropped.
  status_internal::SaveStackTrace(status, depth, skip + 1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

}  // namespace util
