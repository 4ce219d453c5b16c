// The hooks through which Abseil's mutexes, condition variables, once-flags
// and absl::SleepFor sleep, wake and yield. Abseil declares them weak; the
// definitions here replace its own, so every blocking wait of a program that
// links this library passes through the base runtime (see scheduling_state.h
// for what happens under a cooperative-scheduling domain).
//
// Abseil calls AbslInternalSleepFor, AbslInternalMutexYield,
// AbslInternalPerThreadSemPost and AbslInternalPerThreadSemWait. Its release
// in use constructs and pokes the waiter itself, so the Init and Poke entry
// points below exist for a runtime that calls them. The functions below the
// Abseil ones are exported for a C++ runtime that brackets the guard of a
// function-local static and for code that must not be rescheduled.
#ifndef BASE_SYNCHRONIZATION_HOOKS_H_
#define BASE_SYNCHRONIZATION_HOOKS_H_

#include "absl/base/config.h"
#include "absl/base/internal/thread_identity.h"

extern "C" {

void ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemInit)(
    absl::base_internal::ThreadIdentity* identity);
void ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPoke)(
    absl::base_internal::ThreadIdentity* identity);

bool __quenfor_disable_rescheduling();
void __quenfor_enable_rescheduling(bool disabled);
void __quenfor_cxa_guard_acquire_begin();
void __quenfor_cxa_guard_acquire_end();
void __quenfor_cxa_guard_release_end();

}  // extern "C"

#endif  // BASE_SYNCHRONIZATION_HOOKS_H_
