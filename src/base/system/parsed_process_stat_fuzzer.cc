// Stat lines are untrusted text: any bytes must give statuses, never a crash,
// and every accepted field must lie inside the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/system/parsed_process_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  base::ParsedProcessStat stat(line);
  // Ask in a data-driven order so that lazy splitting is exercised both ways.
  const size_t first = size > 0 ? data[0] % 56 : 0;
  (void)stat.GetSignedIntField(first);
  (void)stat.GetUnsignedIntField(first);
  for (size_t i = 0; i < 56; ++i) {
    (void)stat.GetSignedIntField(i);
    (void)stat.GetUnsignedIntField(i);
  }
  absl::StatusOr<absl::string_view> comm = stat.GetComm();
  if (comm.ok()) {
    if (comm->size() < 2 || comm->front() != '(' || comm->back() != ')') __builtin_trap();
  }
  (void)stat.GetState();
  return 0;
}
