#ifndef TFLITE_MUTABLE_OP_RESOLVER_H_
#define TFLITE_MUTABLE_OP_RESOLVER_H_

#include <map>
#include <string>
#include <utility>

#include "tflite/core/api/op_resolver.h"

namespace tflite {

// An operator resolver filled at run time, one (operator, version) at a time.
class MutableOpResolver : public OpResolver {
 public:
  const TfLiteRegistration* FindOp(tflite::BuiltinOperator op,
                                   int version) const override;
  const TfLiteRegistration* FindOp(const char* op, int version) const override;

  // Registers the kernel for one version; a later registration of the same
  // operator and version replaces it.
  void AddBuiltin(tflite::BuiltinOperator op,
                  const TfLiteRegistration* registration, int version = 1);
  // Registers the same kernel for every version from min to max inclusive.
  void AddBuiltin(tflite::BuiltinOperator op,
                  const TfLiteRegistration* registration, int min_version,
                  int max_version);
  void AddCustom(const char* name, const TfLiteRegistration* registration,
                 int version = 1);
  // Adds every registration of another resolver of this kind.
  void AddAll(const MutableOpResolver& other);

  TfLiteDelegateCreators GetDelegateCreators() const override {
    return delegate_creators_;
  }
  bool MayContainUserDefinedOps() const override;

 protected:
  // Delegate creators this resolver hands to every interpreter.
  TfLiteDelegateCreators delegate_creators_;

 private:
  std::map<std::pair<int, int>, TfLiteRegistration> builtins_;
  std::map<std::pair<std::string, int>, TfLiteRegistration> custom_ops_;
  bool may_contain_user_defined_ops_ = false;
};

}  // namespace tflite

#endif  // TFLITE_MUTABLE_OP_RESOLVER_H_
