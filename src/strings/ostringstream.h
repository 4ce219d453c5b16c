// An output stream that appends straight to a caller-owned string.
#ifndef STRINGS_OSTRINGSTREAM_H_
#define STRINGS_OSTRINGSTREAM_H_

#include <ostream>
#include <streambuf>
#include <string>

namespace VISTRELx_strings {

// Everything written is appended to the target at once; there is no buffer
// to flush. The target must outlive the stream.
class OStringStream : private std::streambuf, public std::ostream {
 public:
  explicit OStringStream(std::string* target)
      : std::ostream(static_cast<std::streambuf*>(this)), target_(target) {}
  OStringStream(const OStringStream&) = delete;
  OStringStream& operator=(const OStringStream&) = delete;

  std::string* str() { return target_; }
  const std::string* str() const { return target_; }

 private:
  using Traits = std::streambuf::traits_type;

  std::streambuf::int_type overflow(std::streambuf::int_type c) override {
    if (!Traits::eq_int_type(c, Traits::eof())) {
      target_->push_back(Traits::to_char_type(c));
    }
    return Traits::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    target_->append(data, static_cast<size_t>(size));
    return size;
  }

  std::string* target_;
};

}  // namespace VISTRELx_strings

#endif  // STRINGS_OSTRINGSTREAM_H_
