// The status layer over absl::Status: statuses that belong to an error space
// and carry that space's own code, reading space and code back, deriving
// statuses with another message, space or canonical code, and status text.
//
// Space and code travel in the status as one payload under kErrorSpaceUrl:
// 0x08, the code as an unsigned 32-bit varint, 0x12, the space name's length
// as a varint, the name's bytes. Generic statuses never carry it: their raw
// code is their code.
#ifndef UTIL_TASK_STATUS_H_
#define UTIL_TASK_STATUS_H_

#include <cstdint>
#include <string>
#include <variant>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "base/source_location.h"
#include "util/task/error_space.h"
#include "util/task/status_type.h"

ABSL_DECLARE_FLAG(bool, util_status_save_stack_trace);
ABSL_DECLARE_FLAG(bool, ret_check_abort_on_failure);

namespace util {

namespace status_internal {

inline constexpr absl::string_view kErrorSpaceUrl =
    "type.googleapis.com/util.ErrorSpacePayload";
inline constexpr absl::string_view kMessageSetUrl =
    "type.googleapis.com/util.MessageSetPayload";

// A decoded space and code: the space either as a name read from a payload
// or as a space (null allowed).
class ErrorSpaceAndCode {
 public:
  ErrorSpaceAndCode(const ErrorSpace* space, int code) : space_(space), code_(code) {}
  ErrorSpaceAndCode(std::string space_name, int code)
      : space_(std::move(space_name)), code_(code) {}

  int code() const { return code_; }
  // Never null: an unregistered name or a null space gives the unknown space.
  const ErrorSpace* GetErrorSpace() const;
  absl::string_view GetErrorSpaceName() const;
  // A held space matches only itself; a held name matches any space of that
  // name, registered or not.
  bool MatchErrorSpace(const ErrorSpace* space) const;

 private:
  std::variant<const ErrorSpace*, std::string> space_;
  int code_;
};

class ErrorSpacePayload {
 public:
  // The space and code of `status`: the payload's when it parses, else the
  // generic space and the raw code.
  static ErrorSpaceAndCode Retrieve(const absl::Status& status);
  // Writes the payload (nothing for the generic space or an OK status).
  static void Set(const ErrorSpace* space, int code, absl::Status* status);
};

absl::optional<ErrorSpaceAndCode> ParseErrorSpacePayload(const absl::Cord& payload);

// Reads at most 5 bytes; fails when the bytes run out first or the fifth
// byte does not fit in 32 bits. Advances `input` past the bytes read.
absl::optional<uint32_t> ParseVarint32(absl::string_view& input);

// The payload printer installed into absl::Status at load: the error-space
// payload as "<space>::<code text>", anything else left to the default form.
absl::optional<std::string> PrintStatusPayload(absl::string_view type_url,
                                               const absl::Cord& payload);

// The status in absl::Status's own full text form ("CODE: message [url=...]")
// with the payload printer applied and the hidden payloads left out.
std::string StatusTypeText(const absl::Status& status);

}  // namespace status_internal

absl::Status MakeStatus(const ErrorSpace* space, int code,
                        absl::string_view message,
                        absl::SourceLocation location = absl::SourceLocation::current());

// For code 0 whether the status is OK; otherwise whether it decodes to that
// space and code.
bool HasErrorCode(const absl::Status& status, const ErrorSpace* space, int code);
bool HasErrorSpace(const absl::Status& status, const ErrorSpace* space);

// Each returns a new status; space, code, canonical code, payloads and source
// locations survive unless said otherwise.
// Joins `text` to the message with "; "; OK and empty text stay as they are.
absl::Status Annotate(const absl::Status& status, absl::string_view text);
absl::Status SetMessage(const absl::Status& status, absl::string_view message);
// Keeps only space, code and canonical code.
absl::Status StripMessage(const absl::Status& status);
absl::Status SetErrorSpaceAndCode(const absl::Status& status,
                                  const ErrorSpace* space, int code);
absl::Status SetMessageErrorSpaceAndCode(const absl::Status& status,
                                         absl::string_view message,
                                         const ErrorSpace* space, int code);

// Makes `*status` report `code` while keeping its space and space code; a
// generic status is left alone (its canonical code is its code).
void SetCanonicalCode(absl::StatusCode code, absl::Status* status);

// Copies every payload of `from` but its error-space payload onto `to`, and
// puts `from`'s saved stack traces in front of `to`'s.
void CopyPayloads(absl::Status* to, const absl::Status& from);

// "OK", or "<space>::<code text>: <message>", the other payloads as
// " [<url>='<escaped bytes>']" in type-URL order, and the saved stack traces.
std::string StatusToString(const absl::Status& status);

// Replaces the status's saved stack trace by the current stack (at most
// `depth` frames, at most 20, skipping `skip` frames besides its own).
void SaveStackTraceToStatus(absl::Status* status, int depth, int skip);

}  // namespace util

#endif  // UTIL_TASK_STATUS_H_
