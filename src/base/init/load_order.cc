/*
 * Keeps a log of the load-time stages in constant-initialised storage and turns stages into
 * readable names. Initialisers append to it before main() through RecordLoadStage(), for instance
 * by way of a LoadStep object, and a program reads a copy back later to compare the real order
 * with the intended one. The log is a fixed array, so recording allocates nothing.
 */
#include "base/init/load_order.h"

#include <atomic>

namespace base {
namespace {

// Leaves room above the 28 stages of the enum, each of which needs one slot.
constexpr int kLogCapacity = 64;

// Constant-initialised, so recording works before any dynamic initialiser.
constinit std::atomic<int> recorded_count{0};
constinit LoadStage recorded[kLogCapacity] = {};

}  // namespace

const char* LoadStageName(LoadStage stage) {
  // Has no default case, so a compiler can warn when a new stage lacks a name; a value outside the
  // enumerators reaches the last return.
  switch (stage) {
    case LoadStage::kMemcasecmpDither: return "memcasecmp dither";
    case LoadStage::kMemBlockStatisticsLock: return "memory-block statistics lock";
    case LoadStage::kGammaTable: return "gamma table";
    case LoadStage::kStartUpUserFlags: return "start-up: uid and gid flags";
    case LoadStage::kStartUpModules: return "start-up: data_version flag and module initialisers";
    case LoadStage::kStartUpAllowlistLock: return "start-up: allowlist lock";
    case LoadStage::kInitializerRegistryLock: return "initialiser registry lock";
    case LoadStage::kAbseilTuningFlags: return "tuning flags: Abseil";
    case LoadStage::kHashtablezTuningFlags: return "tuning flags: hash-table sampling";
    case LoadStage::kProtobufTuningFlags: return "tuning flags: arena sampling";
    case LoadStage::kCpuProfilerLock: return "CPU profiler lock";
    case LoadStage::kDebuggerCommandFlag: return "debugger_command callback";
    case LoadStage::kFailureCallbacksLock: return "failure callbacks lock";
    case LoadStage::kInternalLogHook: return "internal-log hook";
    case LoadStage::kSchedulingDomainsLock: return "scheduling domains lock";
    case LoadStage::kPerThreadKey: return "per-thread key";
    case LoadStage::kRawLogHooks: return "raw-log hooks";
    case LoadStage::kStackDumpFlags: return "stack dump flag callbacks";
    case LoadStage::kPhysicalMemoryLock: return "physical-memory lock";
    case LoadStage::kProcfsPrefixFlag: return "procfs_prefix callback";
    case LoadStage::kLoggingFlags: return "logging flag callbacks";
    case LoadStage::kEffectiveUserNameLock: return "effective user name lock";
    case LoadStage::kUserByUidLocks: return "user-by-uid cache locks";
    case LoadStage::kGroupByGidLocks: return "group-by-gid cache locks";
    case LoadStage::kUserByNameLocks: return "user-by-name cache locks";
    case LoadStage::kGroupByNameLocks: return "group-by-name cache locks";
    case LoadStage::kLoggingDirectoriesLock: return "logging directories lock";
    case LoadStage::kMirvexAnnotationsFlag: return "rpc_add_mirvex_annotations callback";
  }
  return "unknown stage";
}

void RecordLoadStage(LoadStage stage) {
  // Each call claims its own slot. The counter runs on past the capacity: the 65th record gets
  // index 64 and is dropped.
  const int index = recorded_count.fetch_add(1, std::memory_order_acq_rel);
  if (index < kLogCapacity) recorded[index] = stage;
}

std::vector<LoadStage> RecordedLoadStages() {
  const int count = recorded_count.load(std::memory_order_acquire);
  // Clamped, because the counter may exceed the array: after 70 records the copy holds the first
  // 64.
  return std::vector<LoadStage>(recorded, recorded + (count < kLogCapacity ? count : kLogCapacity));
}

}  // namespace base
