/*
 * Classifies, compares, hashes and title-cases text with ASCII rules, independent of locale. The
 * hash and equality functors are meant to be used as a pair: strings that differ only in ASCII
 * case must compare equal and hash alike. The title-casing overload that returns a string works on
 * a copy through the in-place one.
 */
#include "strings/ascii_case.h"

#include <algorithm>

#include "absl/hash/hash.h"
#include "absl/strings/ascii.h"
#include "strings/memutil.h"

namespace VISTRELx_strings {
namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }

}  // namespace

std::ostream& operator<<(std::ostream& os, AsciiCapitalizationType type) {
  switch (type) {
    case kLower: return os << "kLower";
    case kUpper: return os << "kUpper";
    case kFirst: return os << "kFirst";
    case kMixed: return os << "kMixed";
    case kNoAlpha: return os << "kNoAlpha";
  }
  return os << "INVALID";
}

AsciiCapitalizationType GetAsciiCapitalization(absl::string_view text) {
  size_t i = 0;
  while (i < text.size() && !IsLetter(text[i])) ++i;
  if (i == text.size()) return kNoAlpha;
  // The first two letters fix the pattern the rest must follow. In "Hello" the second letter is
  // lower case, so a later capital means kMixed.
  const char first = text[i++];
  while (i < text.size() && !IsLetter(text[i])) ++i;
  // A lone letter such as "A" counts as kUpper, not kFirst.
  if (i == text.size()) return IsUpper(first) ? kUpper : kLower;
  const char second = text[i];
  if (IsLower(first) && IsUpper(second)) return kMixed;
  const bool second_upper = IsUpper(second);
  for (; i < text.size(); ++i) {
    if (second_upper ? IsLower(text[i]) : IsUpper(text[i])) return kMixed;
  }
  if (IsUpper(first)) return second_upper ? kUpper : kFirst;
  return kLower;
}

int AsciiCaseInsensitiveCompare(absl::string_view a, absl::string_view b) {
  // The shared prefix decides first; length breaks the tie, so "ab" sorts before "ABC".
  const int cmp = memcasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (cmp != 0) return cmp;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t AsciiCaseInsensitiveHash::operator()(absl::string_view text) const {
  return absl::Hash<std::string>()(absl::AsciiStrToLower(text));
}

bool AsciiCaseInsensitiveEq::operator()(absl::string_view a, absl::string_view b) const {
  // The length test comes first, so the comparison never reads past the shorter string.
  return a.size() == b.size() && memcasecmp(a.data(), b.data(), a.size()) == 0;
}

void MakeAsciiTitlecase(std::string* s, absl::string_view delimiters) {
  for (size_t i = 0; i < s->size(); ++i) {
    // With "-" as delimiter, "ab-cd" becomes "Ab-Cd".
    if (i == 0 || delimiters.find((*s)[i - 1]) != absl::string_view::npos) {
      (*s)[i] = static_cast<char>(absl::ascii_toupper(static_cast<unsigned char>((*s)[i])));
    }
  }
}

std::string MakeAsciiTitlecase(absl::string_view s, absl::string_view delimiters) {
  std::string out(s);
  MakeAsciiTitlecase(&out, delimiters);
  return out;
}

}  // namespace VISTRELx_strings
