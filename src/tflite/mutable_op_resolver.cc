/*
 * Keeps kernels in two maps, one keyed by builtin code and version, the other by custom name and
 * version. Adding stores a copy of the registration, stamped with the key it is filed under.
 * Lookup needs an exact version match and returns a pointer into the map, or null.
 */
#include "tflite/mutable_op_resolver.h"

namespace tflite {

const TfLiteRegistration* MutableOpResolver::FindOp(tflite::BuiltinOperator op,
                                                    int version) const {
  auto it = builtins_.find({static_cast<int>(op), version});
  // Map entries do not move, so the pointer stays valid while other operators are added;
  // registering the same key again overwrites what it points to.
  return it == builtins_.end() ? nullptr : &it->second;
}

const TfLiteRegistration* MutableOpResolver::FindOp(const char* op,
                                                    int version) const {
  // The key holds a std::string, which must not be built from null.
  if (op == nullptr) return nullptr;
  auto it = custom_ops_.find({op, version});
  return it == custom_ops_.end() ? nullptr : &it->second;
}

void MutableOpResolver::AddBuiltin(tflite::BuiltinOperator op,
                                   const TfLiteRegistration* registration,
                                   int version) {
  if (registration == nullptr) return;
  TfLiteRegistration copy = *registration;
  copy.custom_name = nullptr;
  copy.builtin_code = static_cast<int32_t>(op);
  copy.version = version;
  builtins_[{static_cast<int>(op), version}] = copy;
}

void MutableOpResolver::AddBuiltin(tflite::BuiltinOperator op,
                                   const TfLiteRegistration* registration,
                                   int min_version, int max_version) {
  // Versions 1 to 3 make three separate entries; a minimum above the maximum adds nothing.
  for (int version = min_version; version <= max_version; ++version) {
    AddBuiltin(op, registration, version);
  }
}

void MutableOpResolver::AddCustom(const char* name,
                                  const TfLiteRegistration* registration,
                                  int version) {
  if (name == nullptr || registration == nullptr) return;
  auto key = std::make_pair(std::string(name), version);
  TfLiteRegistration copy = *registration;
  copy.builtin_code = tflite::BuiltinOperator_CUSTOM;
  copy.version = version;
  auto& slot = custom_ops_[key] = copy;
  // Points at the key kept by the map, which lives as long as the entry.
  slot.custom_name = custom_ops_.find(key)->first.first.c_str();
  may_contain_user_defined_ops_ = true;
}

void MutableOpResolver::AddAll(const MutableOpResolver& other) {
  for (const auto& [key, registration] : other.builtins_) {
    builtins_[key] = registration;
  }
  for (const auto& [key, registration] : other.custom_ops_) {
    // Goes through AddCustom so that custom_name points at this map's key; a plain copy would keep
    // pointing into the other resolver and dangle once that is destroyed.
    AddCustom(key.first.c_str(), &registration, key.second);
  }
  // Creators are appended without a duplicate check, so adding the same resolver twice lists them
  // twice.
  delegate_creators_.insert(delegate_creators_.end(),
                            other.delegate_creators_.begin(),
                            other.delegate_creators_.end());
  may_contain_user_defined_ops_ |= other.may_contain_user_defined_ops_;
}

bool MutableOpResolver::MayContainUserDefinedOps() const {
  return may_contain_user_defined_ops_;
}

}  // namespace tflite
