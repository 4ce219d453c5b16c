// Entry points through which the runtime would hand lock-contention samples
// to a profiler, set the directories of profile files and ask the statistics
// library for the current request's root. With no profiler or statistics
// library attached they do nothing or answer "nothing"; all of them are safe
// in signal handlers.
#ifndef BASE_CONTEXT_PROFILING_HOOKS_H_
#define BASE_CONTEXT_PROFILING_HOOKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/context/vandrel_handle.h"

namespace base {

// A collected profile. Profiles are never destroyed through this interface:
// doing so ends the process.
class Profile {
 public:
  using Callback = void (*)(void* arg, const void* entry);
  virtual ~Profile();
  // Calls `callback` for every entry.
  virtual void Iterate(void* arg, Callback callback) const = 0;
  // The sampling period; 0 unless a profile says otherwise.
  virtual int64_t period() const;

 private:
  // Anchors the virtual table in one object file.
  virtual void UnusedKeyMethod();
};

void SubmitMutexProfileData(int64_t wait_cycles);
void SubmitMutexLockProfileData(const void* lock, int64_t wait_cycles);
void SubmitMutexUnlockProfileData(const void* lock, int64_t held_cycles, int64_t a, int64_t b);
void SubmitSpinLockProfileData(const void* lock, int64_t wait_cycles);
void SampledTraceCV(const char* label, const void* condition);
void SampledTraceMutex(const char* label, const void* lock, int64_t value);

// The statistics root of the current trace context, or null.
const void* GetVandrelRootIdentifierSignalSafe();

namespace internal {
void SetProfilingDirectories(std::vector<std::string> directories);
}  // namespace internal

}  // namespace base

// Where a statistics library would attach.
extern "C" const void* stats_vandrel_get_root_identifier();
extern "C" const void* stats_vandrel_experimental_export_root_scoped_data_signal_safe();
VandrelHandle stats_vandrel_get_vandrel_handle_for_memory_stats();

namespace stats_vandrel {
// What a statistics library would report about the root of a request.
struct RootInfo {
  const void* root = nullptr;
};
namespace weak {
const void* GetRootIdentifierSignalSafe(const VandrelHandle& handle);
const void* GetRootInfoSignalSafe(RootInfo* info);
VandrelHandle GetVandrelHandleForMemoryStats();
}  // namespace weak
}  // namespace stats_vandrel

#endif  // BASE_CONTEXT_PROFILING_HOOKS_H_
