// JSON string literals for arbitrary bytes: valid UTF-8 passes through, each
// byte of an invalid sequence becomes a lone surrogate \udcXX (the
// "surrogateescape" convention), so a reader can restore the exact bytes.
#ifndef CLI_JSON_TEXT_H_
#define CLI_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace scan_tool {

std::string JsonString(std::string_view bytes);

}  // namespace scan_tool

#endif  // CLI_JSON_TEXT_H_
