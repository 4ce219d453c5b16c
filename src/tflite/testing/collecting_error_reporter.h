/*
 * Formats each reported message and appends it to a string that tests can search.
 */
#ifndef TFLITE_TESTING_COLLECTING_ERROR_REPORTER_H_
#define TFLITE_TESTING_COLLECTING_ERROR_REPORTER_H_

#include <cstdio>
#include <string>

#include "tflite/core/api/error_reporter.h"

namespace tflite::testing {

// Keeps every reported message, one per line.
class CollectingErrorReporter : public ErrorReporter {
 public:
  int Report(const char* format, va_list args) override {
    char buffer[1024];
    // Text beyond 1023 characters is cut, while the returned count is that of the whole message.
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    text_ += buffer;
    text_ += '\n';
    return n;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tflite::testing

#endif  // TFLITE_TESTING_COLLECTING_ERROR_REPORTER_H_
