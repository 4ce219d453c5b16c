#include "util/task/error_space.h"

#include <atomic>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "util/task/codes.h"

namespace util {
namespace {

using SpaceMap = absl::flat_hash_map<std::string, const ErrorSpace*>;

// Never destroyed: a lookup from another static destructor or a detached
// thread may still reach the lock while the process exits.
absl::Mutex& SpaceLock() {
  static absl::Mutex* const lock = new absl::Mutex;
  return *lock;
}

// Constant-initialised, so registrations from any static initialiser find
// them ready.
std::vector<ErrorSpace::GetBaseFunction>* pending_static_spaces
    ABSL_GUARDED_BY(SpaceLock()) = nullptr;
// Built once by the first lookup, never changed afterwards; read without the
// lock, so published with release and read with acquire.
std::atomic<const SpaceMap*> static_spaces{nullptr};
// Changed only under the exclusive lock; its pointer is read without the lock
// to skip the lock when nothing was ever registered at run time.
std::atomic<SpaceMap*> dynamic_spaces{nullptr};

void RegisterDynamically(absl::string_view name, const ErrorSpace* space)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(SpaceLock()) {
  if (name == GenericErrorSpace::space_name()) return;
  SpaceMap* map = dynamic_spaces.load(std::memory_order_relaxed);
  if (map == nullptr) {
    map = new SpaceMap;
    dynamic_spaces.store(map, std::memory_order_release);
  }
  (*map)[name] = space;
}

const SpaceMap& StaticSpaces() {
  if (const SpaceMap* map = static_spaces.load(std::memory_order_acquire)) {
    return *map;
  }
  absl::MutexLock lock(&SpaceLock());
  if (const SpaceMap* map = static_spaces.load(std::memory_order_relaxed)) {
    return *map;
  }
  auto* map = new SpaceMap;
  if (pending_static_spaces != nullptr) {
    map->reserve(pending_static_spaces->size());
    // In load order, so of two spaces with one name the later one wins.
    for (ErrorSpace::GetBaseFunction get_base : *pending_static_spaces) {
      const ErrorSpace* space = get_base();
      absl::string_view name = space->SpaceName();
      if (name == GenericErrorSpace::space_name()) continue;
      (*map)[name] = space;
    }
    delete pending_static_spaces;
    pending_static_spaces = nullptr;
  }
  static_spaces.store(map, std::memory_order_release);
  return *map;
}

class UnknownErrorSpace {
 public:
  static absl::string_view space_name() { return "UnknownErrorSpace"; }
  static std::string code_to_string(int code) {
    if (code == 0) return "OK";
    return absl::StrCat("UNKNOWN (code=", code, ")");
  }
  static absl::StatusCode canonical_code(int code) {
    return code == 0 ? absl::StatusCode::kOk : absl::StatusCode::kUnknown;
  }
};

}  // namespace

bool ErrorSpace::Register(GetBaseFunction get_base) {
  absl::MutexLock lock(&SpaceLock());
  if (static_spaces.load(std::memory_order_relaxed) == nullptr) {
    if (pending_static_spaces == nullptr) {
      pending_static_spaces = new std::vector<GetBaseFunction>;
    }
    pending_static_spaces->push_back(get_base);
  } else {
    const ErrorSpace* space = get_base();
    RegisterDynamically(space->SpaceName(), space);
  }
  return true;
}

void ErrorSpace::Register(absl::string_view name, const ErrorSpace* space) {
  absl::MutexLock lock(&SpaceLock());
  RegisterDynamically(name, space);
}

const ErrorSpace* ErrorSpace::Find(absl::string_view name) {
  if (name == GenericErrorSpace::space_name()) return CanonicalErrorSpace();
  const SpaceMap& statics = StaticSpaces();
  if (auto it = statics.find(name); it != statics.end()) return it->second;
  if (dynamic_spaces.load(std::memory_order_acquire) == nullptr) return nullptr;
  absl::ReaderMutexLock lock(&SpaceLock());
  const SpaceMap& dynamics = *dynamic_spaces.load(std::memory_order_relaxed);
  auto it = dynamics.find(name);
  return it == dynamics.end() ? nullptr : it->second;
}

std::string GenericErrorSpace::code_to_string(int code) {
  if (code == 0) return "OK";
  if (code > 0 && code <= 16) {
    return absl::AsciiStrToLower(error::Code_Name(static_cast<error::Code>(code)));
  }
  if (code == 20) return "unknown";
  return absl::StrCat(code);
}

absl::StatusCode GenericErrorSpace::canonical_code(int code) {
  if (code >= 0 && code <= 16) return static_cast<absl::StatusCode>(code);
  return absl::StatusCode::kUnknown;
}

const ErrorSpace* CanonicalErrorSpace() {
  return ErrorSpace::GetBase<GenericErrorSpace>();
}

namespace status_internal {
const ErrorSpace* UnknownErrorSpaceInstance() {
  return ErrorSpace::GetBase<UnknownErrorSpace>();
}
}  // namespace status_internal

// The built-in spaces, registered in this order while the program loads.
UTIL_REGISTER_ERROR_SPACE(GenericErrorSpace);
UTIL_REGISTER_ERROR_SPACE(PosixErrorSpaceImpl);
UTIL_REGISTER_ERROR_SPACE(UnknownErrorSpace);

}  // namespace util
