// The scan tool's work: format names, and scanning image files through the
// public scanner with one line of output per barcode.
#ifndef CLI_SCAN_FILES_H_
#define CLI_SCAN_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_tool {

// The format mask of a comma-separated list of names ("qr_code,EAN-13",
// "all"); nullopt after naming an unknown format on stderr.
std::optional<int64_t> ParseFormats(std::string_view list);

// Scans every file (formats 0: all) and prints each barcode found, as JSON
// lines with {"file": F, "done": true, "ms": M} after each image when `json`;
// answers whether all of them could be read and scanned. Not on the
// application's main thread: the synchronous scan refuses it.
bool ScanFiles(const std::vector<std::string>& files, int64_t formats, bool json);

}  // namespace scan_tool

#endif  // CLI_SCAN_FILES_H_
