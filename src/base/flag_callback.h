// Installs a flag's change callback from code, where ABSL_FLAG(...).OnUpdate
// would install it from the flag's own unprioritised static initialiser:
// load-time initialisers install their flags' callbacks this way, so that
// each callback's first run happens at the initialiser's place in the load
// order.
#ifndef BASE_FLAG_CALLBACK_H_
#define BASE_FLAG_CALLBACK_H_

#include "absl/flags/flag.h"

namespace base {

// Sets `callback` as the change callback of `flag` and runs it once at once,
// with the flag's current value. A flag has one callback; a second
// installation replaces the first. The flag is entered in no registry.
template <typename T>
void InstallFlagCallback(absl::Flag<T>& flag, void (*callback)()) {
  absl::flags_internal::FlagRegistrar<T, /*do_register=*/false>(flag, nullptr)
      .OnUpdate(callback);
}

}  // namespace base

#endif  // BASE_FLAG_CALLBACK_H_
