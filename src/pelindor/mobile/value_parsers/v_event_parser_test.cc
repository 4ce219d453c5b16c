/*
 * Feeds event texts straight to VEventParser::Parse, without the dispatcher, and checks what it
 * stores in the Barcode. A table drives the date forms through DTSTART; the later tests cover
 * whole events, an invite with a time zone block, and the opening line. Date parts that were not
 * read are expected as -1. Properties are expected to be read flat, so a later one replaces an
 * earlier one of the same name whatever block it stands in.
 */
#include "pelindor/mobile/value_parsers/v_event_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

struct DateCase {
  std::string line;
  std::vector<int> expected;  // year, month, day, hours, minutes, seconds
  // Expected only where an upper-case Z follows a full time; a TZID parameter leaves it false.
  bool is_utc;
  // Empty for a date that was not read to its end, even if some parts were kept: 2024AB02 leaves
  // year 2024 but no raw value.
  std::string raw_value;
};

// Digits are not checked against the calendar, so month 13 and minute 60 come through, while a
// time without seconds loses even its date.
TEST(VEventParserTest, StartDates) {
  const std::vector<DateCase> cases = {
      {"DTSTART:20240102T030405Z", {2024, 1, 2, 3, 4, 5}, true,
       "20240102T030405Z"},
      {"DTSTART;TZID=Europe/Paris:20240102T030405", {2024, 1, 2, 3, 4, 5},
       false, "20240102T030405"},
      {"DTSTART;VALUE=DATE:20240102", {2024, 1, 2, -1, -1, -1}, false,
       "20240102"},
      {"DTSTART:20240102T0304", {-1, -1, -1, -1, -1, -1}, false, ""},
      {"DTSTART:20240102T030405z", {-1, -1, -1, -1, -1, -1}, false, ""},
      {"DTSTART:2024AB02", {2024, -1, -1, -1, -1, -1}, false, ""},
      {"DTSTART:20241302X030405", {2024, 13, 2, -1, -1, -1}, false, ""},
      {"DTSTART:+0240102", {-1, -1, -1, -1, -1, -1}, false, ""},
      {"DTSTART:2024\xD9\xA1\xD9\xA2", {2024, -1, -1, -1, -1, -1}, false,
       ""},
      {"DTSTART:99991399T996099Z", {9999, 13, 99, 99, 60, 99}, true,
       "99991399T996099Z"},
  };
  for (const DateCase& test : cases) {
    SCOPED_TRACE(test.line);
    Barcode barcode;
    barcode.raw_value = "BEGIN:VEVENT\n" + test.line + "\nEND:VEVENT";
    // An unreadable date does not make the parser refuse the event.
    ASSERT_TRUE(VEventParser::Parse(&barcode));
    const CalendarDateTime& start = barcode.calendar_event.start;
    EXPECT_EQ((std::vector<int>{start.year, start.month, start.day, start.hours,
                                start.minutes, start.seconds}),
              test.expected);
    EXPECT_EQ(start.is_utc, test.is_utc);
    EXPECT_EQ(start.raw_value, test.raw_value);
  }
}

TEST(VEventParserTest, Event) {
  Barcode barcode;
  barcode.raw_value =
      "BEGIN:VEVENT\nSUMMARY:Party\nDTSTART:20240102T030405Z\n"
      "DTEND:20240102\nEND:VEVENT";
  ASSERT_TRUE(VEventParser::Parse(&barcode));
  EXPECT_EQ(barcode.value_format, kCalendarEventValue);
  EXPECT_EQ(barcode.display_value, "Party");
  const CalendarEvent& event = barcode.calendar_event;
  EXPECT_EQ(event.start.year, 2024);
  EXPECT_TRUE(event.start.is_utc);
  EXPECT_EQ(event.end.day, 2);
  // Each date is read on its own: DTEND has no time, so its hours stay -1 although the start has
  // them.
  EXPECT_EQ(event.end.hours, -1);
  EXPECT_FALSE(event.end.is_utc);
}

TEST(VEventParserTest, CalendarInviteWithTimeZone) {
  Barcode barcode;
  barcode.raw_value =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Cal//EN\r\n"
      "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:STANDARD\r\n"
      "DTSTART:19701101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
      "END:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\n"
      "UID:1234@example.com\r\nSUMMARY:Quarterly review\r\n"
      "DESCRIPTION:Agenda: budget\\, hiring\r\n  and plans\r\n"
      "LOCATION:Room 4\r\nORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
      "STATUS:CONFIRMED\r\n"
      "DTSTART;TZID=America/New_York:20240315T140000\r\n"
      "DTEND;TZID=America/New_York:20240315T153000\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  ASSERT_TRUE(VEventParser::Parse(&barcode));
  const CalendarEvent& event = barcode.calendar_event;
  EXPECT_EQ(barcode.display_value, "Quarterly review");
  // Unfolding drops the line break and one space, and the second space remains between the words.
  // The backslash before the comma is kept.
  EXPECT_EQ(event.description, "Agenda: budget\\, hiring and plans");
  EXPECT_EQ(event.location, "Room 4");
  // The CN parameter is cut off at the first colon, so the value keeps its own "mailto:".
  EXPECT_EQ(event.organizer, "mailto:ann@example.com");
  EXPECT_EQ(event.status, "CONFIRMED");
  // The last DTSTART of the text wins: the event's, not the time zone's.
  EXPECT_EQ(event.start.year, 2024);
  // The hour is the one written in the text, not converted from New York time.
  EXPECT_EQ(event.start.hours, 14);
  EXPECT_FALSE(event.start.is_utc);
  EXPECT_EQ(event.end.minutes, 30);
}

TEST(VEventParserTest, OpeningAndFlatProperties) {
  Barcode barcode;
  barcode.raw_value = "begin:vevent\nSUMMARY:x";
  EXPECT_FALSE(VEventParser::Parse(&barcode));
  EXPECT_EQ(barcode.value_format, kTextValue);

  barcode.raw_value = "\n BEGIN:VEVENT\nLOCATION:here";
  ASSERT_TRUE(VEventParser::Parse(&barcode));
  // An event without a summary is still accepted and has nothing to display.
  EXPECT_EQ(barcode.display_value, "");

  barcode = Barcode();
  barcode.raw_value =
      "BEGIN:VEVENT\nSUMMARY:One\nLOCATION:A\nEND:VEVENT\n"
      "BEGIN:VEVENT\nSUMMARY:Two\nEND:VEVENT";
  ASSERT_TRUE(VEventParser::Parse(&barcode));
  EXPECT_EQ(barcode.calendar_event.summary, "Two");
  // The second event has no location, so the first one's stays beside the second one's summary.
  EXPECT_EQ(barcode.calendar_event.location, "A");
}

}  // namespace
}  // namespace pelindor
