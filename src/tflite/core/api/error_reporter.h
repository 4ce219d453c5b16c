#ifndef TFLITE_CORE_API_ERROR_REPORTER_H_
#define TFLITE_CORE_API_ERROR_REPORTER_H_

#include <cstdarg>

namespace tflite {

// Receives the runtime's error messages (printf-style).
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual int Report(const char* format, va_list args) = 0;
  int Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Same as Report; the first argument is ignored (it names the caller in
  // code written for the C API).
  int ReportError(void* unused, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
};

// The process-wide reporter used when none is given: writes through the
// project's logging at ERROR severity, which is silent unless the minimum
// log level is lowered.
ErrorReporter* DefaultErrorReporter();

}  // namespace tflite

#define TF_LITE_REPORT_ERROR(reporter, ...) \
  static_cast<::tflite::ErrorReporter*>(reporter)->Report(__VA_ARGS__)

#endif  // TFLITE_CORE_API_ERROR_REPORTER_H_
