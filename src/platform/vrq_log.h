// The kit's log line: a level (3 error, 4 warning, 6 information), a numeric
// code and a printf-style text. Lines go to the installed sink; without one
// they are dropped, so the library stays silent.
#ifndef PLATFORM_VRQ_LOG_H_
#define PLATFORM_VRQ_LOG_H_

#include <functional>
#include <string>

using VRQLogSink =
    std::function<void(int level, int code, const std::string& text)>;

void VRQLog(int level, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Installs `sink` for every later line (an empty function drops them).
void VRQSetLogSink(VRQLogSink sink);

#endif  // PLATFORM_VRQ_LOG_H_
