#include "util/utf8/internal/offsetmap.h"

#include <string>

#include "gtest/gtest.h"

namespace {

std::string Stored(const std::string& records, char count) {
  return std::string("OffEdits1") + count + records;
}

TEST(OffsetMapTest, StoredFormOfEachRecord) {
  struct Case {
    int old_length;  // -1 for an unchanged span of `new_length`
    int new_length;
    std::string records;
  };
  const Case cases[] = {
      {-1, 190, "\xBE"},
      {-1, 191, "\xBF\xBF\x01"},
      {2, 3, "\xD3"},
      {7, 1, std::string("\xF9\x07")},
      {1, 9, "\xCF\x09"},
      {8, 8, "\xFF\x08\x08"},
      {0, 2, "\xC2"},
      {3, 0, "\xD8"},
      {300, 0, "\xF8\xAC\x02"},
  };
  for (const auto& c : cases) {
    OffsetMap map;
    if (c.old_length < 0) {
      map.AddUnchanged(c.new_length);
    } else {
      map.AddReplace(c.old_length, c.new_length);
    }
    const std::string stored = map.Serialize();
    EXPECT_EQ(stored, Stored(c.records, 1))
        << c.old_length << " " << c.new_length;
    OffsetMap back(stored);
    EXPECT_EQ(back.Serialize(), stored);
  }
  OffsetMap empty;
  EXPECT_EQ(empty.Serialize(), std::string("OffEdits1\0", 10));
  EXPECT_EQ(empty.DebugString(), "{Offsetmap icu::Edits:}");
}

TEST(OffsetMapTest, RoundTripThroughTheStoredForm) {
  OffsetMap map;
  map.AddUnchanged(5);
  map.AddReplace(2, 3);
  map.AddUnchanged(1000);
  map.AddReplace(0, 4);
  map.AddReplace(6, 0);
  map.AddReplace(70000, 12);
  map.AddUnchanged(1);
  EXPECT_EQ(map.DebugString(),
            "{Offsetmap icu::Edits: =5 2->3 =1000 +4 -6 70000->12 =1}");
  const std::string stored = map.Serialize();
  OffsetMap back(stored);
  EXPECT_EQ(back.Serialize(), stored);
  EXPECT_EQ(back.DebugString(), map.DebugString());
  for (int i = 0; i < 1020; i += 7) {
    EXPECT_EQ(back.MapBack(i), map.MapBack(i));
    EXPECT_EQ(back.MapForward(i), map.MapForward(i));
  }
}

TEST(OffsetMapTest, MapsPositionsBothWays) {
  // "a" unchanged, "BB" -> "ccc", "dd" unchanged.
  OffsetMap map;
  map.AddUnchanged(1);
  map.AddReplace(2, 3);
  map.AddUnchanged(2);
  EXPECT_EQ(map.MapBack(0), 0);
  EXPECT_EQ(map.MapBack(1), 1);
  EXPECT_EQ(map.MapBack(4), 3);
  EXPECT_EQ(map.MapBack(6), 5);
  EXPECT_EQ(map.MapForward(3), 4);
  EXPECT_EQ(map.MapForward(5), 6);
  // Mapping after a change sees the new span.
  map.AddReplace(0, 2);
  EXPECT_EQ(map.MapForward(5), 8);
}

TEST(OffsetMapTest, AlignedMappingFindsCharacterStarts) {
  const std::string source = "x\u20ACy";  // x, a 3-byte euro sign, y
  const std::string result = "X\u20ACY";
  OffsetMap map;
  map.AddUnchanged(5);
  for (int i : {2, 3}) {
    EXPECT_EQ(map.MapBackAligned(i, source, result), 1);
    EXPECT_EQ(map.MapForwardAligned(i, source, result), 1);
  }
  EXPECT_EQ(map.MapBackAligned(4, source, result), 4);
  EXPECT_EQ(map.MapBackAligned(0, source, result), 0);
  EXPECT_EQ(map.MapBackAligned(1, "\x80\x80", "\x80\x80"), 0);
}

TEST(OffsetMapTest, ComposeChecksTheLengthsBetweenSteps) {
  OffsetMap f;  // 3 bytes -> 4
  f.AddUnchanged(1);
  f.AddReplace(2, 3);
  OffsetMap g;  // 4 bytes -> 2
  g.AddReplace(2, 0);
  g.AddUnchanged(2);
  OffsetMap h;
  ASSERT_TRUE(OffsetMap::ComposeOffsetMap(&g, &f, &h));
  EXPECT_EQ(h.MapForward(3), 2);
  EXPECT_EQ(h.MapBack(2), 3);
  OffsetMap wrong;
  wrong.AddUnchanged(7);
  EXPECT_FALSE(OffsetMap::ComposeOffsetMap(&wrong, &f, &h));

  OffsetMap all;
  all.AppendAll(f);
  all.AppendAll(g);
  EXPECT_EQ(all.DebugString(), "{Offsetmap icu::Edits: =1 2->3 -2 =2}");
}

TEST(OffsetMapTest, MalformedStoredFormsFail) {
  OffsetMap good;
  good.AddUnchanged(3);
  good.AddReplace(8, 9);
  const std::string stored = good.Serialize();
  OffsetMap map;
  ASSERT_TRUE(map.Parse(stored));
  // Every cut of a valid form fails and leaves the map empty.
  for (size_t cut = 0; cut < stored.size(); ++cut) {
    EXPECT_FALSE(map.Parse(stored.substr(0, cut))) << cut;
    EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits:}");
  }
  const std::string forged[] = {
      Stored("", 2),                                  // count past the end
      Stored("\x05", 1) + "extra",                    // bytes after the last
      Stored("\xBF\xFF\xFF\xFF\xFF\x7F", 1),          // varint over 32 bits
      Stored("\xBF\x80\x80\x80\x80\x80\x01", 1),      // overlong varint
      Stored("\xBF\xFF\xFF\xFF\xFF\x0F", 1),          // above INT32_MAX
      Stored("\xFF\x80", 1),                          // varint cut short
      Stored("\xBF\xFF\xFF\xFF\xFF\x07\xBF\xFF\xFF\xFF\xFF\x07", 2),  // total overflows
      std::string("OffEdits1\xFF\xFF\xFF\xFF\x0F", 14),  // huge count
      "OffEdits2\x00",
  };
  for (const auto& text : forged) {
    EXPECT_FALSE(map.Parse(text)) << testing::PrintToString(text);
  }
  // The constructor reads the same way: a forged form gives an empty map.
  OffsetMap constructed(Stored("\xBF", 1));
  EXPECT_EQ(constructed.DebugString(), "{Offsetmap icu::Edits:}");
}

TEST(OffsetMapTest, ConstructorRequiresTheMagic) {
  EXPECT_DEATH(OffsetMap("OffEdit"),
               "0 == serialized_offset_map.compare\\(0, 9, \"OffEdits1\", 9\\)");
}

}  // namespace
