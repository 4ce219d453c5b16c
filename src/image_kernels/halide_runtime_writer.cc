// Build tool: writes the Halide runtime (buffer helpers, processor-feature
// query, thread pool, error reporters) as a static archive. Debian ships the
// runtime only inside the pipeline compiler, so the kernels' runtime is
// emitted from it once at build time.
#include <cstdio>
#include <map>
#include <string>

#include "Halide.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.a>\n", argv[0]);
    return 2;
  }
  // The runtime itself needs no processor feature beyond x86-64; the kernels
  // ask it which features the machine has.
  const Halide::Target target("x86-64-linux");
  const std::map<Halide::OutputFileType, std::string> outputs = {
      {Halide::OutputFileType::static_library, argv[1]}};
  Halide::compile_standalone_runtime(outputs, target);
  return 0;
}
