// The fixed order of the library's load-time initialisers.
//
// Across translation units, plain static initialisers run in the order the
// linker happens to place their object files. Every initialiser of the
// library therefore carries an initialisation priority (BASE_LOAD_PRIORITY),
// taken from its stage below: the linker sorts prioritised initialisers by
// priority, lower first, and runs all of them before any unprioritised one.
// Within one translation unit, objects of equal priority initialise in
// declaration order.
//
// Priorities 101 and 102 are protobuf's own: its generated code builds the
// default instances of the auxiliary schemas' messages at 101 and registers
// their extensions at 102, so those come first. The stages of the text and
// coding utilities and of the process runtime follow.
//
// Each stage records itself in the load log when it has run (LoadStep), so a
// program can check the order in which its initialisers actually ran.
#ifndef BASE_INIT_LOAD_ORDER_H_
#define BASE_INIT_LOAD_ORDER_H_

#include <vector>

namespace base {

// Each value is the stage's initialisation priority.
enum class LoadStage : int {
  // Text and coding utilities.
  kMemcasecmpDither = 110,
  kMemBlockStatisticsLock,
  kGammaTable,

  // Start-up, initialiser registry, tuning flags, profiler, failure
  // handling and Abseil's internal-log hook.
  kStartUpUserFlags = 120,
  kStartUpModules,
  kStartUpAllowlistLock,
  kInitializerRegistryLock,
  kAbseilTuningFlags,
  kHashtablezTuningFlags,
  kProtobufTuningFlags,
  kCpuProfilerLock,
  kDebuggerCommandFlag,
  kFailureCallbacksLock,
  kInternalLogHook,

  // The base modules.
  kSchedulingDomainsLock = 140,
  kPerThreadKey,
  kRawLogHooks,
  kStackDumpFlags,
  kPhysicalMemoryLock,
  kProcfsPrefixFlag,
  kLoggingFlags,
  kEffectiveUserNameLock,
  kUserByUidLocks,
  kGroupByGidLocks,
  kUserByNameLocks,
  kGroupByNameLocks,
  kLoggingDirectoriesLock,
  kMirvexAnnotationsFlag,
};

// A short description of the stage ("per-thread key").
const char* LoadStageName(LoadStage stage);

// Appends `stage` to the load log. The log holds the first 64 records.
void RecordLoadStage(LoadStage stage);

// The stages recorded so far, in the order they were recorded.
std::vector<LoadStage> RecordedLoadStages();

// A load-time initialiser: runs `body` (when given), then records `stage`.
// Defined at namespace scope with the stage's priority; an initialiser whose
// effect is another object's construction (registering a lock's destruction
// at exit) is a LoadStep without a body, declared after that object.
class LoadStep {
 public:
  explicit LoadStep(LoadStage stage, void (*body)() = nullptr) {
    if (body != nullptr) body();
    RecordLoadStage(stage);
  }
};

}  // namespace base

// The initialisation priority of a namespace-scope object of class type.
#define BASE_LOAD_PRIORITY(stage) \
  __attribute__((init_priority(static_cast<int>(::base::LoadStage::stage))))

// A namespace-scope absl::Mutex, usable from the start, whose load-time
// effect is the registration of its destruction at exit; `stage` is recorded
// right after it.
#define BASE_LOAD_TIME_LOCK(name, stage)                                            \
  BASE_LOAD_PRIORITY(stage) ABSL_CONST_INIT absl::Mutex name(absl::kConstInit);     \
  BASE_LOAD_PRIORITY(stage) const ::base::LoadStep name##_registered(::base::LoadStage::stage)

#endif  // BASE_INIT_LOAD_ORDER_H_
