// Flags over tuning settings of Abseil's mutexes, cords and hash-table
// sampling and of protobuf's arena sampling. Each flag pushes its value into
// the owning library when it changes and once while the library loads.
//
// The packaged Abseil has no setters for the cord copy-sharing threshold and
// for stealing from rvalue strings, and the packaged protobuf has no arena
// sampling: those flags exist with their defaults and change nothing.
#ifndef BASE_TUNING_FLAGS_H_
#define BASE_TUNING_FLAGS_H_

#include <cstdint>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(bool, synch_check_invariants);
ABSL_DECLARE_FLAG(int32_t, synch_deadlock_detection);
ABSL_DECLARE_FLAG(int32_t, cordz_mean_interval);
ABSL_DECLARE_FLAG(int32_t, copy_sharing_threshold);
ABSL_DECLARE_FLAG(bool, cord_steals_from_rvalue_strings);
ABSL_DECLARE_FLAG(bool, cord_shallow_subcords);
ABSL_DECLARE_FLAG(bool, hashtablez_sample_enabled);
ABSL_DECLARE_FLAG(int32_t, hashtablez_sample_parameter);
ABSL_DECLARE_FLAG(int32_t, hashtablez_max_samples);
ABSL_DECLARE_FLAG(bool, pbarenaz_sample_enabled);
ABSL_DECLARE_FLAG(int32_t, pbarenaz_sample_parameter);
ABSL_DECLARE_FLAG(int32_t, pbarenaz_max_samples);

namespace absl_quenfor {
// Makes Abseil's hash-table sampling settings flow back into the flags.
void InitFlags();
void InitHashtablezFlags();
}  // namespace absl_quenfor

namespace protobuf_quenfor {
// Arena sampling is compiled out of the packaged protobuf: nothing to listen to.
void InitProtobufFlags();
}  // namespace protobuf_quenfor

#endif  // BASE_TUNING_FLAGS_H_
