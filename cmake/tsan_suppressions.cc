// Races ThreadSanitizer cannot judge, for the test programs of a
// -DSANITIZE=thread build (cmake/Testing.cmake links this file into each).
//
// Debian's Abseil is not built with the sanitizer. The deadlock detector of
// absl::Mutex keeps a graph of lock orders (GraphCycles) that every thread
// updates under a spin lock inside that uninstrumented code, so the sanitizer
// sees two threads write the graph with no lock between them.
//
// The Halide runtime that the image kernels link is emitted by Debian's
// uninstrumented Halide compiler. A worker of its thread pool parks on a
// mutex kept on the worker's own stack, and the thread that wakes it finds
// that mutex through the runtime's queue, guarded by the runtime's own atomic
// word lock; the sanitizer sees neither, so the waker's lock of the mutex
// looks like a race with the worker's start.
extern "C" const char* __tsan_default_suppressions() {
  return "race:synchronization_internal::GraphCycles::\n"
         "race:Halide::Runtime::Internal::Synchronization::\n";
}
