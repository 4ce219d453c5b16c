/*
 * Packs call fields into 16 bits each, mirrors the annotation flag in an atomic, and remembers
 * which name hashes were printed. The identifier and size functions are pure, while PackNameTo16
 * uses a bitmap shared by all threads and two flags that it switches off after acting on them. A
 * load step installs the callback that keeps the mirror current.
 */
#include "base/context/mirvex_annotations.h"

#include <cstdio>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/numeric/bits.h"
#include "absl/strings/str_cat.h"
#include "base/flag_callback.h"
#include "base/init/load_order.h"

namespace base::mirvex {
namespace internal {
std::atomic<bool> rpc_add_mirvex_annotations{false};
}  // namespace internal

namespace {

// One bit per 16-bit name hash, set once the name has been printed. Atomic
// words let names be packed from several threads without a lock.
constexpr int kShownWords = 65536 / 64;
std::atomic<uint64_t> name_is_shown[kShownWords];

// The file name is fixed and the line is passed in, so logged positions do not follow edits to
// this file.
void LogInfo(int line, const std::string& message) {
  absl::raw_logging_internal::internal_log_function(absl::LogSeverity::kInfo,
                                                    "base/tracecontext-mirvex.cc", line,
                                                    message);
}

void CopyAnnotationsFlag() {
  internal::rpc_add_mirvex_annotations.store(absl::GetFlag(FLAGS_rpc_add_mirvex_annotations),
                                             std::memory_order_relaxed);
}

}  // namespace
}  // namespace base::mirvex

ABSL_FLAG(bool, rpc_add_mirvex_annotations, false,
          "Whether remote calls carry kernel-tracing annotations");
// On by default, so the first PackNameTo16 call normally prints the clearing notice.
ABSL_FLAG(bool, rpc_add_mirvex_clear_once, true,
          "Forget, once, which annotation names have been printed");
ABSL_FLAG(bool, rpc_add_mirvex_set_once, false,
          "Mark, once, every annotation name as printed");

namespace base::mirvex {
namespace {
BASE_LOAD_PRIORITY(kMirvexAnnotationsFlag)
const LoadStep annotations_callback(LoadStage::kMirvexAnnotationsFlag, [] {
  InstallFlagCallback(FLAGS_rpc_add_mirvex_annotations, &CopyAnnotationsFlag);
});
}  // namespace

uint16_t PackRpcidTo16(uint64_t rpc_id) { return static_cast<uint16_t>(rpc_id); }

uint16_t PackSizeTo16(uint32_t size) {
  if (size < 0x6000) return static_cast<uint16_t>(size);
  // Position 14 gives at least 14 << 11 = 0x7000, so large results never meet the unchanged sizes.
  // For 1000000 (0xF4240), top is 19: 0x9800, plus 0x700 for the three bits after the leading one,
  // plus 0x40, makes 0x9F40.
  const int top = absl::bit_width(size) - 1;  // 14 to 31
  return static_cast<uint16_t>((top << 11) | (((size >> (top - 3)) & 7) << 8) | (size & 0xFF));
}

uint32_t UnPackSizeFrom16(uint32_t packed) {
  if (packed < 0x6000) return packed;
  // Only values made by PackSizeTo16 carry a top-bit position of 14 to 31;
  // the shift is clamped so that any other value stays defined.
  const uint32_t shift = ((packed >> 11) - 3) & 31;
  // The 8 restores the leading one that packing left implied. 0x9F40 gives 15 << 16 | 0x40 =
  // 983104; the bits between are lost, so the result never exceeds the original size.
  return ((((packed >> 8) & 7) | 8) << shift) | (packed & 0xFF);
}

uint16_t PackNameTo16(absl::string_view name) {
  uint16_t hash = 0;
  for (unsigned char byte : name) {
    hash = static_cast<uint16_t>(((hash << 5) | (hash >> 11)) ^ byte);
  }
  // Clearing comes before setting, so with both flags on every name ends up marked as printed.
  if (absl::GetFlag(FLAGS_rpc_add_mirvex_clear_once)) {
    fputs("PackNameTo16=clear once\n", stderr);
    LogInfo(146, "PackNameTo16=clear once");
    for (auto& word : name_is_shown) word.store(0, std::memory_order_relaxed);
    absl::SetFlag(&FLAGS_rpc_add_mirvex_clear_once, false);
  }
  if (absl::GetFlag(FLAGS_rpc_add_mirvex_set_once)) {
    fputs("PackNameTo16=set once\n", stderr);
    LogInfo(157, "PackNameTo16=set once");
    for (auto& word : name_is_shown) word.store(~uint64_t{0}, std::memory_order_relaxed);
    absl::SetFlag(&FLAGS_rpc_add_mirvex_set_once, false);
  }
  const uint64_t bit = uint64_t{1} << (hash % 64);
  // fetch_or returns the word as it was before, so just one of several racing threads finds the
  // bit clear and prints. A different name with the same hash stays unprinted.
  if (name_is_shown[hash / 64].fetch_or(bit, std::memory_order_relaxed) & bit) return hash;
  fprintf(stderr, "PackNameTo16 %u;%.*s\n", static_cast<unsigned>(hash),
          static_cast<int>(name.size()), name.data());
  LogInfo(169, absl::StrCat("PackNameTo16 ", hash, ";", name));
  return hash;
}

}  // namespace base::mirvex
