/*
 * Turns variadic error calls into va_list ones for the virtual Report, whose default
 * implementation formats the message and logs it.
 */
#include "tflite/core/api/error_reporter.h"

#include <cstdio>
#include <string>

#include "base/logging.h"

namespace tflite {

int ErrorReporter::Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Report(format, args);
  va_end(args);
  return n;
}

int ErrorReporter::ReportError(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Report(format, args);
  va_end(args);
  return n;
}

namespace {

class LoggingErrorReporter : public ErrorReporter {
 public:
  int Report(const char* format, va_list args) override {
    char buffer[1024];
    // A message over 1023 characters is cut to fit the buffer, yet n is the full length it needed.
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    LOG(ERROR) << buffer;
    return n;
  }
};

}  // namespace

ErrorReporter* DefaultErrorReporter() {
  static auto* reporter = new LoggingErrorReporter;
  return reporter;
}

}  // namespace tflite
