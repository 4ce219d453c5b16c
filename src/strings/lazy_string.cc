/*
 * Keeps a string behind a pointer that stays null until text is set, so copying or comparing an
 * unset value allocates nothing.
 */
#include "strings/lazy_string.h"

namespace VISTRELx_strings {

void LazyString::CopyFrom(const LazyString& other) {
  if (&other == this) return;
  if (!other.value_) {
    clear();
  } else {
    set(*other.value_);
  }
}

void LazyString::set(absl::string_view text) {
  if (!value_) value_ = std::make_unique<std::string>();
  value_->assign(text.data(), text.size());
}

bool LazyString::Equals(const LazyString& other) const {
  // Unset and set-to-empty values compare equal, although allocated() tells them apart.
  if (!value_ && !other.value_) return true;
  if (!value_) return other.value_->empty();
  if (!other.value_) return value_->empty();
  return *value_ == *other.value_;
}

const std::string& LazyString::EmptyString() {
  static const std::string* const empty = new std::string;
  return *empty;
}

}  // namespace VISTRELx_strings
