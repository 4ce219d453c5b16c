/*
 * Decides whether a barcode's raw text is an e-mail and fills the record if so. Parse splits off
 * an upper-cased prefix and tries the matching form; if there is none, or that form declines, the
 * whole text must pass as a plain address. Each successful path ends in Accept, the only place
 * that writes to the barcode.
 */
#include "pelindor/mobile/value_parsers/email_parser.h"

#include <map>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

void Accept(const std::string& address, const std::string& subject,
            const std::string& body, Barcode* barcode) {
  barcode->value_format = kEmailValue;
  barcode->display_value = address;
  barcode->email.address = address;
  if (!subject.empty()) barcode->email.subject = subject;
  if (!body.empty()) barcode->email.body = body;
}

bool IsLocalPartByte(char c) {
  return IsAsciiAlnum(c) || c == '%' || c == '+' || c == '-' || c == '.' ||
         c == '_';
}

bool IsDomainByte(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.'; }

bool IsPlainAddress(absl::string_view text) {
  if (text.empty()) return false;
  size_t at = absl::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@') {
      if (i == 0) return false;
      at = i;
      // The first '@' ends the local part; a second one fails IsDomainByte below.
      break;
    }
    if (!IsLocalPartByte(text[i])) return false;
  }
  if (at == absl::string_view::npos) return false;
  size_t last_dot = absl::string_view::npos;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (!IsDomainByte(text[i])) return false;
    if (text[i] == '.') last_dot = i;
  }
  if (last_dot == absl::string_view::npos) return false;
  size_t top_level = text.size() - last_dot - 1;
  return top_level >= 2 && top_level <= 4;
}

bool ParseSmtp(const std::string& payload, Barcode* barcode) {
  std::vector<std::string> pieces = VISTRELx_strings::Split(payload, ':');
  if (pieces.empty() || pieces[0].empty()) return false;
  // Pieces after the third are dropped: "x:Hi:Body:more" gives the body "Body".
  Accept(pieces[0], pieces.size() > 1 ? pieces[1] : std::string(),
         pieces.size() > 2 ? pieces[2] : std::string(), barcode);
  return true;
}

bool ParseMailto(const std::string& payload, Barcode* barcode) {
  size_t question = payload.find('?');
  if (question == 0) return false;
  // With no '?', question is npos and substr takes the whole payload. The address is kept as
  // written, with its escapes undecoded.
  std::string address = payload.substr(0, question);
  std::map<std::string, std::string> query;
  if (question != std::string::npos) {
    for (const std::string& piece :
         VISTRELx_strings::Split(payload.substr(question + 1), '&')) {
      size_t equals = piece.find('=');
      if (equals == std::string::npos || equals < 1) continue;
      // Decoding comes after the split, so an escaped "%26" stays in its value instead of starting
      // a new pair. Keys ignore case, and a repeated key keeps its last value.
      query[absl::AsciiStrToUpper(piece.substr(0, equals))] =
          UnescapeUrlString(absl::string_view(piece).substr(equals + 1));
    }
  }
  // A missing key yields an empty string, which Accept leaves out.
  Accept(address, query["SUBJECT"], query["BODY"], barcode);
  return true;
}

bool ParseMatmsg(const std::string& payload, Barcode* barcode) {
  std::string to = ParserUtils::ExtractDoCoMoField(payload, "TO");
  if (to.empty()) return false;
  Accept(to, ParserUtils::ExtractDoCoMoField(payload, "SUB"),
         ParserUtils::ExtractDoCoMoField(payload, "BODY"), barcode);
  return true;
}

}  // namespace

bool EmailParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  std::string prefix;
  std::string payload;
  ParserUtils::GetPrefix(barcode->raw_value, &prefix, &payload);
  if (!prefix.empty() && !payload.empty()) {
    if (prefix == "SMTP" && ParseSmtp(payload, barcode)) return true;
    if (prefix == "MAILTO" && ParseMailto(payload, barcode)) return true;
    if (prefix == "MATMSG" && ParseMatmsg(payload, barcode)) return true;
  }
  // A declined prefixed form cannot pass here, because its ':' is in neither byte set.
  if (!IsPlainAddress(barcode->raw_value)) return false;
  Accept(barcode->raw_value, "", "", barcode);
  return true;
}

}  // namespace pelindor
