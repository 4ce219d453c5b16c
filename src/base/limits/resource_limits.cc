/*
 * Applies process-wide memory settings: an address-space limit taken from a flag, and locking of
 * pages in RAM in a chosen style. The public lock functions create a real MLockWrapperImpl and
 * pass it to the internal ones, which find address ranges and lock them one by one through the
 * wrapper interface. Those stop at the first failure and describe it in `error` when that is not
 * null.
 */
#include "base/limits/resource_limits.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "base/limits/section_classifier.h"
#include "base/logging.h"
#include "base/system/proc_maps_iterator.h"

ABSL_FLAG(int32_t, virtual_memory_limit_mb, 0, "Address-space limit in MiB; 0: none");
ABSL_FLAG(std::string, mlock_style, "", "Which pages to lock in memory at start-up");
ABSL_FLAG(bool, lock_buildid, true, "Lock the build-id note in memory");

namespace base {

MLockWrapper::~MLockWrapper() = default;
void MLockWrapper::UnusedKeyMethod() {}

int MLockWrapperImpl::MLock(void* address, size_t length) { return mlock(address, length); }

bool LockHotExecutablePages(std::string* error) {
  MLockWrapperImpl wrapper;
  return internal::LockPages(internal::MappingType::kHot, &wrapper, error);
}

bool LockAllExecutablePages(std::string* error) {
  MLockWrapperImpl wrapper;
  return internal::LockPages(internal::MappingType::kAll, &wrapper, error);
}

void LockBuildID() {
  MLockWrapperImpl wrapper;
  // The result is dropped and no error text is requested, so a failure here goes unreported.
  internal::LockBuildIDPages(&wrapper, nullptr);
}

void MlockOnTmpfs::MlockAllowOnTmpfs(bool /*allow*/) {}

namespace internal {
namespace {

uintptr_t PageSize() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

void InitResourceLimits() {
  const int32_t limit_mb = absl::GetFlag(FLAGS_virtual_memory_limit_mb);
  if (limit_mb <= 0) return;
  // Widened before the shift: 4096 MiB becomes 4294967296 bytes, which 32 bits cannot hold.
  const uint64_t limit = static_cast<uint64_t>(limit_mb) << 20;
  struct rlimit r;
  r.rlim_cur = limit;
  // Lowering the hard limit too means that an unprivileged process cannot raise it again later.
  r.rlim_max = limit;
  CHECK(setrlimit(RLIMIT_AS, &r) == 0)
      << ": cannot set virtual memory limit to " << limit << " bytes: " << strerror(errno);
}

bool IsValidMlockStyle(absl::string_view style) {
  return style.empty() || style == "none" || style == "all" || style == "startup" ||
         style == "executable" || style == "executable-hot" || style == "executable-all";
}

// An empty style, "none" and unknown names fall through and lock nothing; IsValidMlockStyle() is
// what tells the unknown ones apart.
void ApplyMlockStyle(absl::string_view style) {
  if (style == "all") {
    // MCL_FUTURE extends the locking to pages mapped later, whereas "startup" covers only those
    // mapped at the time of the call.
    mlockall(MCL_CURRENT | MCL_FUTURE);
  } else if (style == "startup") {
    mlockall(MCL_CURRENT);
  } else if (style == "executable" || style == "executable-hot") {
    LockHotExecutablePages(nullptr);
  } else if (style == "executable-all") {
    LockAllExecutablePages(nullptr);
  }
}

bool LockPages(MappingType /*type*/, MLockWrapper* wrapper, std::string* error) {
  ProcMapsIterator it(getpid());
  if (!it.Valid()) {
    if (error != nullptr) *error = "Invalid ProcMapsIterator; can't mlock anything";
    return false;
  }
  // Ranges are gathered first, so no locking takes place while the map is still being read.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  uint64_t start, end;
  char *flags, *filename;
  while (it.Next(&start, &end, &flags, nullptr, nullptr, &filename)) {
    // A leading slash selects mappings with a file path, leaving out anonymous memory and entries
    // such as [heap]. Private mappings without any access rights are skipped because their pages
    // cannot be faulted in.
    if (filename[0] == '/' && !absl::StartsWith(flags, "---p")) ranges.emplace_back(start, end);
  }
  const uintptr_t page = PageSize();
  for (const auto& [range_start, range_end] : ranges) {
    const uintptr_t aligned = static_cast<uintptr_t>(range_start) & ~(page - 1);
    if (wrapper->MLock(reinterpret_cast<void*>(aligned), range_end - aligned) != 0) {
      // Saved at once, because formatting the message could change errno. Ranges locked before the
      // failure stay locked.
      const int err = errno;
      if (error != nullptr) {
        *error = absl::StrFormat("Could not lock page starting at %p: %s [%d]",
                                 reinterpret_cast<void*>(aligned), strerror(err), err);
      }
      return false;
    }
  }
  return true;
}

bool LockBuildIDPages(MLockWrapper* wrapper, std::string* error) {
  using program_image_remapper::classification::GetSections;
  using program_image_remapper::classification::MemoryImportance;
  using program_image_remapper::classification::Section;
  const std::vector<Section> sections =
      program_image_remapper::classification::SortAndCoalesce(
          GetSections(MemoryImportance::kBuildId));
  const uintptr_t page = PageSize();
  // A program without such sections counts as success, and sections[0] below needs at least one.
  if (sections.empty()) return true;
  auto round_down = [page](uintptr_t a) { return a & ~(page - 1); };
  // With 4096-byte pages, 0x1100 rounds down to 0x1000 and 0x1201 rounds up to 0x2000; an address
  // already on a boundary stays put.
  auto round_up = [page](uintptr_t a) { return (a + page - 1) & ~(page - 1); };

  std::vector<Section> ranges = {{round_down(sections[0].start), round_up(sections[0].end), 0}};
  // Each section is compared with the last range only, which relies on ascending start addresses.
  // With 4096-byte pages, 0x1100-0x1200 gives the range 0x1000-0x2000; a following 0x1f00-0x2100
  // starts inside it and extends it to 0x3000. Ranges that merely touch are joined as well.
  for (size_t i = 1; i < sections.size(); ++i) {
    const uintptr_t start = round_down(sections[i].start);
    const uintptr_t end = round_up(sections[i].end);
    // A section starting in the last range's pages may still reach past them:
    // its tail pages must be locked too.
    if (start <= ranges.back().end) {
      ranges.back().end = std::max(ranges.back().end, end);
      continue;
    }
    ranges.push_back({start, end, 0});
  }
  for (const Section& range : ranges) {
    const size_t length = range.end - range.start;
    // The ranges no longer overlap, so each page is passed to the wrapper once.
    if (wrapper->MLock(reinterpret_cast<void*>(range.start), length) != 0) {
      const int err = errno;
      if (error != nullptr) {
        *error = absl::StrFormat("Could not lock 0x%lx bytes starting at %p: %s [%d]",
                                 static_cast<unsigned long>(length),
                                 reinterpret_cast<void*>(range.start), strerror(err), err);
      }
      return false;
    }
  }
  return true;
}

}  // namespace internal
}  // namespace base
