// JSON string literals. For bytes that must come back exactly (file names):
// valid UTF-8 passes through, each byte of an invalid sequence becomes a lone
// surrogate \udcXX (the "surrogateescape" convention). For text: the literal
// is always valid Unicode, an invalid byte showing as U+FFFD.
#ifndef CLI_JSON_TEXT_H_
#define CLI_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace scan_tool {

std::string JsonString(std::string_view bytes);
std::string JsonText(std::string_view text);

}  // namespace scan_tool

#endif  // CLI_JSON_TEXT_H_
