/*
 * Formats a line and passes it to one process-wide sink. VRQLog copies the sink's pointer under
 * the mutex and calls the sink after releasing it, so a sink may itself log or install another
 * without deadlock, and a replaced sink lives until its running calls end.
 */
#include "platform/vrq_log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::mutex& SinkMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<const VRQLogSink>& Sink() {
  static auto* sink = new std::shared_ptr<const VRQLogSink>;
  return *sink;
}

}  // namespace

void VRQLog(int level, int code, const char* format, ...) {
  std::shared_ptr<const VRQLogSink> sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = Sink();
  }
  if (!sink) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  // Each vsnprintf pass uses up its va_list, so measuring works on a copy and args stays fresh for
  // writing.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? length : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own trailing null.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  (*sink)(level, code, text);
}

void VRQSetLogSink(VRQLogSink sink) {
  std::shared_ptr<const VRQLogSink> installed;
  // An empty function is stored as a null pointer, which is what VRQLog tests before formatting.
  if (sink) installed = std::make_shared<const VRQLogSink>(std::move(sink));
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(installed);
}
