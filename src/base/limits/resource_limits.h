// The address-space limit and page locking applied at start-up.
//
// --virtual_memory_limit_mb caps the address space; --mlock_style chooses
// what to lock in memory: "" or "none" (nothing), "all" (everything, also
// later mappings), "startup" (everything mapped now), "executable" and
// "executable-hot" (the mapped files), "executable-all" (the same);
// --lock_buildid locks the build-id note so crash tooling can read it.
#ifndef BASE_LIMITS_RESOURCE_LIMITS_H_
#define BASE_LIMITS_RESOURCE_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(int32_t, virtual_memory_limit_mb);
ABSL_DECLARE_FLAG(std::string, mlock_style);
ABSL_DECLARE_FLAG(bool, lock_buildid);

namespace base {

class MLockWrapper {
 public:
  // 0 on success, else -1 with errno set.
  virtual int MLock(void* address, size_t length) = 0;
  virtual ~MLockWrapper();
  virtual void UnusedKeyMethod();
};

class MLockWrapperImpl : public MLockWrapper {
 public:
  int MLock(void* address, size_t length) override;
};

// Lock the pages of every mapped file; true on success. `error` may be null.
bool LockHotExecutablePages(std::string* error);
bool LockAllExecutablePages(std::string* error);

// Locks the pages of the registered build-id sections.
void LockBuildID();

class MlockOnTmpfs {
 public:
  static void MlockAllowOnTmpfs(bool allow);
};

namespace internal {

enum class MappingType { kHot, kAll };

// Applies --virtual_memory_limit_mb when positive; a refused limit ends the
// process.
void InitResourceLimits();

bool IsValidMlockStyle(absl::string_view style);

// Locks what a valid `style` asks for; the results are not checked.
void ApplyMlockStyle(absl::string_view style);

bool LockPages(MappingType type, MLockWrapper* wrapper, std::string* error);
bool LockBuildIDPages(MLockWrapper* wrapper, std::string* error);

}  // namespace internal
}  // namespace base

#endif  // BASE_LIMITS_RESOURCE_LIMITS_H_
