#ifndef TFLITE_CORE_API_OP_RESOLVER_H_
#define TFLITE_CORE_API_OP_RESOLVER_H_

#include <functional>
#include <memory>
#include <vector>

#include "tflite/c/common.h"
#include "tflite/schema/model_generated.h"

namespace tflite {

using TfLiteDelegatePtr =
    std::unique_ptr<TfLiteDelegate, void (*)(TfLiteDelegate*)>;
using TfLiteOpaqueDelegate = TfLiteDelegate;
using TfLiteOpaqueDelegatePtr =
    std::unique_ptr<TfLiteOpaqueDelegate, void (*)(TfLiteOpaqueDelegate*)>;

// Supplies the kernel of each operator (builtin code or custom name, and
// version) while an interpreter is built, and the delegates the interpreter
// applies by default.
class OpResolver {
 public:
  // Null when the operator or version is not available.
  virtual const TfLiteRegistration* FindOp(tflite::BuiltinOperator op,
                                           int version) const = 0;
  virtual const TfLiteRegistration* FindOp(const char* op,
                                           int version) const = 0;

  using TfLiteDelegatePtrVector = std::vector<TfLiteDelegatePtr>;
  // Delegates applied to every interpreter built with this resolver.
  virtual TfLiteDelegatePtrVector GetDelegates(int num_threads) const {
    return {};
  }

  using TfLiteDelegateCreator = std::function<TfLiteDelegatePtr(int)>;
  using TfLiteDelegateCreators = std::vector<TfLiteDelegateCreator>;
  // Creators (called with the thread count) of the default delegates.
  virtual TfLiteDelegateCreators GetDelegateCreators() const { return {}; }

  using TfLiteOpaqueDelegateCreator =
      std::function<TfLiteOpaqueDelegatePtr(int)>;
  using TfLiteOpaqueDelegateCreators = std::vector<TfLiteOpaqueDelegateCreator>;
  virtual TfLiteOpaqueDelegateCreators GetOpaqueDelegateCreators() const {
    return {};
  }

  virtual ~OpResolver() = default;

  // Whether the resolver may hold operators other than the builtin kernels.
  virtual bool MayContainUserDefinedOps() const { return true; }
};

}  // namespace tflite

#endif  // TFLITE_CORE_API_OP_RESOLVER_H_
