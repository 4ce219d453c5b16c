/*
 * Splits a stat line into views of contents_ and converts single fields on request. The accessors
 * go through EnsureFieldsParsed, which appends to fields_ until enough are there, so later calls
 * reuse earlier splits. The integer accessors first check the index against a fixed table of
 * signed and unsigned positions, and only then split and convert. A wrong index or a malformed
 * line gives InvalidArgument, while a field that is present but not a number in range gives
 * FailedPrecondition.
 */
#include "base/system/parsed_process_stat.h"

#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace base {
namespace {

constexpr size_t kLastField = 51;

bool IsSignedField(size_t index) {
  switch (index) {
    case 0: case 3: case 4: case 5: case 6: case 7: case 15: case 16:
    case 17: case 18: case 19: case 20: case 23: case 37: case 38: case 43:
    case 51:
      return true;
    default:
      return false;
  }
}

// Indexes 1 and 2 hold text and belong to neither integer kind. The upper bound also keeps index +
// 1 in the accessors from wrapping.
bool IsUnsignedField(size_t index) {
  return index <= kLastField && index != 1 && index != 2 && !IsSignedField(index);
}

bool IsStatSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

ParsedProcessStat::ParsedProcessStat(std::string contents)
    : contents_(std::move(contents)) {}

absl::Status ParsedProcessStat::EnsureFieldsParsed(size_t count) {
  const absl::string_view line = contents_;
  // Fields 0 and 1 depend on the parentheses, not on blanks. A call for one field stores only
  // field 0, so a later call for more comes back here to add the name.
  if (fields_.empty() || (fields_.size() < 2 && count > 1)) {
    const size_t open = line.find('(');
    if (open == absl::string_view::npos) {
      return absl::InvalidArgumentError(
          absl::StrCat("No '(' in the given /proc/*/stat contents: ", line));
    }
    const size_t close = line.rfind(')');
    if (close == absl::string_view::npos) {
      return absl::InvalidArgumentError(
          absl::StrCat("No ')' in the given /proc/*/stat contents: ", line));
    }
    if (close < open) {
      return absl::InvalidArgumentError(absl::StrCat(
          "')' at position ", close, " precedes '(' at position ", open,
          " in the given /proc/*/stat contents: ", line));
    }
    // Both parentheses are checked before anything is stored, so a failure here leaves fields_
    // unchanged.
    if (fields_.empty()) {
      fields_.push_back(absl::StripAsciiWhitespace(line.substr(0, open)));
    }
    if (count > 1) fields_.push_back(line.substr(open, close - open + 1));
  }
  while (fields_.size() < count) {
    const absl::string_view last = fields_.back();
    // The views point into contents_, so the end of the last one gives the offset to resume from.
    // That last field is at least the name here, so blanks inside the name are never taken as
    // separators. In "5 (a b) S" the scan resumes at offset 7.
    size_t pos = static_cast<size_t>(last.data() + last.size() - line.data());
    while (pos < line.size() && IsStatSpace(line[pos])) ++pos;
    if (pos == line.size()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Stat line '", line, "' has fewer than ", count, " fields, but field at index ",
          count - 1, " was requested."));
    }
    size_t end = pos;
    while (end < line.size() && !IsStatSpace(line[end])) ++end;
    // Stored at once, so fields found before a later failure stay usable.
    fields_.push_back(line.substr(pos, end - pos));
  }
  return absl::OkStatus();
}

absl::StatusOr<absl::string_view> ParsedProcessStat::GetComm() {
  if (absl::Status status = EnsureFieldsParsed(2); !status.ok()) return status;
  return fields_[1];
}

absl::StatusOr<char> ParsedProcessStat::GetState() {
  if (absl::Status status = EnsureFieldsParsed(3); !status.ok()) return status;
  if (fields_[2].size() != 1) {
    return absl::InvalidArgumentError(
        absl::StrCat("Status field is '", fields_[2], "', expected a single character."));
  }
  return fields_[2][0];
}

absl::StatusOr<int64_t> ParsedProcessStat::GetSignedIntField(size_t index) {
  if (!IsSignedField(index)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Field with index ", index, " is not a signed integer."));
  }
  if (absl::Status status = EnsureFieldsParsed(index + 1); !status.ok()) return status;
  int64_t value;
  // Fails on text that is not a decimal number and on values outside int64_t.
  if (!absl::numbers_internal::safe_strto64_base(fields_[index], &value, 10)) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Could not parse field ", index, " (", fields_[index], ") as a number."));
  }
  return value;
}

absl::StatusOr<uint64_t> ParsedProcessStat::GetUnsignedIntField(size_t index) {
  if (!IsUnsignedField(index)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Field with index ", index, " is not an unsigned integer."));
  }
  if (absl::Status status = EnsureFieldsParsed(index + 1); !status.ok()) return status;
  uint64_t value;
  if (!absl::numbers_internal::safe_strtou64_base(fields_[index], &value, 10)) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Could not parse field ", index, " (", fields_[index], ") as a number."));
  }
  return value;
}

}  // namespace base
