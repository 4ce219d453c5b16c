// The scanning context: a named scope that scanners and loggers are kept
// per. Applications use the shared default context.
#ifndef PLATFORM_VRQ_CONTEXT_H_
#define PLATFORM_VRQ_CONTEXT_H_

#include <memory>
#include <string>

class VRQContext {
 public:
  explicit VRQContext(std::string name) : name_(std::move(name)) {}

  static std::shared_ptr<VRQContext> defaultContext();
  const std::string& name() const { return name_; }

 private:
  const std::string name_;
};

#endif  // PLATFORM_VRQ_CONTEXT_H_
