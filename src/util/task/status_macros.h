// RETURN_IF_ERROR and ASSIGN_OR_RETURN: return a failed status to the caller
// as a util::StatusBuilder at the macro's location, so more text can be
// streamed in:
//
//   RETURN_IF_ERROR(Load(path)) << "while loading " << path;
//   ASSIGN_OR_RETURN(std::unique_ptr<Model> model, Model::Create(buffer));
#ifndef UTIL_TASK_STATUS_MACROS_H_
#define UTIL_TASK_STATUS_MACROS_H_

#include <utility>

#include "absl/base/optimization.h"
#include "absl/status/status.h"
#include "base/source_location.h"
#include "util/task/status_builder.h"

namespace util {
namespace status_macro_internal {

// Carries a builder through the macros' control flow; OK by default.
class StatusAdaptorForMacros {
 public:
  StatusAdaptorForMacros() = default;
  StatusAdaptorForMacros(const absl::Status& status, absl::SourceLocation location)
      : builder_(status, location) {}
  StatusAdaptorForMacros(const StatusAdaptorForMacros&) = delete;
  StatusAdaptorForMacros& operator=(const StatusAdaptorForMacros&) = delete;

  explicit operator bool() const { return ABSL_PREDICT_TRUE(builder_.ok()); }
  StatusBuilder&& Consume() { return std::move(builder_); }

 private:
  StatusBuilder builder_;
};

}  // namespace status_macro_internal
}  // namespace util

#define STATUS_MACROS_IMPL_CONCAT_INNER_(x, y) x##y
#define STATUS_MACROS_IMPL_CONCAT_(x, y) STATUS_MACROS_IMPL_CONCAT_INNER_(x, y)

// The `switch (0) case 0: default:` keeps a following `else` from binding to
// the macro's own `if`.
#define RETURN_IF_ERROR(expr)                                                \
  switch (0)                                                                 \
  case 0:                                                                    \
  default:                                                                   \
    if (::util::status_macro_internal::StatusAdaptorForMacros                \
            status_macro_internal_adaptor{(expr), ABSL_LOC}) {               \
    } else /* NOLINT */                                                      \
      return status_macro_internal_adaptor.Consume()

#define ASSIGN_OR_RETURN(lhs, rexpr)                                          \
  STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_(                                      \
      STATUS_MACROS_IMPL_CONCAT_(status_macro_internal_statusor_, __LINE__), \
      lhs, rexpr)

#define STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_(statusor, lhs, rexpr)          \
  auto statusor = (rexpr);                                                  \
  if (ABSL_PREDICT_FALSE(!statusor.ok())) {                                 \
    return ::util::StatusBuilder(std::move(statusor).status(), ABSL_LOC);   \
  }                                                                         \
  lhs = std::move(statusor).value()

#endif  // UTIL_TASK_STATUS_MACROS_H_
