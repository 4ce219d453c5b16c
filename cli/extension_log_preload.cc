// Preloaded into a program by scan_load_test: logs every extension that the
// program registers with the protobuf lite runtime while it loads, one
// "number type" line each, to the file named by VRQ_EXTENSION_LOG, and then
// lets the runtime's own registration run. The three entry points are the
// runtime's (libprotobuf-lite), named by their mangled names so that this
// file needs no protobuf header.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Log(int number, unsigned char type) {
  static const int fd = [] {
    const char* path = std::getenv("VRQ_EXTENSION_LOG");
    return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  if (fd < 0) return;
  char line[32];
  const int length = std::snprintf(line, sizeof(line), "%d %d\n", number, type);
  if (write(fd, line, length) != length) std::abort();
}

template <typename Function>
Function Next(const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  if (next == nullptr) std::abort();
  return reinterpret_cast<Function>(next);
}

#define REGISTER_NAME "_ZN6google8protobuf8internal12ExtensionSet17RegisterExtensionEPKNS0_11MessageLiteEihbbPFPKcS7_PNS1_12ParseContextEE"
#define REGISTER_ENUM_NAME "_ZN6google8protobuf8internal12ExtensionSet21RegisterEnumExtensionEPKNS0_11MessageLiteEihbbPFbiE"
#define REGISTER_MESSAGE_NAME "_ZN6google8protobuf8internal12ExtensionSet24RegisterMessageExtensionEPKNS0_11MessageLiteEihbbS5_PFPKcS7_PNS1_12ParseContextEE"

}  // namespace

extern "C" {

void LogRegisterExtension(const void* extendee, int number, unsigned char type, bool repeated,
                          bool packed, const void* verify) __asm__(REGISTER_NAME);
void LogRegisterExtension(const void* extendee, int number, unsigned char type, bool repeated,
                          bool packed, const void* verify) {
  using Function = void (*)(const void*, int, unsigned char, bool, bool, const void*);
  static const Function next = Next<Function>(REGISTER_NAME);
  Log(number, type);
  next(extendee, number, type, repeated, packed, verify);
}

void LogRegisterEnumExtension(const void* extendee, int number, unsigned char type,
                              bool repeated, bool packed, const void* is_valid)
    __asm__(REGISTER_ENUM_NAME);
void LogRegisterEnumExtension(const void* extendee, int number, unsigned char type,
                              bool repeated, bool packed, const void* is_valid) {
  using Function = void (*)(const void*, int, unsigned char, bool, bool, const void*);
  static const Function next = Next<Function>(REGISTER_ENUM_NAME);
  Log(number, type);
  next(extendee, number, type, repeated, packed, is_valid);
}

void LogRegisterMessageExtension(const void* extendee, int number, unsigned char type,
                                 bool repeated, bool packed, const void* prototype,
                                 const void* verify) __asm__(REGISTER_MESSAGE_NAME);
void LogRegisterMessageExtension(const void* extendee, int number, unsigned char type,
                                 bool repeated, bool packed, const void* prototype,
                                 const void* verify) {
  using Function =
      void (*)(const void*, int, unsigned char, bool, bool, const void*, const void*);
  static const Function next = Next<Function>(REGISTER_MESSAGE_NAME);
  Log(number, type);
  next(extendee, number, type, repeated, packed, prototype, verify);
}

}  // extern "C"
