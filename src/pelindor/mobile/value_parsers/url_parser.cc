/*
 * Tries the address forms in a fixed order and fills the barcode from the first that fits: a
 * prefixed field, a market link, a bookmark on a later line, a whole-text address, and last an
 * address after a title. Accepted addresses, apart from market links, are first repaired by
 * CorrectUrl. A form that fails leaves the barcode unchanged, so the next one can be tried on it.
 */
#include "pelindor/mobile/value_parsers/url_parser.h"

#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_replace.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

// Repairs the common scheme mistakes of "http" addresses; other schemes are
// only trimmed. Letters keep their case.
std::string CorrectUrl(absl::string_view text) {
  std::string url(absl::StripAsciiWhitespace(text));
  while (true) {
    const std::string lower = absl::AsciiStrToLower(url);
    if (lower.size() >= 11 && absl::StartsWith(lower, "http://http")) {
      url.erase(0, 7);
    } else if (lower.size() >= 6 && absl::StartsWith(lower, "http//")) {
      url.insert(4, ":");
    } else if (lower.size() >= 7 && absl::StartsWith(lower, "http:/") &&
               lower[6] != '/') {
      url.insert(6, "/");
    } else if (lower.size() >= 6 && absl::StartsWith(lower, "http:") &&
               lower[5] != '/') {
      url.insert(5, "//");
    } else {
      return url;
    }
  }
}

bool IsValidUrl(absl::string_view text) {
  const std::string url = absl::AsciiStrToLower(CorrectUrl(text));
  // CorrectUrl has trimmed the ends, so this rejects only inner line feeds.
  if (url.find('\n') != std::string::npos) return false;
  return (absl::StartsWith(url, "http://") && url.size() > 7) ||
         (absl::StartsWith(url, "https://") && url.size() > 8) ||
         (absl::StartsWith(url, "www.") && url.size() >= 6);
}

// Leaves the title alone; callers that have one set it afterwards.
void AcceptUrl(const std::string& url, Barcode* barcode) {
  barcode->value_format = kUrlValue;
  barcode->display_value = url;
  barcode->url_bookmark.url = url;
}

bool ParseDoCoMoBookmark(const std::string& payload, Barcode* barcode) {
  std::string url = CorrectUrl(ParserUtils::ExtractDoCoMoField(payload, "URL"));
  // Returns before anything is written, so after a bookmark without a URL the caller can go on
  // with the same barcode.
  if (url.empty()) return false;
  AcceptUrl(url, barcode);
  barcode->url_bookmark.title = ParserUtils::ExtractDoCoMoField(payload, "TITLE");
  return true;
}

// A MEBKM line after the first line of a multi-line text.
bool ParseBookmarkLine(const std::string& raw_value, Barcode* barcode) {
  std::vector<std::string> lines =
      VISTRELx_strings::Split(absl::StrReplaceAll(raw_value, {{"\r", ""}}), '\n');
  // The first line is skipped because Parse has already tried a prefix at the start of the text.
  for (size_t i = 1; i < lines.size(); ++i) {
    // Fresh for each line: GetPrefix leaves both untouched when a line does not split, and an
    // earlier prefix must not linger.
    std::string prefix;
    std::string payload;
    ParserUtils::GetPrefix(lines[i], &prefix, &payload);
    if (prefix != "MEBKM") continue;
    Barcode scratch;
    if (ParseDoCoMoBookmark(payload, &scratch) &&
        scratch.value_format == kUrlValue) {
      barcode->value_format = kUrlValue;
      barcode->display_value = scratch.display_value;
      barcode->url_bookmark.title = scratch.url_bookmark.title;
      barcode->url_bookmark.url = scratch.url_bookmark.url;
      return true;
    }
  }
  return false;
}

// "Title http://host": a URL after the last white space, with a one-line
// title before it.
bool ParseTitledUrl(const std::string& raw_value, Barcode* barcode) {
  size_t last_space = std::string::npos;
  // The index is tested before it is decremented, so byte 0 is still visited and an empty text
  // ends at once without wrapping round.
  for (size_t i = raw_value.size(); i-- > 0;) {
    if (IsAsciiSpace(raw_value[i])) {
      last_space = i;
      break;
    }
  }
  if (last_space == std::string::npos) return false;
  std::string tail = raw_value.substr(last_space + 1);
  std::string head = raw_value.substr(0, last_space + 1);
  if (!IsValidUrl(tail) || head.find('\n') != std::string::npos) return false;
  AcceptUrl(CorrectUrl(tail), barcode);
  barcode->url_bookmark.title = head;
  return true;
}

}  // namespace

bool UrlParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  const std::string& raw_value = barcode->raw_value;
  std::string prefix;
  std::string payload;
  ParserUtils::GetPrefix(raw_value, &prefix, &payload);
  if (!prefix.empty() && !payload.empty()) {
    if (prefix == "MEBKM" && ParseDoCoMoBookmark(payload, barcode)) return true;
    if (prefix == "URL" || prefix == "URI") {
      // The prefix alone decides; IsValidUrl is not asked, so "URL:host" yields "host".
      AcceptUrl(CorrectUrl(payload), barcode);
      return true;
    }
  }
  if (raw_value.size() >= 9 &&
      absl::StartsWith(absl::AsciiStrToLower(raw_value), "market://")) {
    AcceptUrl(raw_value, barcode);
    return true;
  }
  if (ParseBookmarkLine(raw_value, barcode)) return true;
  if (IsValidUrl(raw_value)) {
    AcceptUrl(CorrectUrl(raw_value), barcode);
    return true;
  }
  return ParseTitledUrl(raw_value, barcode);
}

}  // namespace pelindor
