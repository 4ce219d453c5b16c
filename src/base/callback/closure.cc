/*
 * Defines Closure's out-of-line members and the LOG(FATAL) that reports one-shot callbacks used as
 * repeatable.
 */
#include "base/callback/closure.h"

#include "base/logging.h"

Closure::~Closure() = default;

void Closure::UnusedKeyMethod() {}

void CallbackUtils_::FailIsRepeatable(const char* name) {
  LOG(FATAL) << "A " << name << " made with NewCallback() is not a repeatable callback!";
}
