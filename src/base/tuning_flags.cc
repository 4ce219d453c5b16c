/*
 * Defines the tuning flags and connects them to Abseil in both directions. Three load steps
 * install a callback per flag; a callback reads its flag and hands the value to the library, or
 * does nothing where there is no setter. In the other direction, a listener copies Abseil's
 * hash-table sampling settings into their flags, but only once InitFlags or InitHashtablezFlags
 * has registered it. Two old cord flag names are kept as retired flags.
 */
#include "base/tuning_flags.h"

#include <cstdlib>
#include <string>

#include "absl/container/internal/hashtablez_sampler.h"
#include "absl/flags/flag.h"
#include "absl/flags/marshalling.h"
#include "absl/strings/internal/cord_internal.h"
#include "absl/strings/internal/cordz_functions.h"
#include "absl/synchronization/mutex.h"
#include "base/flag_callback.h"
#include "base/init/load_order.h"

namespace {

// 2 (abort on a lock-order cycle) unless the variable holds an integer.
int32_t DeadlockDetectionDefault() {
  int32_t value = 2;
  const char* env = std::getenv("QUENFOR_SYNCH_DEADLOCK_DETECTION");
  std::string error;
  // A failed parse returns the literal, so the result does not depend on what ParseFlag left in
  // value. "x" and an empty text give 2, while "-3" parses and is returned as it is.
  if (env == nullptr || !absl::ParseFlag(env, &value, &error)) return 2;
  return value;
}

// Gives every integer a mode, so a flag value outside 0 to 2 needs no rejection: -3 ignores cycles
// and 7 aborts on them.
absl::OnDeadlockCycle DeadlockMode(int32_t value) {
  if (value <= 0) return absl::OnDeadlockCycle::kIgnore;
  if (value == 1) return absl::OnDeadlockCycle::kReport;
  return absl::OnDeadlockCycle::kAbort;
}

// The listener is not told which setting changed, so it copies all three. Setting a flag runs that
// flag's callback, which writes the same value back through an Internal setter; those setters do
// not notify the listener, so the round trip ends there.
void HashtablezConfigListener() {
  absl::SetFlag(&FLAGS_hashtablez_sample_enabled,
                absl::container_internal::IsHashtablezEnabled());
  absl::SetFlag(&FLAGS_hashtablez_sample_parameter,
                absl::container_internal::GetHashtablezSampleParameter());
  absl::SetFlag(&FLAGS_hashtablez_max_samples,
                absl::container_internal::GetHashtablezMaxSamples());
}

}  // namespace

ABSL_FLAG(bool, synch_check_invariants, false, "Check mutex invariants on each operation");
// The default is computed in the running process from its environment. The flag keeps the number
// unclamped; DeadlockMode interprets it when the value is pushed.
ABSL_FLAG(int32_t, synch_deadlock_detection, DeadlockDetectionDefault(),
          "Lock-order cycles: 0 ignore, 1 report, 2 abort");
ABSL_FLAG(int32_t, cordz_mean_interval, 50000, "Mean interval between sampled cords");
ABSL_FLAG(int32_t, copy_sharing_threshold, 512, "Cords below this size are copied, not shared");
ABSL_FLAG(bool, cord_steals_from_rvalue_strings, false, "Cords take over rvalue strings");
ABSL_FLAG(bool, cord_shallow_subcords, false, "Subcords share small pieces instead of copying");

ABSL_FLAG(bool, hashtablez_sample_enabled, true, "Sample hash tables");
ABSL_FLAG(int32_t, hashtablez_sample_parameter, 1024, "Mean interval between sampled tables");
ABSL_FLAG(int32_t, hashtablez_max_samples, 1048576, "Most hash tables sampled at once");

ABSL_FLAG(bool, pbarenaz_sample_enabled, true, "Sample protobuf arenas");
ABSL_FLAG(int32_t, pbarenaz_sample_parameter, 1024, "Mean interval between sampled arenas");
ABSL_FLAG(int32_t, pbarenaz_max_samples, 1048576, "Most arenas sampled at once");

namespace {

// Callback for flags that have no library setting behind them: they can be set and read back, with
// no further effect.
void DoNothing() {}

// Names that old command lines may still pass; they are accepted and ignored.
absl::flags_internal::RetiredFlag<bool> retired_cord_enable_btree;
// A retired flag is built inside its RetiredFlag object and the registry refers to it there, so
// these objects need static lifetime.
absl::flags_internal::RetiredFlag<bool> retired_cord_enable_ring_buffer;

// One initialiser per family of flags. Installing a callback runs it once,
// so each pushes the flag's default into its library while the library loads.
void InstallAbseilCallbacks() {
  // Callbacks take no arguments, so each one fetches the current value of its flag itself. The
  // lambdas capture nothing for the same reason.
  base::InstallFlagCallback(FLAGS_synch_check_invariants, [] {
    absl::EnableMutexInvariantDebugging(absl::GetFlag(FLAGS_synch_check_invariants));
  });
  base::InstallFlagCallback(FLAGS_synch_deadlock_detection, [] {
    absl::SetMutexDeadlockDetectionMode(
        DeadlockMode(absl::GetFlag(FLAGS_synch_deadlock_detection)));
  });
  base::InstallFlagCallback(FLAGS_cordz_mean_interval, [] {
    absl::cord_internal::set_cordz_mean_interval(absl::GetFlag(FLAGS_cordz_mean_interval));
  });
  base::InstallFlagCallback(FLAGS_copy_sharing_threshold, &DoNothing);
  base::InstallFlagCallback(FLAGS_cord_steals_from_rvalue_strings, &DoNothing);
  // Retire is what makes the name known to the flag registry; until this step has run, the name is
  // not recognised.
  retired_cord_enable_btree.Retire("cord_enable_btree");
  retired_cord_enable_ring_buffer.Retire("cord_enable_ring_buffer");
  base::InstallFlagCallback(FLAGS_cord_shallow_subcords, [] {
    absl::cord_internal::enable_shallow_subcords(absl::GetFlag(FLAGS_cord_shallow_subcords));
  });
}

void InstallHashtablezCallbacks() {
  // These callbacks must keep to the Internal setters. The plain ones notify the listener, which
  // sets the flags, which would run the callbacks again.
  base::InstallFlagCallback(FLAGS_hashtablez_sample_enabled, [] {
    absl::container_internal::SetHashtablezEnabledInternal(
        absl::GetFlag(FLAGS_hashtablez_sample_enabled));
  });
  base::InstallFlagCallback(FLAGS_hashtablez_sample_parameter, [] {
    absl::container_internal::SetHashtablezSampleParameterInternal(
        absl::GetFlag(FLAGS_hashtablez_sample_parameter));
  });
  base::InstallFlagCallback(FLAGS_hashtablez_max_samples, [] {
    absl::container_internal::SetHashtablezMaxSamplesInternal(
        absl::GetFlag(FLAGS_hashtablez_max_samples));
  });
}

void InstallProtobufCallbacks() {
  base::InstallFlagCallback(FLAGS_pbarenaz_sample_enabled, &DoNothing);
  base::InstallFlagCallback(FLAGS_pbarenaz_sample_parameter, &DoNothing);
  base::InstallFlagCallback(FLAGS_pbarenaz_max_samples, &DoNothing);
}

// Each step names its stage twice, in the macro and in the constructor argument; the two must be
// changed together.
BASE_LOAD_PRIORITY(kAbseilTuningFlags)
const base::LoadStep abseil_callbacks(base::LoadStage::kAbseilTuningFlags,
                                      &InstallAbseilCallbacks);
BASE_LOAD_PRIORITY(kHashtablezTuningFlags)
const base::LoadStep hashtablez_callbacks(base::LoadStage::kHashtablezTuningFlags,
                                          &InstallHashtablezCallbacks);
BASE_LOAD_PRIORITY(kProtobufTuningFlags)
const base::LoadStep protobuf_callbacks(base::LoadStage::kProtobufTuningFlags,
                                        &InstallProtobufCallbacks);

}  // namespace

namespace absl_quenfor {

// Hash-table sampling is the one family here with a listener, so there is nothing else to set up.
void InitFlags() { InitHashtablezFlags(); }

// Abseil holds a single listener, so this replaces one registered earlier. Without this call,
// changes made through Abseil's own setters do not show in the flags.
void InitHashtablezFlags() {
  absl::container_internal::SetHashtablezConfigListener(&HashtablezConfigListener);
}

}  // namespace absl_quenfor

namespace protobuf_quenfor {

void InitProtobufFlags() {}

}  // namespace protobuf_quenfor
