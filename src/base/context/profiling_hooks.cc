/*
 * Supplies do-nothing profiling hooks and statistics queries that answer null or an empty handle.
 * The root query goes from the thread's trace context through stats_vandrel::weak to a global
 * function, and the other weak wrappers forward to global functions in the same way.
 */
#include "base/context/profiling_hooks.h"

#include "absl/base/internal/raw_logging.h"
#include "base/context/context.h"

namespace base {

// Derived destructors run this one too, so destroying a profile of whatever type ends the process.
Profile::~Profile() {
  ABSL_RAW_LOG(FATAL, "A profile is never destroyed through base::Profile");
}

int64_t Profile::period() const { return 0; }

void Profile::UnusedKeyMethod() {}

void SubmitMutexProfileData(int64_t) {}
void SubmitMutexLockProfileData(const void*, int64_t) {}
void SubmitMutexUnlockProfileData(const void*, int64_t, int64_t, int64_t) {}
void SubmitSpinLockProfileData(const void*, int64_t) {}
void SampledTraceCV(const char*, const void*) {}
void SampledTraceMutex(const char*, const void*, int64_t) {}

void internal::SetProfilingDirectories(std::vector<std::string>) {}

const void* GetVandrelRootIdentifierSignalSafe() {
  // Must not create a context, since allocating is not allowed in a signal handler; a thread
  // without one answers null.
  const TraceContext* trace = CurrentTraceContextNoAlloc();
  if (trace == nullptr) return nullptr;
  // The local copy holds its own reference for the length of the call.
  const VandrelHandle handle = trace->vandrel_handle();
  return stats_vandrel::weak::GetRootIdentifierSignalSafe(handle);
}

}  // namespace base

const void* stats_vandrel_get_root_identifier() { return nullptr; }

const void* stats_vandrel_experimental_export_root_scoped_data_signal_safe() { return nullptr; }

VandrelHandle stats_vandrel_get_vandrel_handle_for_memory_stats() { return VandrelHandle(); }

namespace stats_vandrel::weak {

const void* GetRootIdentifierSignalSafe(const VandrelHandle&) {
  return stats_vandrel_get_root_identifier();
}

const void* GetRootInfoSignalSafe(RootInfo*) {
  return stats_vandrel_experimental_export_root_scoped_data_signal_safe();
}

VandrelHandle GetVandrelHandleForMemoryStats() {
  return stats_vandrel_get_vandrel_handle_for_memory_stats();
}

}  // namespace stats_vandrel::weak
