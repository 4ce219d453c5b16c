#include "pelindor/mobile/image/bw_image.h"

#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;

// Draws a row pattern: '#' black, anything else white.
BwImage ImageFromRows(const std::vector<std::string>& rows) {
  BwImage image(rows.empty() ? 0 : static_cast<int>(rows[0].size()),
                static_cast<int>(rows.size()));
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
      if (rows[y][x] == '#') image.Set(x, y);
    }
  }
  return image;
}

// The runs of one line of pixels, computed the slow way.
ImageRow ReferenceRow(const std::vector<bool>& pixels, int index) {
  std::vector<int> runs;
  std::vector<int> positions = {0};
  bool black = false;
  int length = 0;
  for (int p = 0; p < static_cast<int>(pixels.size()); ++p) {
    if (pixels[p] == black) {
      ++length;
    } else {
      runs.push_back(length);
      positions.push_back(p);
      black = pixels[p];
      length = 1;
    }
  }
  runs.push_back(length);
  ImageRow row;
  row.index = index;
  row.Assign(runs, positions);
  return row;
}

void ExpectValidRow(const ImageRow& row, int length) {
  ASSERT_EQ(row.rle.size(), row.rle_position.size());
  ASSERT_GE(row.rle.size(), 1u);
  EXPECT_EQ(row.rle_position[0], 0);
  for (size_t k = 0; k + 1 < row.rle.size(); ++k) {
    EXPECT_EQ(row.rle_position[k + 1], row.rle_position[k] + row.rle[k]);
  }
  for (size_t k = 1; k < row.rle.size(); ++k) EXPECT_GE(row.rle[k], 1);
  EXPECT_EQ(std::accumulate(row.rle.begin(), row.rle.end(), 0), length);
}

TEST(BwImageTest, RowsOfSimplePatterns) {
  BwImage image = ImageFromRows({
      "#############",  // all black, width 13
      ".............",  // all white
      "##...#.......",  // starts black
  });
  image.BuildRleImage();
  EXPECT_THAT(image.GetRleRow(0).rle, ElementsAre(0, 13));
  EXPECT_THAT(image.GetRleRow(0).rle_position, ElementsAre(0, 0));
  EXPECT_THAT(image.GetRleRow(1).rle, ElementsAre(13));
  EXPECT_THAT(image.GetRleRow(1).rle_position, ElementsAre(0));
  EXPECT_THAT(image.GetRleRow(2).rle, ElementsAre(0, 2, 3, 1, 7));
  EXPECT_THAT(image.GetRleRow(2).rle_position, ElementsAre(0, 0, 2, 5, 6));
  EXPECT_EQ(image.GetRleRow(2).index, 2);
}

// A checkerboard starting black: every pixel of every row and column
// starts a run, 64 to a word, the most its starts can be; the runs are
// read one per pixel, at widths ending inside and at the end of a word.
TEST(BwImageTest, EveryPixelStartsARun) {
  for (const int size : {64, 130, 200}) {
    SCOPED_TRACE(size);
    BwImage image(size, size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if ((x + y) % 2 == 0) image.Set(x, y);
      }
    }
    image.BuildRleImage();
    image.BuildRotatedRleImage(/*all_columns=*/true);
    for (const bool rotated : {false, true}) {
      image.set_rotated(rotated);
      for (int y = 0; y < size; ++y) {
        std::vector<bool> pixels(size);
        for (int x = 0; x < size; ++x) pixels[x] = (x + y) % 2 == 0;
        const ImageRow expected = ReferenceRow(pixels, y);
        EXPECT_EQ(image.GetRleRow(y).rle, expected.rle) << "line " << y;
        EXPECT_EQ(image.GetRleRow(y).rle_position, expected.rle_position) << "line " << y;
      }
    }
  }
}

TEST(BwImageTest, ZeroWidthRowHasOneEmptyWhiteRun) {
  BwImage image(0, 2);
  image.BuildRleImage();
  EXPECT_THAT(image.GetRleRow(1).rle, ElementsAre(0));
  EXPECT_THAT(image.GetRleRow(1).rle_position, ElementsAre(0));
}

// Random images of awkward sizes: every built row equals the slow reference,
// in both views, through whole-word, partial-word and single-byte paths
// alike.
TEST(BwImageTest, RowsMatchReferenceOnRandomImages) {
  std::mt19937 rng(7);
  for (int width : {1, 4, 5, 7, 8, 9, 13, 16, 21, 33, 63, 64, 65, 130, 200, 263}) {
    for (int height : {1, 3, 8, 9, 17, 40, 64, 71}) {
      // Very long runs, so that whole words of one colour occur, long ones,
      // so that whole bytes of one colour occur, or short ones, so that
      // bytes hold several runs.
      const uint32_t toggle = (width + height) % 3 == 0 ? 80 : (width + height) % 3 == 1 ? 6 : 2;
      // Some images mostly repeat the row above, so that columns have long
      // runs too.
      const bool vertical = (width * height) % 3 == 0;
      BwImage image(width, height);
      std::vector<std::vector<bool>> pixels(height, std::vector<bool>(width));
      for (int y = 0; y < height; ++y) {
        bool black = rng() % 2;
        for (int x = 0; x < width; ++x) {
          if (rng() % toggle == 0) black = !black;
          if (vertical && y > 0 && rng() % 16 != 0) black = pixels[y - 1][x];
          pixels[y][x] = black;
          if (black) image.Set(x, y);
        }
      }
      image.BuildRleImage();
      image.BuildRotatedRleImage(/*all_columns=*/false);
      for (int y = 0; y < height; ++y) {
        const ImageRow& row = image.GetRleRow(y);
        ExpectValidRow(row, width);
        ImageRow expected = ReferenceRow(pixels[y], y);
        EXPECT_EQ(row.rle, expected.rle) << width << "x" << height << " row " << y;
        EXPECT_EQ(row.rle_position, expected.rle_position);
      }
      image.set_rotated(true);
      for (int x = 0; x < width; ++x) {
        const ImageRow& row = image.GetRleRow(x);
        if (x % 4 != 0) {
          EXPECT_EQ(row.index, -1) << "column " << x << " of width " << width;
          continue;
        }
        std::vector<bool> column(height);
        for (int y = 0; y < height; ++y) column[y] = pixels[y][x];
        ImageRow expected = ReferenceRow(column, x);
        EXPECT_EQ(row.index, x);
        EXPECT_EQ(row.rle, expected.rle) << width << "x" << height << " column " << x;
        EXPECT_EQ(row.rle_position, expected.rle_position);
      }
      image.BuildRotatedRleImage(/*all_columns=*/true);
      for (int x = 0; x < width; ++x) {
        const ImageRow& row = image.GetRleRow(x);
        ExpectValidRow(row, height);
        std::vector<bool> column(height);
        for (int y = 0; y < height; ++y) column[y] = pixels[y][x];
        ImageRow expected = ReferenceRow(column, x);
        EXPECT_EQ(row.index, x);
        EXPECT_EQ(row.rle, expected.rle) << width << "x" << height << " column " << x;
        EXPECT_EQ(row.rle_position, expected.rle_position);
      }
    }
  }
}

TEST(BwImageTest, SparseRotatedRowsOfTenPixelWideImage) {
  BwImage image(10, 3);
  image.BuildRotatedRleImage(/*all_columns=*/false);
  image.set_rotated(true);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(image.GetRleRow(x).index, x % 4 == 0 ? x : -1) << x;
  }
}

TEST(BwImageTest, RotatedViewIsTheTranspose) {
  BwImage image(100, 40);
  image.Set(7, 12);
  image.BuildRotatedRleImage(/*all_columns=*/true);
  image.set_rotated(true);
  EXPECT_EQ(image.width(), 40);
  EXPECT_EQ(image.height(), 100);
  const ImageRow& row = image.GetRleRow(7);
  EXPECT_EQ(row.index, 7);
  EXPECT_THAT(row.rle, ElementsAre(12, 1, 27));
  image.set_rotated(false);
  EXPECT_EQ(image.width(), 100);
}

// A build asked for when the rotated view is first selected gives the rows
// a build at once gives, every column or every fourth; the normal view
// builds nothing of it, and Reset (or a build at once) drops the request.
TEST(BwImageTest, RotatedRowsBuiltWhenTheViewIsSelected) {
  std::mt19937 rng(11);
  for (const bool all_columns : {false, true}) {
    BwImage eager(37, 21);
    BwImage deferred(37, 21);
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 37; ++x) {
        if (rng() % 3 == 0) {
          eager.Set(x, y);
          deferred.Set(x, y);
        }
      }
    }
    eager.BuildRotatedRleImage(all_columns);
    deferred.BuildRotatedRleImageWhenSelected(all_columns);
    EXPECT_EQ(deferred.ReservedBytes(), BwImage(37, 21).ReservedBytes());
    eager.set_rotated(true);
    deferred.set_rotated(true);
    for (int x = 0; x < 37; ++x) {
      const ImageRow& want = eager.GetRleRow(x);
      const ImageRow& got = deferred.GetRleRow(x);
      EXPECT_EQ(got.index, want.index) << all_columns << " column " << x;
      EXPECT_EQ(got.rle, want.rle) << all_columns << " column " << x;
      EXPECT_EQ(got.rle_position, want.rle_position) << all_columns << " column " << x;
    }
  }
  BwImage reset(16, 4);
  reset.Set(3, 1);
  reset.BuildRotatedRleImageWhenSelected(true);
  reset.Reset(16, 4);
  reset.set_rotated(true);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(reset.GetRleRow(x).index, -1) << x;
  BwImage rebuilt(16, 4);
  rebuilt.BuildRotatedRleImageWhenSelected(true);
  rebuilt.BuildRotatedRleImage(false);
  rebuilt.set_rotated(true);
  EXPECT_EQ(rebuilt.GetRleRow(1).index, -1);
  EXPECT_EQ(rebuilt.GetRleRow(4).index, 4);
}

// The SSE2 transpose of 64 columns (for processors without the bit-matrix
// instructions) packs each column's eight pixels, the first row highest, on
// random rows further apart than the eight bytes read.
TEST(BwImageTest, SixtyFourColumnsTransposedWithSse2) {
  std::mt19937 random(3);
  constexpr int kStride = 11;
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<uint8_t> rows(8 * kStride);
    for (uint8_t& byte : rows) byte = static_cast<uint8_t>(random());
    uint8_t out[64];
    internal::TransposeSixtyFourColumnsSse2(rows.data(), kStride, out);
    for (int n = 0; n < 64; ++n) {
      int expected = 0;
      for (int r = 0; r < 8; ++r) {
        const int pixel = (rows[r * kStride + n / 8] >> (7 - n % 8)) & 1;
        expected |= pixel << (7 - r);
      }
      ASSERT_EQ(out[n], expected) << "trial " << trial << ", column " << n;
    }
  }
}

TEST(BwImageTest, FlippedViewReadsRowsBottomToTop) {
  BwImage image(4, 3);
  image.BuildRleImage();
  image.set_flipped(true);
  EXPECT_EQ(image.GetRleRow(0).index, 2);
  EXPECT_EQ(image.GetRleRow(2).index, 0);
}

TEST(BwImageTest, ResetClearsBitsAndBuiltRows) {
  BwImage image(16, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 16; ++x) image.Set(x, y);
  }
  image.BuildRleImage();
  image.BuildRotatedRleImage(true);
  image.Reset(12, 6);
  EXPECT_EQ(image.stride(), 2);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) EXPECT_FALSE(image.Get(x, y)) << x << "," << y;
    EXPECT_EQ(image.GetRleRow(y).index, -1);
    EXPECT_TRUE(image.GetRleRow(y).rle.empty());
  }
  image.set_rotated(true);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(image.GetRleRow(x).index, -1);
}

// An image reused for a second pass or another crop (both binarizers over
// one crop; the crops of a scan from a pool) starts in the normal view and
// builds the same runs as a fresh one, whether it grows or shrinks, in
// every view.
TEST(BwImageTest, ReusedImageBuildsTheRunsOfAFreshOne) {
  struct Case {
    int from_width, from_height, width, height;
  };
  const Case cases[] = {
      {20, 7, 13, 9},    // narrower, taller
      {13, 9, 20, 7},    // wider, lower
      {64, 40, 17, 11},  // smaller both ways
      {9, 5, 70, 33},    // larger both ways
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_width << "x" << c.from_height << " -> "
                                    << c.width << "x" << c.height);
    BwImage reused(c.from_width, c.from_height);
    for (int y = 0; y < c.from_height; ++y) {
      for (int x = y % 3; x < c.from_width; x += 3) reused.Set(x, y);
    }
    reused.BuildRleImage();
    reused.BuildRotatedRleImage(true);
    reused.set_rotated(true);
    reused.set_flipped(true);
    BwImage fresh;
    for (BwImage* image : {&reused, &fresh}) {
      image->Reset(c.width, c.height);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; x += 1 + (x + y) % 4) image->Set(x, y);
      }
      image->BuildRleImage();
      image->BuildRotatedRleImage(false);
    }
    EXPECT_FALSE(reused.rotated());
    EXPECT_FALSE(reused.flipped());
    for (const bool rotated : {false, true}) {
      for (const bool flipped : {false, true}) {
        for (BwImage* image : {&reused, &fresh}) {
          image->set_rotated(rotated);
          image->set_flipped(flipped);
        }
        ASSERT_EQ(reused.height(), fresh.height());
        for (int i = 0; i < fresh.height(); ++i) {
          EXPECT_EQ(reused.GetRleRow(i).index, fresh.GetRleRow(i).index);
          EXPECT_EQ(reused.GetRleRow(i).rle, fresh.GetRleRow(i).rle)
              << rotated << flipped << " " << i;
          EXPECT_EQ(reused.GetRleRow(i).rle_position, fresh.GetRleRow(i).rle_position);
        }
      }
    }
  }
}

// The bytes of the runs and positions of every built row of both views.
size_t RowIntBytes(BwImage& image) {
  size_t bytes = 0;
  for (const bool rotated : {false, true}) {
    image.set_rotated(rotated);
    for (int i = 0; i < image.height(); ++i) {
      const ImageRow& row = image.GetRleRow(i);
      bytes += (row.rle.size() + row.rle_position.size()) * sizeof(int);
    }
  }
  image.set_rotated(false);
  return bytes;
}

// ReservedBytes counts the rows' runs, grows with them, keeps what a
// shrinking reuse leaves unused, and moves with the image.
TEST(BwImageTest, ReservedBytesFollowTheRows) {
  constexpr int kWidth = 40;
  constexpr int kHeight = 30;
  const auto draw = [](BwImage& image, int period) {
    image.Reset(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = y % period; x < kWidth; x += period) image.Set(x, y);
    }
    image.BuildRleImage();
    image.BuildRotatedRleImage(true);
  };
  BwImage image;
  draw(image, 7);
  const size_t sparse = image.ReservedBytes();
  EXPECT_GE(sparse, RowIntBytes(image) + kHeight * ((kWidth + 7) / 8));
  draw(image, 7);
  EXPECT_EQ(image.ReservedBytes(), sparse);
  // Every other pixel starts a run: the rows grow.
  draw(image, 2);
  const size_t dense = image.ReservedBytes();
  EXPECT_GE(dense, RowIntBytes(image) + kHeight * ((kWidth + 7) / 8));
  EXPECT_GT(dense, sparse);
  image.Reset(5, 3);
  image.BuildRleImage();
  image.BuildRotatedRleImage(true);
  EXPECT_EQ(image.ReservedBytes(), dense);
  BwImage moved(std::move(image));
  EXPECT_EQ(moved.ReservedBytes(), dense);
  EXPECT_EQ(image.ReservedBytes(), 0u);  // NOLINT(bugprone-use-after-move)
  BwImage assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.ReservedBytes(), dense);
  EXPECT_EQ(moved.ReservedBytes(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(ImageRowTest, ReverseMirrorsRuns) {
  ImageRow row;
  row.index = 3;
  row.Assign({3, 2}, {0, 3});
  ImageRow mirrored;
  row.Reverse(&mirrored);
  EXPECT_EQ(mirrored.index, 3);
  EXPECT_THAT(mirrored.rle, ElementsAre(0, 2, 3));
  EXPECT_THAT(mirrored.rle_position, ElementsAre(0, 0, 2));
  ImageRow back;
  mirrored.Reverse(&back);
  EXPECT_THAT(back.rle, ElementsAre(3, 2));
  EXPECT_THAT(back.rle_position, ElementsAre(0, 3));
}

// A copy of an image's row holds its runs itself: they outlive a rebuild
// of the image, which rewrites the buffer the image's rows read. A moved
// row that holds its own keeps them.
TEST(ImageRowTest, CopiesKeepTheirRunsWhenTheImageIsRebuilt) {
  BwImage image = ImageFromRows({"..##.#", "######"});
  image.BuildRleImage();
  const ImageRow copy = image.GetRleRow(0);
  ImageRow assigned;
  assigned = image.GetRleRow(1);
  image.Reset(40, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = y % 2; x < 40; x += 2) image.Set(x, y);
  }
  image.BuildRleImage();
  EXPECT_EQ(copy.index, 0);
  EXPECT_THAT(copy.rle, ElementsAre(2, 2, 1, 1));
  EXPECT_THAT(copy.rle_position, ElementsAre(0, 2, 4, 5));
  EXPECT_THAT(assigned.rle, ElementsAre(0, 6));
  const ImageRow moved = std::move(assigned);
  EXPECT_THAT(moved.rle, ElementsAre(0, 6));
  EXPECT_THAT(moved.rle_position, ElementsAre(0, 0));
}

TEST(ImageRowTest, ReverseOfEmptyRowIsEmpty) {
  ImageRow row;
  ImageRow mirrored;
  mirrored.Assign({1}, {0});
  row.Reverse(&mirrored);
  EXPECT_TRUE(mirrored.rle.empty());
  EXPECT_TRUE(mirrored.rle_position.empty());
}

TEST(ImageRowDeathTest, ReverseRefusesMismatchedVectors) {
  ImageRow row;
  row.Assign({1, 2}, {0});
  ImageRow out;
  EXPECT_DEATH(row.Reverse(&out), "rle.size\\(\\) == rle_position.size\\(\\)");
}

}  // namespace
}  // namespace pelindor
