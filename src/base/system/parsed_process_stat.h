// Field access to one line of a Linux /proc/<pid>/stat file. The line is
// split lazily, only as far as the highest field asked for; the command name
// runs from the first '(' to the last ')', so names holding blanks or
// parentheses stay whole. Indexes are the 0-based positions of proc(5).
#ifndef BASE_SYSTEM_PARSED_PROCESS_STAT_H_
#define BASE_SYSTEM_PARSED_PROCESS_STAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace base {

class ParsedProcessStat {
 public:
  explicit ParsedProcessStat(std::string contents);

  ParsedProcessStat(const ParsedProcessStat&) = delete;
  ParsedProcessStat& operator=(const ParsedProcessStat&) = delete;

  // Field 1 with its parentheses; valid while this object lives.
  absl::StatusOr<absl::string_view> GetComm();
  // The single character of field 2.
  absl::StatusOr<char> GetState();
  absl::StatusOr<int64_t> GetSignedIntField(size_t index);
  absl::StatusOr<uint64_t> GetUnsignedIntField(size_t index);

  // OK when at least `count` fields are split off.
  absl::Status EnsureFieldsParsed(size_t count);

 private:
  std::string contents_;
  std::vector<absl::string_view> fields_;
};

}  // namespace base

#endif  // BASE_SYSTEM_PARSED_PROCESS_STAT_H_
