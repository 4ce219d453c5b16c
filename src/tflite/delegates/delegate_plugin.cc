/*
 * Keeps plugin factories in one process-wide map, which registration objects fill and lookups by
 * name read.
 */
#include "tflite/delegates/delegate_plugin.h"

namespace tflite::delegates {

DelegatePluginRegistry* DelegatePluginRegistry::GetSingleton() {
  // Built on first use and never deleted, so registrations from static initialisers work in
  // whatever order they run.
  static auto* registry = new DelegatePluginRegistry;
  return registry;
}

std::unique_ptr<DelegatePluginInterface> DelegatePluginRegistry::CreateByName(
    const std::string& name, const TFLiteSettings& settings) {
  DelegatePluginRegistry* registry = GetSingleton();
  CreatorFunction creator;
  {
    absl::MutexLock lock(&registry->mutex_);
    auto it = registry->factories_.find(name);
    if (it == registry->factories_.end()) return nullptr;
    // Copied so that the factory runs after the mutex is released and may use the registry itself.
    creator = it->second;
  }
  return creator(settings);
}

DelegatePluginRegistry::Register::Register(const std::string& name,
                                           CreatorFunction creator_function) {
  DelegatePluginRegistry* registry = GetSingleton();
  absl::MutexLock lock(&registry->mutex_);
  registry->factories_[name] = std::move(creator_function);
}

}  // namespace tflite::delegates
