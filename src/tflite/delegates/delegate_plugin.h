// Delegate plugins: named factories that turn acceleration settings into a
// delegate, registered at load time and looked up by name.
#ifndef TFLITE_DELEGATES_DELEGATE_PLUGIN_H_
#define TFLITE_DELEGATES_DELEGATE_PLUGIN_H_

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "absl/synchronization/mutex.h"
#include "tflite/c/common.h"
#include "tflite/core/api/op_resolver.h"

namespace tflite {

// The acceleration settings table handed to plugins; its schema belongs to
// the acceleration settings, not to the model format.
struct TFLiteSettings;

namespace delegates {

class DelegatePluginInterface {
 public:
  // A new delegate with the plugin's deleter; null when it cannot be made.
  virtual TfLiteDelegatePtr Create() = 0;
  // The error number the delegate last reported (0 when none).
  virtual int GetDelegateErrno(TfLiteDelegate* from_delegate) = 0;
  virtual ~DelegatePluginInterface() = default;
};

// The process-wide table of plugin factories, guarded by its own mutex.
class DelegatePluginRegistry {
 public:
  using CreatorFunction = std::function<std::unique_ptr<DelegatePluginInterface>(
      const TFLiteSettings&)>;

  // Null when no plugin of that name is registered.
  static std::unique_ptr<DelegatePluginInterface> CreateByName(
      const std::string& name, const TFLiteSettings& settings);

  // Registers a factory at construction; a later registration of the same
  // name replaces the earlier one.
  struct Register {
    Register(const std::string& name, CreatorFunction creator_function);
  };

 private:
  static DelegatePluginRegistry* GetSingleton();

  absl::Mutex mutex_;
  std::unordered_map<std::string, CreatorFunction> factories_
      ABSL_GUARDED_BY(mutex_);
};

}  // namespace delegates
}  // namespace tflite

// Registers `function` (a CreatorFunction) under `name` when the program
// loads.
#define TFLITE_REGISTER_DELEGATE_FACTORY_FUNCTION(name, function)       \
  static auto* g_delegate_plugin_##name##_ =                            \
      new ::tflite::delegates::DelegatePluginRegistry::Register(#name, \
                                                                function)

#endif  // TFLITE_DELEGATES_DELEGATE_PLUGIN_H_
