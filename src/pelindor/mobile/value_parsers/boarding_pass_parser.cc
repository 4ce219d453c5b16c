#include "pelindor/mobile/value_parsers/boarding_pass_parser.h"

#include <string>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

// A read cursor over fixed-width fields. Once a read fails, every later
// read fails too.
class StringStream {
 public:
  explicit StringStream(absl::string_view data) : data_(data) {}

  // -1 when the bytes are missing or not a number in `base`.
  int GetInt(size_t width, int base) {
    if (!Take(width)) return -1;
    int32_t value = 0;
    if (!SafeStrto32(data_.substr(position_ - width, width), base, &value)) {
      failed_ = true;
      return -1;
    }
    return value;
  }

  // The next `width` bytes without trailing white space; empty on failure.
  std::string GetStripped(size_t width) {
    if (!Take(width)) return std::string();
    return std::string(absl::StripTrailingAsciiWhitespace(
        data_.substr(position_ - width, width)));
  }

  // Moves on without a check; the next read fails past the end.
  void Skip(size_t count) { position_ += count; }

  void Fail() { failed_ = true; }

  size_t remaining() const {
    return position_ < data_.size() ? data_.size() - position_ : 0;
  }
  bool failed() const { return failed_; }

 private:
  bool Take(size_t width) {
    if (failed_) return false;
    if (remaining() < width) {
      failed_ = true;
      return false;
    }
    position_ += width;
    return true;
  }

  absl::string_view data_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Field widths of the mandatory items.
constexpr size_t kPassengerNameWidth = 20;
constexpr size_t kCheckInAndStatusWidth = 6;
// The selectee indicator follows the airline code and the document number.
constexpr size_t kSelecteeOffset = 13;

FlightSegment ReadSegment(StringStream* stream) {
  FlightSegment segment;
  segment.booking_reference = stream->GetStripped(7);
  segment.from_airport = stream->GetStripped(3);
  segment.to_airport = stream->GetStripped(3);
  segment.carrier = stream->GetStripped(3);
  segment.flight_number = stream->GetStripped(5);
  segment.julian_date = stream->GetStripped(3);
  segment.compartment_code = stream->GetStripped(1);
  segment.seat_number = stream->GetStripped(4);
  stream->Skip(kCheckInAndStatusWidth);
  return segment;
}

// Reads the repeated items of a conditional section; false when they are
// inconsistent.
bool ReadRepeatedItems(StringStream* section, FlightSegment* segment) {
  int repeated = section->GetInt(2, 16);
  if (repeated < 0) return false;
  if (repeated == 0) return true;
  if (section->failed() || section->remaining() < static_cast<size_t>(repeated)) {
    return false;
  }
  if (static_cast<size_t>(repeated) > kSelecteeOffset) {
    section->Skip(kSelecteeOffset);
    segment->selectee_indicator = section->GetStripped(1);
  }
  return true;
}

bool Accept(Barcode* barcode) {
  barcode->value_format = kBoardingPassValue;
  barcode->display_value = barcode->boarding_pass.passenger_name;
  return true;
}

}  // namespace

bool BoardingPassParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  const std::string& text = barcode->raw_value;
  if (text.empty() || text[0] != 'M') return false;
  StringStream stream(text);
  stream.Skip(1);
  const int legs = stream.GetInt(1, 10);
  if (legs < 1 || legs > 4) return false;
  BoardingPass& pass = barcode->boarding_pass;
  pass.passenger_name = stream.GetStripped(kPassengerNameWidth);
  stream.Skip(1);  // electronic-ticket indicator

  for (int leg = 0; leg < legs; ++leg) {
    FlightSegment segment = ReadSegment(&stream);
    const int size = stream.GetInt(2, 16);
    if (size < 0) return false;
    if (size == 0 && stream.failed()) return false;
    if (size > 0) {
      absl::string_view section;
      bool section_read = false;
      if (!stream.failed() && stream.remaining() >= static_cast<size_t>(size)) {
        section = absl::string_view(text).substr(text.size() - stream.remaining(),
                                                 size);
        stream.Skip(size);
        section_read = true;
      } else {
        stream.Fail();
      }
      StringStream section_stream(section);
      if (leg == 0 && (section.empty() || section[0] != '>')) {
        // A first-leg section without a version mark holds no items.
        pass.flight_segment.push_back(segment);
        if (legs == 1) return section_read && Accept(barcode);
        continue;
      }
      if (leg == 0) {
        section_stream.Skip(2);  // '>' and the version digit
        const int unique = section_stream.GetInt(2, 16);
        if (unique < 0) return false;
        section_stream.Skip(static_cast<size_t>(unique));
        if (section_stream.failed()) return false;
      }
      if (!ReadRepeatedItems(&section_stream, &segment)) return false;
      if (!section_read) return false;
    }
    pass.flight_segment.push_back(segment);
    if (leg + 1 == legs) return Accept(barcode);
  }
  return false;
}

}  // namespace pelindor
