// scan [--formats LIST] [--json] IMAGE...
//
// Reads PNG, JPEG and WebP images, scans each through the public scanner and
// prints every barcode found: its format, value type, display value, raw
// value and four corners. With --json it prints one object a line per
// barcode and {"file": F, "done": true, "ms": M} after each image, where M is
// the scan time without image decoding.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/scan_files.h"

namespace scan_tool {
namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: scan [--formats LIST] [--json] IMAGE...\n"
               "  --formats LIST  comma-separated formats to look for (default: all),\n"
               "                  e.g. qr_code,ean_13,code_128\n"
               "  --json          one JSON object a line per barcode, then\n"
               "                  {\"file\": F, \"done\": true, \"ms\": M} per image\n");
}

}  // namespace
}  // namespace scan_tool

int main(int argc, char** argv) {
  int64_t formats = 0;
  bool json = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--formats" || arg.starts_with("--formats=")) {
      std::string_view list;
      if (arg == "--formats") {
        if (i + 1 >= argc) {
          scan_tool::PrintUsage();
          return 2;
        }
        list = argv[++i];
      } else {
        list = arg.substr(std::string_view("--formats=").size());
      }
      const std::optional<int64_t> mask = scan_tool::ParseFormats(list);
      if (!mask) return 2;
      formats = *mask;
    } else if (arg == "--help" || arg == "-h") {
      scan_tool::PrintUsage();
      return 0;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "scan: unknown option %s\n", argv[i]);
      scan_tool::PrintUsage();
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    scan_tool::PrintUsage();
    return 2;
  }
  // The synchronous scan refuses the application's main thread.
  bool all_ok = false;
  std::thread worker([&] { all_ok = scan_tool::ScanFiles(files, formats, json); });
  worker.join();
  return all_ok ? 0 : 1;
}
