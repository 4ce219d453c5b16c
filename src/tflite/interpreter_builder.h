#ifndef TFLITE_INTERPRETER_BUILDER_H_
#define TFLITE_INTERPRETER_BUILDER_H_

#include <memory>
#include <vector>

#include "tflite/c/common.h"
#include "tflite/core/api/error_reporter.h"
#include "tflite/core/api/op_resolver.h"
#include "tflite/interpreter.h"
#include "tflite/model_builder.h"

namespace tflite {

class InterpreterOptions;

// Builds an Interpreter for a model: checks the model's structure (schema
// version, indices, buffer sizes, shapes and types), looks every operator up
// in the resolver, then applies the requested thread count and delegates.
// The model and the resolver must outlive the builder and every interpreter
// it builds.
class InterpreterBuilder {
 public:
  InterpreterBuilder(const FlatBufferModel& model, const OpResolver& op_resolver,
                     const InterpreterOptions* options_experimental = nullptr);
  InterpreterBuilder(const ::tflite::Model* model, const OpResolver& op_resolver,
                     ErrorReporter* error_reporter = DefaultErrorReporter(),
                     const InterpreterOptions* options_experimental = nullptr);
  InterpreterBuilder(const InterpreterBuilder&) = delete;
  InterpreterBuilder& operator=(const InterpreterBuilder&) = delete;
  ~InterpreterBuilder();

  // Builds into *interpreter. On any failure returns an error status and
  // leaves *interpreter null (an interpreter held before is released).
  TfLiteStatus operator()(std::unique_ptr<Interpreter>* interpreter);
  TfLiteStatus operator()(std::unique_ptr<Interpreter>* interpreter,
                          int num_threads);

  // -1 keeps the runtime's default; values below -1 are refused.
  TfLiteStatus SetNumThreads(int num_threads);
  // Applied, in the order added, to every interpreter built; not owned.
  void AddDelegate(TfLiteDelegate* delegate);

 private:
  TfLiteStatus Build(Interpreter* interpreter);
  TfLiteStatus BuildTensors(Subgraph* subgraph, const ::tflite::SubGraph* graph);
  TfLiteStatus BuildNodes(Subgraph* subgraph, const ::tflite::SubGraph* graph,
                          const std::vector<const TfLiteRegistration*>& ops);
  TfLiteStatus ResolveOperators(std::vector<const TfLiteRegistration*>* ops);
  TfLiteStatus CheckDependencyOrder(const ::tflite::SubGraph* graph);
  TfLiteStatus ApplyDelegates(Interpreter* interpreter);

  const ::tflite::Model* model_;
  const OpResolver& op_resolver_;
  ErrorReporter* error_reporter_;
  int num_threads_ = -1;
  std::vector<TfLiteDelegate*> delegates_;
};

}  // namespace tflite

#endif  // TFLITE_INTERPRETER_BUILDER_H_
