// Races ThreadSanitizer cannot judge, for the test programs of a
// -DSANITIZE=thread build (cmake/Testing.cmake links this file into each).
//
// Debian's Abseil is not built with the sanitizer. The deadlock detector of
// absl::Mutex keeps a graph of lock orders (GraphCycles) that every thread
// updates under a spin lock inside that uninstrumented code, so the sanitizer
// sees two threads write the graph with no lock between them.
extern "C" const char* __tsan_default_suppressions() {
  return "race:synchronization_internal::GraphCycles::\n";
}
