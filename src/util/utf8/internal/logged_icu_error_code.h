// The ICU error-code holder handed to ICU calls: a failure that a caller
// asserts away ends the process with ICU's name for the error.
#ifndef UTIL_UTF8_INTERNAL_LOGGED_ICU_ERROR_CODE_H_
#define UTIL_UTF8_INTERNAL_LOGGED_ICU_ERROR_CODE_H_

#include "base/logging.h"
#include "unicode/errorcode.h"

class LoggedIcuErrorCode : public icu::ErrorCode {
 protected:
  void handleFailure() const override { LOG(FATAL) << errorName(); }
};

#endif  // UTIL_UTF8_INTERNAL_LOGGED_ICU_ERROR_CODE_H_
