// The one-dimensional driver on images of symbols rendered by libzint (an
// independent encoder), binarized as the recognition pipeline does.
#include "pelindor/mobile/oned_readers/oned_reader.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;
using testing::GrayImage;

// Binarizes with the local-block binarizer and, when that reads nothing,
// with the row binarizer; decodes in the normal or the rotated view.
Candidates Decode(const GrayImage& gray, const RecognitionOptions& options, bool rotated) {
  Candidates candidates;
  for (int pass = 0; pass < 2 && candidates.candidates.empty(); ++pass) {
    BwImage image;
    const bool binarized = pass == 0 ? LocalBlockBinarizer::Binarize(gray.view(), &image)
                                     : OnedBinarizer::Binarize(gray.view(), &image);
    if (!binarized) continue;
    if (rotated) {
      image.BuildRotatedRleImage(/*all_columns=*/false);
      image.set_rotated(true);
    } else {
      image.BuildRleImage();
    }
    OnedReader::Decode(image, options, &candidates);
  }
  return candidates;
}

struct FormatCase {
  int symbology;
  std::string data;
  std::string text;
  BarcodeFormat format;
};

const FormatCase kFormats[] = {
    {BARCODE_CODE128, "Pelindor-128", "Pelindor-128", CODE_128},
    {BARCODE_CODE128, "0123456789", "0123456789", CODE_128},
    {BARCODE_CODE39, "CODE 39", "CODE 39", CODE_39},
    {BARCODE_CODE93, "CODE93", "CODE93", CODE_93},
    {BARCODE_CODABAR, "A40156B", "A40156B", CODABAR},
    {BARCODE_C25INTER, "12345678", "12345678", ITF},
    {BARCODE_EANX, "400638133393", "4006381333931", EAN_13},
    {BARCODE_EANX, "9638507", "96385074", EAN_8},
    {BARCODE_UPCA, "03600029145", "036000291452", UPC_A},
    {BARCODE_UPCE, "0123456", "01234565", UPC_E},
};

struct Condition {
  float module_size;
  int blur;
  float noise;
  bool rotated;
};

// With a minimum width of two pixels an element, every format is still
// read at two pixels a module and none at one, where evenly spaced bars
// alias into symbols; without the minimum both are read.
TEST(OnedReaderTest, MinimumPixelsPerElement) {
  for (const FormatCase& format : kFormats) {
    for (const float module_size : {1.0f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << format.data << " module " << module_size);
      testing::ZintOptions options;
      options.module_size = module_size;
      options.bar_height_modules = 20;
      absl::StatusOr<GrayImage> rendered =
          testing::RenderZint(format.symbology, format.data, options);
      ASSERT_TRUE(rendered.ok()) << rendered.status();
      RecognitionOptions any_width;
      RecognitionOptions two_pixels;
      two_pixels.oned_recognition_options.min_pixels_per_element = 2;
      const Candidates all = Decode(*rendered, any_width, false);
      ASSERT_EQ(all.candidates.size(), 1u);
      EXPECT_EQ(all.candidates[0].text, format.text);
      const Candidates wide = Decode(*rendered, two_pixels, false);
      EXPECT_EQ(wide.candidates.size(), module_size >= 2 ? 1u : 0u);
    }
  }
}

// Every format, at several module widths, sharp and blurred, clean and
// noisy, with bars across the rows and along them.
TEST(OnedReaderTest, ReadsRenderedSymbols) {
  // Module sizes in pixels, box-blur radius, noise deviation. The rotated
  // view (bars along the rows) relies on the local-block binarizer alone,
  // which tolerates less blur than the row binarizer.
  const Condition conditions[] = {
      {2, 0, 10, false},  {2, 1, 5, false},  {2.5f, 1, 10, false}, {3, 1, 10, false},
      {3.5f, 1, 5, false}, {5, 2, 5, false}, {2, 0, 10, true},     {2.5f, 0, 5, true},
      {3.5f, 0, 10, true}, {5, 1, 5, true},  {5, 1, 0, true},
  };
  for (const FormatCase& format : kFormats) {
    for (const Condition& condition : conditions) {
      testing::ZintOptions options;
      options.module_size = condition.module_size;
      options.bar_height_modules = 20;
      absl::StatusOr<GrayImage> rendered =
          testing::RenderZint(format.symbology, format.data, options);
      ASSERT_TRUE(rendered.ok()) << rendered.status();
      GrayImage gray = testing::AddNoise(testing::BoxBlur(*rendered, condition.blur),
                                         condition.noise, 17);
      if (condition.rotated) gray = testing::Rotate90(gray);
      const Candidates candidates = Decode(gray, RecognitionOptions(), condition.rotated);
      const std::string label = format.data + " module " + std::to_string(condition.module_size) +
                                " blur " + std::to_string(condition.blur) + " noise " +
                                std::to_string(condition.noise) +
                                (condition.rotated ? " rotated" : "");
      if (candidates.candidates.size() != 1u) {
        ADD_FAILURE() << label << ": " << candidates.candidates.size() << " results";
        continue;
      }
      const Candidate& found = candidates.candidates[0];
      EXPECT_EQ(found.text, format.text) << label;
      EXPECT_EQ(found.format, format.format) << label;
      EXPECT_GE(found.votes, 1) << label;
      // End points lie on the symbol's edges, along the row direction, and
      // on rows that cross the symbol.
      const float left = options.quiet_zone_modules * condition.module_size;
      const float right = rendered->width - left;
      const float top = left;
      const float bottom = rendered->height - left;
      const float slack = 2 * condition.module_size + condition.blur + 1;
      ASSERT_EQ(found.points.size(), 2u * found.votes) << label;
      for (const Point& point : found.points) {
        EXPECT_TRUE(point.x >= left - slack && point.x <= right + slack) << label << " " << point.x;
        const float row = condition.rotated ? rendered->height - 1 - point.y : point.y;
        EXPECT_TRUE(row >= top - 1 && row <= bottom + 1) << label << " " << point.y;
      }
      EXPECT_NEAR(std::min(found.points[0].x, found.points[1].x), left, slack) << label;
      EXPECT_NEAR(std::max(found.points[0].x, found.points[1].x), right, slack) << label;
    }
  }
}

TEST(OnedReaderTest, ReadsSlightlyTiltedSymbols) {
  for (const FormatCase& format : kFormats) {
    testing::ZintOptions options;
    options.module_size = 3;
    absl::StatusOr<GrayImage> rendered = testing::RenderZint(format.symbology, format.data, options);
    ASSERT_TRUE(rendered.ok());
    const GrayImage tilted = testing::Rotate(testing::BoxBlur(*rendered, 1), 7);
    const Candidates candidates = Decode(tilted, RecognitionOptions(), false);
    ASSERT_FALSE(candidates.candidates.empty()) << format.data;
    EXPECT_EQ(candidates.candidates[0].text, format.text);
  }
}

// A binary image holding the symbol on rows 1 to `rows`, 2 pixels per
// module after 20 white pixels, drawn mirrored when asked.
BwImage SymbolOnRows(int symbology, const std::string& data, int rows, bool mirrored = false,
                     int quiet_modules = 10) {
  absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(symbology, data);
  EXPECT_TRUE(modules.ok());
  const int width = (modules->columns + 2 * quiet_modules) * 2;
  BwImage image(width, 6);
  for (int y = 1; y <= rows; ++y) {
    for (int c = 0; c < modules->columns; ++c) {
      if (!modules->Get(c, 0)) continue;
      const int x = 2 * quiet_modules + 2 * c;
      image.Set(mirrored ? width - 1 - x : x, y);
      image.Set(mirrored ? width - 2 - x : x + 1, y);
    }
  }
  image.BuildRleImage();
  return image;
}

TEST(OnedReaderTest, VoteMinimums) {
  struct Case {
    int symbology;
    std::string data;
    int rows;
    int code39_minimum;
    int expected_votes;  // 0: not reported
    int quiet_modules = 10;
  };
  const Case cases[] = {
      // Quiet zones cut to a module on each side: one line is not enough.
      {BARCODE_EANX, "400638133393", 1, 2, 0, 1},
      {BARCODE_EANX, "400638133393", 2, 2, 2, 1},
      {BARCODE_UPCA, "03600029145", 1, 2, 0, 1},
      {BARCODE_UPCA, "03600029145", 1, 2, 1, 3},
      {BARCODE_CODE39, "CODE39", 1, 2, 0},  // one row, one vote
      {BARCODE_CODE39, "CODE39", 2, 2, 2},
      {BARCODE_CODE39, "CODE39", 2, 3, 0},
      {BARCODE_EANX, "9638507", 2, 2, 0},   // EAN-8 needs 3
      {BARCODE_EANX, "9638507", 3, 2, 3},
      {BARCODE_EANX, "400638133393", 1, 2, 1},  // EAN-13 needs 1
      {BARCODE_UPCE, "0123456", 3, 2, 3},
      {BARCODE_C25INTER, "123456", 2, 2, 0},  // ITF needs 3
      {BARCODE_CODABAR, "A40156B", 1, 2, 0},  // Codabar needs 2
      {BARCODE_CODE93, "CODE93", 2, 2, 2},
      {BARCODE_CODE128, "ab", 1, 2, 1},
  };
  for (const Case& c : cases) {
    RecognitionOptions options;
    options.oned_recognition_options.code39_min_consistent_lines = c.code39_minimum;
    Candidates candidates;
    OnedReader::Decode(SymbolOnRows(c.symbology, c.data, c.rows, false, c.quiet_modules),
                       options, &candidates);
    if (c.expected_votes == 0) {
      EXPECT_TRUE(candidates.candidates.empty())
          << c.data << " on " << c.rows << " with quiet zones of " << c.quiet_modules;
      continue;
    }
    ASSERT_EQ(candidates.candidates.size(), 1u)
        << c.data << " on " << c.rows << " with quiet zones of " << c.quiet_modules;
    EXPECT_EQ(candidates.candidates[0].votes, c.expected_votes) << c.data;
  }
}

// A binary image of `height` rows with each symbol drawn on its own rows,
// 2 pixels per module after 20 white pixels.
struct SymbolRows {
  std::string data;
  int first_row;
  int last_row;
};
BwImage SymbolsOnRows(int symbology, const std::vector<SymbolRows>& symbols, int height) {
  int widest = 0;
  std::vector<testing::ModuleMatrix> matrices;
  for (const SymbolRows& symbol : symbols) {
    absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(symbology, symbol.data);
    EXPECT_TRUE(modules.ok());
    widest = std::max(widest, modules->columns);
    matrices.push_back(*modules);
  }
  BwImage image((widest + 20) * 2, height);
  for (size_t i = 0; i < symbols.size(); ++i) {
    for (int y = symbols[i].first_row; y <= symbols[i].last_row; ++y) {
      for (int c = 0; c < matrices[i].columns; ++c) {
        if (!matrices[i].Get(c, 0)) continue;
        image.Set(20 + 2 * c, y);
        image.Set(21 + 2 * c, y);
      }
    }
  }
  image.BuildRleImage();
  return image;
}

// A row or two reading another valid EAN-13 across a symbol that many rows
// agree on is a misread; a symbol read on its own rows is kept, however few;
// of two single rows that contradict each other neither is trusted.
TEST(OnedReaderTest, RowsOutvotedByTheSymbolTheyCrossAreMisreads) {
  const std::string a = "400638133393";  // reads 4006381333931
  const std::string b = "590123412345";  // reads 5901234123457
  struct Case {
    const char* name;
    std::vector<SymbolRows> symbols;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"one row under a strong symbol", {{a, 1, 12}, {b, 14, 14}}, {"4006381333931"}},
      {"one row above a strong symbol", {{b, 1, 1}, {a, 3, 14}}, {"4006381333931"}},
      {"one row alone", {{b, 14, 14}}, {"5901234123457"}},
      {"two stacked symbols", {{a, 1, 12}, {b, 20, 31}}, {"4006381333931", "5901234123457"}},
      {"one row far below a symbol", {{a, 1, 12}, {b, 90, 90}}, {"4006381333931", "5901234123457"}},
      {"rows too many to outvote", {{a, 1, 12}, {b, 14, 18}}, {"4006381333931", "5901234123457"}},
      {"one row against another", {{a, 1, 1}, {b, 3, 3}}, {}},
  };
  for (const Case& c : cases) {
    Candidates candidates;
    OnedReader::Decode(SymbolsOnRows(BARCODE_EANX, c.symbols, 100), RecognitionOptions(),
                       &candidates);
    std::vector<std::string> texts;
    for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
    EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(c.expected)) << c.name;
  }
}

// One row of an EAN-13 symbol, 5 pixels a module after 50 white pixels, or
// rows `y` to `last_y`. A crease across the label can stretch one encoded
// digit (`creased`, 0 to 10) to 1.6 times its width and squeeze the next to
// 0.4 times: each keeps its proportions and the guards their places, but the
// row fails the digit width check. A smear can wipe the bars of one encoded
// digit (`wiped`, 0 to 11): the row still shows the symbol but reads nothing.
struct EanRow {
  std::string data;
  int y;
  int creased = -1;
  int wiped = -1;
  int last_y = -1;
};
BwImage EanRows(const std::vector<EanRow>& rows, int height) {
  constexpr int kModule = 5;
  constexpr int kQuiet = 50;
  BwImage image(2 * kQuiet + 95 * kModule, height);
  for (const EanRow& row : rows) {
    absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(BARCODE_EANX, row.data);
    EXPECT_TRUE(modules.ok());
    EXPECT_EQ(modules->columns, 95);
    int x = kQuiet;
    for (int c = 0; c < modules->columns; ++c) {
      // Encoded digits 0-5 start at module 3, digits 6-11 at module 50.
      const int digit = c >= 3 && c < 45 ? (c - 3) / 7 : c >= 50 && c < 92 ? 6 + (c - 50) / 7 : -1;
      const bool creased = row.creased >= 0 && digit >= 0;
      const int width = creased && digit == row.creased       ? kModule * 8 / 5
                        : creased && digit == row.creased + 1 ? kModule * 2 / 5
                                                              : kModule;
      for (int i = 0; i < width; ++i, ++x) {
        if (!modules->Get(c, 0) || (digit >= 0 && digit == row.wiped)) continue;
        for (int y = row.y; y <= std::max(row.y, row.last_y); ++y) image.Set(x, y);
      }
    }
  }
  image.BuildRleImage();
  return image;
}

// A single row whose widths slipped by a module at two digits reads another
// number that passes the check digit (1 and 7, 8 and 2 at digits of triple
// weight). Another row across the same guards that reads the printed number,
// though turned down for its creased digits, shows that the single row may
// be the slipped one: nothing is reported. Alone, or beside a creased row
// far enough below to be a symbol of its own, the single row still reads.
TEST(OnedReaderTest, SingleRowContradictedByAnotherRowIsDropped) {
  struct Case {
    const char* name;
    std::string printed;  // 12 digits, the check digit added by the encoder
    std::string slipped;
    std::string slipped_text;
  };
  const Case symbols[] = {
      {"EAN-13", "400118500001", "400712500001", "4007125000010"},
      {"UPC-A", "001118500002", "001712500002", "017125000020"},
  };
  for (const Case& c : symbols) {
    const struct {
      const char* name;
      std::vector<EanRow> rows;
      std::vector<std::string> expected;
    } layouts[] = {
        {"slipped row alone", {{c.slipped, 2}}, {c.slipped_text}},
        {"creased row alone", {{c.printed, 4, 7}}, {}},
        {"slipped row beside a creased one", {{c.slipped, 2}, {c.printed, 4, 7}}, {}},
        {"creased row first", {{c.printed, 2, 2}, {c.slipped, 6}}, {}},
        {"creased row far below", {{c.slipped, 2}, {c.printed, 190, 7}}, {c.slipped_text}},
    };
    for (const auto& layout : layouts) {
      Candidates candidates;
      OnedReader::Decode(EanRows(layout.rows, 200), RecognitionOptions(), &candidates);
      std::vector<std::string> texts;
      for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
      EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(layout.expected))
          << c.name << ": " << layout.name;
    }
  }
}

// The same slip on rows of a tall symbol, its printed number read on rows
// far below, the rows between showing the symbol with a smeared digit and a
// band of glare: the rows join the two reads into one symbol whose two
// numbers contradict each other, so neither is reported unless one outvotes
// the other three to one. Rows that stop showing the symbol for longer than
// a glare band would (the digits under one symbol and the space above the
// next) part two symbols, each of which keeps its read, mirrored as well.
TEST(OnedReaderTest, RowsShowingOneSymbolJoinContradictingReads) {
  const std::string printed = "001118500002";
  const std::string slipped = "001712500002";
  const std::string printed_text = "011185000020";
  const std::string slipped_text = "017125000020";
  const struct {
    const char* name;
    std::vector<EanRow> rows;
    std::vector<std::string> expected;
  } layouts[] = {
      {"smeared rows between", {{slipped, 2}, {printed, 3, -1, 4, 189}, {printed, 190}}, {}},
      {"glare band between",
       {{slipped, 2}, {printed, 3, -1, 4, 80}, {printed, 96, -1, 4, 189}, {printed, 190}},
       {}},
      {"printed row first", {{printed, 2}, {printed, 3, -1, 9, 189}, {slipped, 190}}, {}},
      {"slip on three rows, printed on seven",
       {{slipped, 2, -1, -1, 4}, {printed, 5, -1, 4, 150}, {printed, 151, -1, -1, 157}},
       {}},
      {"slip on three rows, printed on ten",
       {{slipped, 2, -1, -1, 4}, {printed, 5, -1, 4, 150}, {printed, 151, -1, -1, 160}},
       {printed_text}},
      {"a symbol's height apart",
       {{slipped, 2}, {printed, 3, -1, 4, 80}, {printed, 111, -1, 4, 189}, {printed, 190}},
       {slipped_text, printed_text}},
  };
  for (const auto& layout : layouts) {
    for (const bool mirrored : {false, true}) {
      BwImage drawn = EanRows(layout.rows, 200);
      BwImage image(drawn.width(), drawn.height());
      for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
          if (drawn.Get(x, y)) image.Set(mirrored ? drawn.width() - 1 - x : x, y);
        }
      }
      image.BuildRleImage();
      Candidates candidates;
      OnedReader::Decode(image, RecognitionOptions(), &candidates);
      std::vector<std::string> texts;
      for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
      EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(layout.expected))
          << layout.name << (mirrored ? " mirrored" : "");
    }
  }
}

// Seen steeply, the lines of a UPC-E or EAN-8 near its slanted bar ends
// read another number on several lines: two digits slipped by a module
// each way (1 and 7, 8 and 2), the parities or check digit still passing.
// Beside the lines of the printed number, neither read outvotes the other
// three to one, and the rows show one symbol from one to the other: neither
// is reported. Outvoted, the slipped read goes; a symbol's height apart,
// the two are symbols of their own.
TEST(OnedReaderTest, ContradictingReadsOfOneShortSymbolAreDropped) {
  const struct {
    const char* name;
    int symbology;
    std::string printed;
    std::string slipped;
    std::string printed_text;
    std::string slipped_text;
  } formats[] = {
      {"UPC-E", BARCODE_UPCE, "0118500", "0172500", "01185007", "01725007"},
      {"EAN-8", BARCODE_EANX, "1185002", "7125002", "11850021", "71250021"},
  };
  for (const auto& f : formats) {
    const struct {
      const char* name;
      std::vector<SymbolRows> symbols;
      std::vector<std::string> expected;
    } layouts[] = {
        {"slipped on three rows, printed on seven", {{f.printed, 1, 7}, {f.slipped, 8, 10}}, {}},
        {"slipped above", {{f.slipped, 1, 3}, {f.printed, 4, 10}}, {}},
        {"printed on ten rows", {{f.printed, 1, 10}, {f.slipped, 11, 13}}, {f.printed_text}},
        {"a symbol's height apart", {{f.printed, 1, 7}, {f.slipped, 60, 62}},
         {f.printed_text, f.slipped_text}},
    };
    for (const auto& layout : layouts) {
      Candidates candidates;
      OnedReader::Decode(SymbolsOnRows(f.symbology, layout.symbols, 80), RecognitionOptions(),
                         &candidates);
      std::vector<std::string> texts;
      for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
      EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(layout.expected))
          << f.name << ": " << layout.name;
    }
  }
}

// Lines of an EAN-13 symbol (12 digits, the check digit added by the
// encoder) at a fine `module` of pixels: each line draws `data`, except for
// encoded digit `slip` (0 to 11) drawn from `other`, with its module edges
// rounded to whole pixels from a phase of its own.
struct FineEanLine {
  std::string data;
  int slip = -1;
};
BwImage FineEanLines(const std::vector<FineEanLine>& lines, const std::string& other,
                     double module) {
  constexpr int kQuiet = 20;
  const int width = 2 * kQuiet + static_cast<int>(std::ceil(96 * module));
  BwImage image(width, static_cast<int>(lines.size()));
  absl::StatusOr<testing::ModuleMatrix> slipped = testing::EncodeZint(BARCODE_EANX, other);
  EXPECT_TRUE(slipped.ok());
  for (size_t y = 0; y < lines.size(); ++y) {
    absl::StatusOr<testing::ModuleMatrix> modules =
        testing::EncodeZint(BARCODE_EANX, lines[y].data);
    EXPECT_TRUE(modules.ok());
    EXPECT_EQ(modules->columns, 95);
    const double phase = 0.37 * static_cast<double>(y);
    const double offset = phase - std::floor(phase);
    for (int c = 0; c < modules->columns; ++c) {
      // Encoded digits 0-5 start at module 3, digits 6-11 at module 50.
      const int digit = c >= 3 && c < 45 ? (c - 3) / 7 : c >= 50 && c < 92 ? 6 + (c - 50) / 7 : -1;
      const bool dark = digit >= 0 && digit == lines[y].slip ? slipped->Get(c, 0)
                                                              : modules->Get(c, 0);
      if (!dark) continue;
      const int left = static_cast<int>(std::lround(kQuiet + offset + c * module));
      const int right = static_cast<int>(std::lround(kQuiet + offset + (c + 1) * module));
      for (int x = left; x < right; ++x) image.Set(x, static_cast<int>(y));
    }
  }
  image.BuildRleImage();
  return image;
}

// At 1.4 to 1.9 pixels a module, a line's digits slip often: on a
// photographed UPC-A at 1.4, one line read two digits of triple weight
// swapped (1 and 5), passing the check digit, while the lines beside it,
// each with a slip of its own and none passing the check digit, read the
// printed digits there. Of lines that each slip one digit, the most at any
// digit are one, while the swapped line's two digits are outvoted: it is
// not reported. The printed number on one line among them, and the swapped
// line alone, are.
TEST(OnedReaderTest, FineSingleRowOutvotedDigitByDigitIsDropped) {
  const std::string printed = "015586905397";  // reads 0155869053978
  const std::string swapped = "055186905397";  // reads 0551869053978
  const std::string other = "060031450842";    // a digit for each slip
  std::vector<FineEanLine> beside;
  for (int slip = 3; slip < 11; ++slip) beside.push_back({printed, slip});
  struct Layout {
    const char* name;
    std::vector<FineEanLine> lines;
    std::vector<std::string> expected;
  };
  const auto among = [&](const std::string& data) {
    std::vector<FineEanLine> lines = beside;
    lines.insert(lines.begin() + 4, {data});
    return lines;
  };
  const Layout layouts[] = {
      {"swapped line among slipped ones", among(swapped), {}},
      {"printed line among slipped ones", among(printed), {"155869053978"}},
      {"swapped line alone", {{swapped}}, {"551869053978"}},
  };
  for (const double module : {1.5, 1.6, 1.75, 1.9}) {
    for (const Layout& layout : layouts) {
      Candidates candidates;
      OnedReader::Decode(FineEanLines(layout.lines, other, module), RecognitionOptions(),
                         &candidates);
      std::vector<std::string> texts;
      for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
      EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(layout.expected))
          << layout.name << " at " << module << " px a module";
    }
  }
}

// One row across the middle of `image`, as a one-row image, mirrored with
// `mirrored`.
GrayImage MiddleRow(const GrayImage& image, bool mirrored) {
  GrayImage row(image.width, 1);
  for (int x = 0; x < image.width; ++x) {
    row.at(mirrored ? image.width - 1 - x : x, 0) = image.at(x, image.height / 2);
  }
  return row;
}

// A line across an EAN-13 or UPC-A symbol printed at two pixels a module
// and blurred, whose runs read two digits as their twins (1 and 7, 2 and 8:
// the same distances from bar to bar, a module of bar moved into a space),
// as a binarizer does on every line when the thin bars of a blurred print
// come out a module narrower: the twins pass the check digit together.
// Only the line's ink, there in the gray row, tells the printed bars; the
// runs of the printed number on the same gray row read as before.
TEST(OnedReaderTest, SingleRowWhoseDigitInkShowsOtherBarsIsDropped) {
  struct TwinCase {
    const char* printed;  // 12 digits; the encoder adds the check digit
    const char* twins;    // the same with two digits read as their twins
    const char* printed_text;
    const char* twins_text;
  };
  const TwinCase cases[] = {
      // 1 as 7 and 7 as 1 in the right half.
      {"071838001278", "071838007218", "718380012789", "718380072189"},
      // 2 as 8 in the left half, 8 as 2 in the right.
      {"012345678905", "018345672905", "123456789050", "183456729050"},
      // 8 as 2 in the left half (G code), 1 as 7 in the right.
      {"978044101498", "972044701498", "9780441014989", "9720447014989"},
  };
  testing::ZintOptions options;
  options.module_size = 2;
  options.bar_height_modules = 8;
  for (const TwinCase& c : cases) {
    absl::StatusOr<testing::ModuleMatrix> printed = testing::EncodeZint(BARCODE_EANX, c.printed);
    absl::StatusOr<testing::ModuleMatrix> twins = testing::EncodeZint(BARCODE_EANX, c.twins);
    ASSERT_TRUE(printed.ok() && twins.ok()) << c.printed;
    // Upside down, the line is read mirrored.
    for (const bool mirrored : {false, true}) {
      const GrayImage gray = MiddleRow(
          testing::RenderDefocused(*printed, options, /*blur_radius=*/1, /*noise=*/4, /*seed=*/7),
          mirrored);
      const Luminance gray_view = gray.view();
      const auto texts = [&](const testing::ModuleMatrix& runs, const Luminance* levels) {
        BwImage image =
            testing::ThresholdedHalfway(MiddleRow(testing::RenderModules(runs, options), mirrored));
        Candidates candidates;
        OnedReader::Decode(image, RecognitionOptions(), &candidates, levels);
        std::vector<std::string> read;
        for (const Candidate& candidate : candidates.candidates) read.push_back(candidate.text);
        return read;
      };
      // Without the gray row the twins' runs read their number.
      EXPECT_THAT(texts(*twins, nullptr), ElementsAre(c.twins_text)) << c.printed << mirrored;
      EXPECT_THAT(texts(*twins, &gray_view), ::testing::IsEmpty()) << c.printed << mirrored;
      EXPECT_THAT(texts(*printed, &gray_view), ElementsAre(c.printed_text))
          << c.printed << mirrored;
    }
  }
}

// A glare over the middle of a Codabar symbol (no check character) washes
// out its bars there: a character at the glare's edge, its space widened,
// reads as a stop character, and the glare's light beyond passes for the
// quiet zone. Measured in its own modules, that character is far narrower
// than the one before it, which no symbol printed at one module shows.
TEST(OnedReaderTest, CodabarCutShortByAGlareIsNotRead) {
  const std::string data = "A9803517437898A";
  testing::ZintOptions options;
  options.module_size = 3.75f;
  options.quiet_zone_modules = 10;
  options.bar_height_modules = 30;
  auto rendered = testing::RenderZint(BARCODE_CODABAR, data, options);
  ASSERT_TRUE(rendered.ok());
  GrayImage glared = *rendered;
  const float centre = 0.57f * static_cast<float>(glared.width);
  const float sigma = 0.099f * static_cast<float>(glared.width);
  constexpr float kStrength = 1.24f;
  for (int y = 0; y < glared.height; ++y) {
    for (int x = 0; x < glared.width; ++x) {
      const float d = (static_cast<float>(x) - centre) / sigma;
      const float light = static_cast<float>(255 - glared.at(x, y)) * kStrength *
                          std::exp(-0.5f * d * d);
      glared.at(x, y) = static_cast<uint8_t>(std::min(255.0f, glared.at(x, y) + light));
    }
  }
  const GrayImage gray = testing::AddNoise(testing::BoxBlur(glared, 1), 3, 48);
  const Candidates candidates = Decode(gray, RecognitionOptions(), /*rotated=*/false);
  for (const Candidate& candidate : candidates.candidates) {
    EXPECT_EQ(candidate.text, data) << "format " << candidate.format;
  }
}

TEST(OnedReaderTest, MirroredReadsMapBack) {
  // Drawn mirrored, the symbol is read only on mirrored rows; a point at p
  // on the mirror is W - p - 1 in the image.
  const BwImage image = SymbolOnRows(BARCODE_CODE39, "CODE39", 2, /*mirrored=*/true);
  Candidates candidates;
  OnedReader::Decode(image, RecognitionOptions(), &candidates);
  ASSERT_EQ(candidates.candidates.size(), 1u);
  const Candidate& found = candidates.candidates[0];
  EXPECT_EQ(found.text, "CODE39");
  // The symbol covers pixels [a, b) with b = W - 20.
  const float b = static_cast<float>(image.width() - 20);
  ASSERT_EQ(found.points.size(), 4u);
  EXPECT_EQ(found.points[0], Point(b - 1, 1));
  EXPECT_EQ(found.points[2], Point(b - 1, 2));
  EXPECT_EQ(found.points[1].x, found.points[3].x);
  EXPECT_LT(found.points[1].x, b - 100);
}

// Rows with the same runs (the bars of a clean symbol) each count as a
// scan line of their own, at their own height, read forwards and mirrored,
// also after a row with other runs between them.
TEST(OnedReaderTest, RowsWithTheSameRunsEachVoteAtTheirHeight) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "forwards");
    BwImage image = SymbolOnRows(BARCODE_CODE128, "Pelindor-128", 5, mirrored);
    // Row 3 gets a stray black pixel in its quiet zone: other runs, the
    // same read.
    image.Set(mirrored ? image.width() - 4 : 3, 3);
    image.BuildRleImage();
    Candidates candidates;
    OnedReader::Decode(image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    const Candidate& found = candidates.candidates[0];
    EXPECT_EQ(found.text, "Pelindor-128");
    EXPECT_EQ(found.votes, 5);
    ASSERT_EQ(found.points.size(), 10u);
    for (int line = 0; line < 5; ++line) {
      EXPECT_EQ(found.points[2 * line].y, line + 1);
      EXPECT_EQ(found.points[2 * line + 1].y, line + 1);
      EXPECT_EQ(found.points[2 * line].x, found.points[0].x);
      EXPECT_EQ(found.points[2 * line + 1].x, found.points[1].x);
    }
  }
}

// A symbol seen steeply, its start at the far end, 2 pixels a module after
// 20 white pixels: its bars hang from row 1 down to a line that falls by a
// row a pixel from the far end, 20 rows there.
struct SteepView {
  // The far end on the right, the symbol drawn mirrored.
  bool mirrored = false;
  // Below the line of the bars' ends by this many rows the label ends on a
  // dark ground (none when negative).
  int ground_margin = -1;
  // Bars from this column on (after a gap, as an add-on stands) start at
  // row `short_top` instead of row 1 (none when negative).
  int short_from = -1;
  int short_top = 1;
  testing::ZintOptions zint;
};
BwImage SteepSymbol(int symbology, const std::string& data, const SteepView& view) {
  absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(symbology, data, view.zint);
  EXPECT_TRUE(modules.ok());
  const int width = (modules->columns + 20) * 2;
  BwImage image(width, 22 + 2 * modules->columns);
  const auto set = [&](int x, int y) { image.Set(view.mirrored ? width - 1 - x : x, y); };
  for (int x = 0; x < width; ++x) {
    const int bottom = 20 + x;
    if (view.ground_margin >= 0) {
      for (int y = bottom + view.ground_margin + 1; y < image.height(); ++y) set(x, y);
    }
    const int c = x / 2 - 10;
    if (c < 0 || c >= modules->columns || !modules->Get(c, 0)) continue;
    const int top = view.short_from >= 0 && c >= view.short_from ? view.short_top : 1;
    for (int y = top; y <= bottom && y < image.height(); ++y) set(x, y);
  }
  image.BuildRleImage();
  return image;
}

std::vector<std::string> Texts(const BwImage& image) {
  Candidates candidates;
  OnedReader::Decode(image, RecognitionOptions(), &candidates);
  std::vector<std::string> texts;
  for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
  return texts;
}

// Seen steeply, a symbol's bars end along a line aslant of the rows. A row
// near that line runs beside the far end's short bars, over the label,
// before it meets the long bars of the near end: those of ITF "1236024680"
// after the wide space of the pair "36" read "024680" after a quiet zone
// on three to six rows, a symbol of their own to the reader, also where
// the label ends on a dark ground close below the bars' ends. Along their
// start bar, the rows through the middle of the symbol show the bars left
// out, and the read is dropped; the rows across the whole symbol read it,
// in either direction. An EAN-13 whose add-on's bars start lower, under
// its digits, is read both on the rows above the add-on and on those
// across it: the add-on stands a symbol's quiet zone off.
TEST(OnedReaderTest, LinesEnteringThroughTheBarsEndsAreDropped) {
  for (const bool mirrored : {false, true}) {
    for (const int ground_margin : {-1, 7}) {
      SCOPED_TRACE(mirrored ? "far end on the right" : "far end on the left");
      SCOPED_TRACE(ground_margin);
      SteepView view;
      view.mirrored = mirrored;
      view.ground_margin = ground_margin;
      EXPECT_THAT(Texts(SteepSymbol(BARCODE_C25INTER, "1236024680", view)),
                  ElementsAre("1236024680"));
    }
  }
  // zint's narrowest gap before an add-on, 7 modules: the add-on's guard
  // brings two bars within the ten modules looked at. The main symbol is 95
  // modules wide; the add-on follows.
  SteepView add_on;
  add_on.short_from = 96;
  add_on.short_top = 15;
  add_on.zint.option_2 = 7;
  EXPECT_THAT(Texts(SteepSymbol(BARCODE_EANX, "978020175284+55999", add_on)),
              ::testing::Contains("9780201752847"));
}

TEST(OnedReaderTest, FormatMask) {
  const BwImage upca = SymbolOnRows(BARCODE_UPCA, "03600029145", 3);
  RecognitionOptions options;
  options.barcode_formats = EAN_13;
  Candidates candidates;
  OnedReader::Decode(upca, options, &candidates);
  EXPECT_TRUE(candidates.candidates.empty());
  options.barcode_formats = UPC_A;
  OnedReader::Decode(upca, options, &candidates);
  ASSERT_EQ(candidates.candidates.size(), 1u);
  EXPECT_EQ(candidates.candidates[0].format, UPC_A);

  const BwImage code128 = SymbolOnRows(BARCODE_CODE128, "Pelindor", 3);
  options.barcode_formats = CODE_39 | CODE_93 | ITF | CODABAR | EAN_13 | EAN_8 | UPC_A | UPC_E;
  candidates.candidates.clear();
  OnedReader::Decode(code128, options, &candidates);
  EXPECT_TRUE(candidates.candidates.empty());
  options.barcode_formats = CODE_128;
  OnedReader::Decode(code128, options, &candidates);
  ASSERT_EQ(candidates.candidates.size(), 1u);
  EXPECT_EQ(candidates.candidates[0].text, "Pelindor");
}

TEST(OnedReaderTest, UnbuiltRotatedRowsAreSkipped) {
  // Horizontal bars: every stored row is uniform, every column crosses the
  // symbol; only every fourth column is built.
  const BwImage normal = SymbolOnRows(BARCODE_CODE128, "Pelindor", 4);
  BwImage transposed(normal.height(), normal.width());
  for (int y = 0; y < normal.height(); ++y) {
    for (int x = 0; x < normal.width(); ++x) {
      if (normal.Get(x, y)) transposed.Set(y, x);
    }
  }
  transposed.BuildRotatedRleImage(/*all_columns=*/false);
  transposed.set_rotated(true);
  Candidates candidates;
  OnedReader::Decode(transposed, RecognitionOptions(), &candidates);
  ASSERT_EQ(candidates.candidates.size(), 1u);
  // Columns 1 to 4 cross the symbol; of those only column 4 is built.
  EXPECT_EQ(candidates.candidates[0].votes, 1);
  EXPECT_EQ(candidates.candidates[0].points[0].y, 4);
}

TEST(OnedReaderTest, EmptyAndTinyImages) {
  for (auto [width, height] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {0, 5}, {7, 0}}) {
    BwImage image(width, height);
    image.BuildRleImage();
    Candidates candidates;
    OnedReader::Decode(image, RecognitionOptions(), &candidates);
    EXPECT_TRUE(candidates.candidates.empty());
  }
}

}  // namespace
}  // namespace pelindor
