/*
 * Checks how Candidates fuses repeated reads, removes overlapping or contradicting ones and orders
 * the rest. Make builds one result, and Texts reduces a collection to its texts in slot order. The
 * Merge tests add results through Merge, while the tests of the later passes assign the public
 * vector directly, because Merge would already fuse or drop some of the repeats they need.
 * Expected outcomes depend on exact coordinates and votes, since these sit on or near the
 * thresholds in candidates.cc.
 */
#include "pelindor/mobile/candidates.h"

#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Leaves element_pixels and dedup_counter at their defaults, so a result counts as a valid code
// until a test sets dedup_counter itself.
Candidate Make(BarcodeFormat format, std::string text, std::vector<Point> points,
               int votes = 1) {
  Candidate candidate;
  candidate.format = format;
  // Must copy before the next line moves from text.
  candidate.raw_bytes = text;
  candidate.text = std::move(text);
  candidate.points = std::move(points);
  candidate.votes = votes;
  return candidate;
}

std::vector<std::string> Texts(const Candidates& candidates) {
  std::vector<std::string> texts;
  for (const Candidate& candidate : candidates.candidates) texts.push_back(candidate.text);
  return texts;
}

TEST(CandidatesTest, DefaultCandidate) {
  const Candidate candidate;
  EXPECT_EQ(candidate.format, QR_CODE);
  EXPECT_EQ(candidate.votes, -1);
  EXPECT_EQ(candidate.dedup_counter, 0);
  EXPECT_TRUE(candidate.text.empty());
}

// The second row matches in format, text and orientation, so its vote is added (1 + 1) and its end
// points go behind the stored ones. The first two points therefore stay the ends of one scan line,
// which is what IsHorizontal reads.
TEST(CandidatesTest, RowResultsOfOneSymbolFuse) {
  Candidates candidates;
  candidates.Merge(Make(CODE_128, "abc", {{10, 5}, {90, 5}}));
  candidates.Merge(Make(CODE_128, "abc", {{11, 9}, {91, 9}}));
  ASSERT_EQ(candidates.candidates.size(), 1u);
  const Candidate& fused = candidates.candidates[0];
  EXPECT_EQ(fused.votes, 2);
  EXPECT_THAT(fused.points, ElementsAre(Point(10, 5), Point(90, 5), Point(11, 9), Point(91, 9)));
}

// Merge compares formats exactly, so EAN_13 and UPC_A stay apart here although the conflict pass
// treats them as one family. The third result runs from (10, 5) to (10, 90), a vertical line, and
// differs from the first only in orientation.
TEST(CandidatesTest, FormatOrOrientationKeepsOneDimensionalResultsApart) {
  Candidates candidates;
  candidates.Merge(Make(EAN_13, "0123456789012", {{10, 5}, {90, 5}}));
  candidates.Merge(Make(UPC_A, "0123456789012", {{10, 5}, {90, 5}}));
  candidates.Merge(Make(EAN_13, "0123456789012", {{10, 5}, {10, 90}}));
  EXPECT_EQ(candidates.candidates.size(), 3u);
}

// The first two boxes share just the corner (10, 10), which already counts as overlap.
TEST(CandidatesTest, RepeatedTwoDimensionalReadIsDroppedOnlyWhenBoxesTouch) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> touching = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const std::vector<Point> apart = {{30, 30}, {40, 30}, {40, 40}, {30, 40}};
  Candidates candidates;
  candidates.Merge(Make(QR_CODE, "hello", square, 5));
  candidates.Merge(Make(QR_CODE, "hello", touching, 5));
  EXPECT_EQ(candidates.candidates.size(), 1u);
  // A repeated 2-D read is discarded whole, so its votes are not added as they would be for a 1-D
  // read.
  EXPECT_EQ(candidates.candidates[0].votes, 5);
  candidates.Merge(Make(QR_CODE, "hello", apart, 5));
  candidates.Merge(Make(DATA_MATRIX, "hello", square, 5));
  EXPECT_EQ(candidates.candidates.size(), 3u);
}

TEST(CandidatesTest, MergeCollectionAndItself) {
  Candidates first;
  first.Merge(Make(CODE_39, "AB", {{0, 0}, {10, 0}}));
  Candidates second;
  second.Merge(Make(CODE_39, "AB", {{0, 2}, {10, 2}}));
  second.Merge(Make(CODE_93, "AB", {{0, 2}, {10, 2}}));
  first.Merge(second);
  ASSERT_EQ(first.candidates.size(), 2u);
  EXPECT_EQ(first.candidates[0].votes, 2);
  // Merging a collection into itself works on a copy, so the loop does not run over a vector it
  // may grow. Each result meets its own twin and doubles its votes, here 2 + 2.
  first.Merge(first);
  EXPECT_EQ(first.candidates[0].votes, 4);
}

// The second box, 100 x 8, lies wholly inside the first, 100 x 10. The overlap is measured against
// the smaller box and is therefore 1.0. Formats and texts may differ, because for two 1-D results
// only the votes decide.
TEST(CandidatesTest, DedupKeepsTheOneDimensionalResultWithMoreVotes) {
  Candidates candidates;
  candidates.candidates = {Make(CODE_128, "x", {{0, 0}, {100, 0}, {0, 10}, {100, 10}}, 3),
                           Make(ITF, "y", {{0, 1}, {100, 1}, {0, 9}, {100, 9}}, 2)};
  candidates.Dedup();
  EXPECT_THAT(Texts(candidates), ElementsAre("x"));

  // On equal votes the later one's content takes the earlier slot.
  candidates.candidates = {Make(CODE_128, "x", {{0, 0}, {100, 0}, {0, 10}, {100, 10}}, 2),
                           Make(ITF, "y", {{0, 1}, {100, 1}, {0, 9}, {100, 9}}, 2)};
  candidates.Dedup();
  EXPECT_THAT(Texts(candidates), ElementsAre("y"));
}

TEST(CandidatesTest, DedupNeedsMoreThanSevenTenthsOverlap) {
  Candidates candidates;
  // Boxes 10 x 10; the second overlaps 7 x 10 of the first: exactly 0.7.
  candidates.candidates = {Make(CODE_128, "x", {{0, 0}, {10, 10}}),
                           Make(CODE_128, "y", {{3, 0}, {13, 10}})};
  candidates.Dedup();
  EXPECT_EQ(candidates.candidates.size(), 2u);
  // A 2-D result never removes a 1-D one.
  candidates.candidates = {Make(CODE_128, "x", {{0, 0}, {10, 10}}),
                           Make(QR_CODE, "x", {{0, 0}, {10, 10}})};
  candidates.Dedup();
  EXPECT_EQ(candidates.candidates.size(), 2u);
}

// The third result is reached only because Dedup recomputes the box after the second replaces the
// first. Against the old box, x 0 to 10, its overlap is exactly 0.7 and it would stay; against the
// new one, x 1 to 11, it is 0.8 and its 9 votes win.
TEST(CandidatesTest, DedupRestartsAfterReplacement) {
  Candidates candidates;
  candidates.candidates = {
      Make(CODE_128, "first", {{0, 0}, {10, 10}}, 1),
      Make(CODE_128, "second", {{1, 0}, {11, 10}}, 5),
      // Overlaps the second's box by 0.8, the first's by only 0.7.
      Make(CODE_128, "third", {{3, 0}, {13, 10}}, 9),
  };
  candidates.Dedup();
  EXPECT_THAT(Texts(candidates), ElementsAre("third"));
}

// The repeat of "a" has more votes but is still erased, since votes play no part between 2-D
// results. "b" fills the same box and stays because its text differs.
TEST(CandidatesTest, DedupOfEqualTwoDimensionalResultsKeepsTheFirst) {
  Candidates candidates;
  candidates.candidates = {Make(QR_CODE, "a", {{0, 0}, {10, 10}}, 5),
                           Make(QR_CODE, "b", {{0, 0}, {10, 10}}, 5),
                           Make(QR_CODE, "a", {{1, 1}, {10, 10}}, 7)};
  candidates.Dedup();
  ASSERT_EQ(candidates.candidates.size(), 2u);
  EXPECT_EQ(candidates.candidates[0].votes, 5);
  EXPECT_EQ(candidates.candidates[1].text, "b");
}

// A symbol read on rows 10..40 between x 100 and 300, in the view given.
Candidate StrongRead(BarcodeFormat format, bool horizontal, int votes) {
  // Swaps the axes for the vertical view, so one set of numbers serves both orientations. The
  // first two points must be the ends of one scan line, since IsHorizontal looks at no others.
  auto at = [horizontal](float along, float across) {
    return horizontal ? Point(along, across) : Point(across, along);
  };
  return Make(format, "4006381333931", {at(100, 10), at(300, 10), at(100, 40), at(300, 40)},
              votes);
}

// A single scan line with a text other than StrongRead's, whatever its vote count says.
Candidate RowRead(BarcodeFormat format, bool horizontal, float from, float to, float row,
                  int votes) {
  auto at = [horizontal](float along, float across) {
    return horizontal ? Point(along, across) : Point(across, along);
  };
  return Make(format, "5901234123457", {at(from, row), at(to, row)}, votes);
}

TEST(CandidatesTest, ConflictingReadsOfOneSymbolAreResolvedByVotes) {
  enum Outcome { kBothStay, kRowRemoved, kBothRemoved };
  struct Case {
    const char* name;
    Candidate row;
    bool symbol_horizontal;
    int symbol_votes;
    Outcome outcome;
  };
  // The symbol spans 100 to 300 along and 10 to 40 across, so its reach is max(30, 0.25 * 200) =
  // 50. A row at 50 is 10 away and conflicts; one at 120 is 80 away and does not. Among
  // conflicting reads, 2 votes against 6 are outvoted (2 * 3 <= 6), 2 against 5 are undecided and
  // cost both, and 3 against 8 count as two symbols because neither read has two lines or fewer.
  const Case cases[] = {
      {"row below, outvoted", RowRead(EAN_13, true, 102, 298, 50, 1), true, 4, kRowRemoved},
      {"row above, rotated view", RowRead(EAN_13, false, 102, 298, 2, 2), false, 8, kRowRemoved},
      {"UPC-A row across an EAN-13 symbol", RowRead(UPC_A, true, 102, 298, 45, 1), true, 30,
       kRowRemoved},
      {"three to one", RowRead(EAN_13, true, 102, 298, 50, 2), true, 6, kRowRemoved},
      {"close vote", RowRead(EAN_13, true, 102, 298, 50, 2), true, 5, kBothRemoved},
      {"tie inside the symbol", RowRead(EAN_13, true, 102, 298, 25, 1), true, 1, kBothRemoved},
      {"other orientation", RowRead(EAN_13, false, 102, 298, 50, 1), true, 30, kBothStay},
      {"other format", RowRead(CODE_128, true, 102, 298, 50, 1), true, 30, kBothStay},
      {"beside the symbol", RowRead(EAN_13, true, 320, 500, 25, 1), true, 30, kBothStay},
      {"beyond its reach", RowRead(EAN_13, true, 102, 298, 120, 1), true, 1, kBothStay},
      {"two symbols read on several lines", RowRead(EAN_13, true, 102, 298, 50, 3), true, 8,
       kBothStay},
  };
  for (const Case& c : cases) {
    Candidates candidates;
    // The row comes first, so the cases also show that the vote order, not the slot order, decides
    // which read is removed, and that survivors keep their slot order.
    candidates.candidates = {c.row, StrongRead(EAN_13, c.symbol_horizontal, c.symbol_votes)};
    candidates.RemoveConflictingOnedReads();
    switch (c.outcome) {
      case kBothStay:
        EXPECT_THAT(Texts(candidates), ElementsAre("5901234123457", "4006381333931")) << c.name;
        break;
      case kRowRemoved:
        EXPECT_THAT(Texts(candidates), ElementsAre("4006381333931")) << c.name;
        break;
      case kBothRemoved:
        EXPECT_THAT(Texts(candidates), ElementsAre()) << c.name;
        break;
    }
  }
}

// One number read as UPC-A on some rows and as EAN-13 with its leading zero
// on others is no conflict.
TEST(CandidatesTest, UpcAAndItsEan13FormAgree) {
  // Both texts become "0036000291452" once the UPC-A one gets its leading zero. If they counted as
  // different, one vote each would make the pair undecided and remove both.
  Candidates candidates;
  candidates.candidates = {Make(UPC_A, "036000291452", {{100, 20}, {300, 20}}, 1),
                           Make(EAN_13, "0036000291452", {{100, 24}, {300, 24}}, 1)};
  candidates.RemoveConflictingOnedReads();
  EXPECT_EQ(candidates.candidates.size(), 2u);
}

// A misread that the symbol's majority overrules cannot also take down a
// separate, weaker symbol next to it, whatever the order of the results.
TEST(CandidatesTest, OverruledMisreadDoesNotRemoveItsNeighbour) {
  // Across the lines the misread at 48 is 8 from the symbol and 47 from the neighbour, both within
  // the reach of 50, while symbol and neighbour are 56 apart and never conflict. The misread falls
  // first (9 * 3 <= 30); were it still counted, its 9 votes would outvote the neighbour's 1.
  const Candidate symbol = StrongRead(EAN_13, true, 30);
  const Candidate misread = Make(EAN_13, "5901234123457", {{100, 48}, {300, 48}}, 9);
  const Candidate neighbour = Make(EAN_13, "9780201379624", {{100, 96}, {300, 96}}, 1);
  for (const std::vector<Candidate>& order :
       {std::vector<Candidate>{symbol, misread, neighbour},
        std::vector<Candidate>{neighbour, misread, symbol}}) {
    Candidates candidates;
    candidates.candidates = order;
    candidates.RemoveConflictingOnedReads();
    EXPECT_THAT(Texts(candidates), UnorderedElementsAre("4006381333931", "9780201379624"));
  }
  // With one vote each, misread and neighbour would form an undecided pair. The symbol has already
  // removed the misread, and the undecided pass skips removed reads.
  Candidates undecided;
  undecided.candidates = {symbol, Make(EAN_13, "5901234123457", {{100, 48}, {300, 48}}, 1),
                          neighbour};
  undecided.RemoveConflictingOnedReads();
  EXPECT_THAT(Texts(undecided), ElementsAre("4006381333931", "9780201379624"));
}

// In a 100 x 100 image "near" is centred and has distance 0, yet "qr-far", at 89 * 89 * 2 = 15842,
// still precedes it, because distance is compared only between results that are both QR Code or
// both not.
TEST(CandidatesTest, SortPutsQrCodesFirstThenNearestTheCentre) {
  Candidates candidates;
  candidates.candidates = {Make(CODE_128, "near", {{45, 45}, {55, 55}}),
                           Make(EAN_8, "far", {{0, 0}, {10, 10}}),
                           Make(QR_CODE, "qr-far", {{90, 90}, {99, 99}}),
                           Make(QR_CODE, "qr-near", {{40, 40}, {60, 60}})};
  candidates.Sort(100, 100);
  EXPECT_THAT(Texts(candidates), ElementsAre("qr-near", "qr-far", "near", "far"));
}

// Coordinates far outside any image, or not numbers, must not overflow the
// distance arithmetic or break the ordering.
TEST(CandidatesTest, SortAndDedupSurviveExtremeCoordinates) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  Candidates candidates;
  // No two of these boxes overlap, so Dedup keeps all four. A NaN coordinate never replaces a
  // bound, which leaves that box with its minimum x above its maximum, and a result without points
  // gets a box inverted in the same way. "none" leads as the only QR Code result.
  candidates.candidates = {Make(CODE_128, "huge", {{1e30f, 1e30f}, {-1e30f, 1e30f}}),
                           Make(EAN_8, "nan", {{kNaN, 0}, {kNaN, 1}}),
                           Make(QR_CODE, "none", {}),
                           Make(ITF, "normal", {{10, 10}, {20, 10}})};
  candidates.Dedup();
  candidates.Sort(100, 100);
  EXPECT_EQ(candidates.candidates.size(), 4u);
  EXPECT_EQ(candidates.candidates[0].text, "none");
}

// Two valid codes of one format both stay, even with equal boxes, since this pass ignores
// position.
TEST(CandidatesTest, RemoveDuplicateInvalidCodes) {
  Candidates candidates;
  candidates.candidates = {Make(QR_CODE, "a", {{0, 0}}), Make(QR_CODE, "b", {{0, 0}})};
  candidates.RemoveDuplicateInvalidCodes();
  EXPECT_EQ(candidates.candidates.size(), 2u);

  Candidate invalid = Make(DOVRA_CODE, "invalid", {{0, 0}});
  invalid.dedup_counter = 2;
  Candidate worse = Make(DOVRA_CODE, "worse", {{0, 0}});
  worse.dedup_counter = 1;
  Candidate better = Make(DOVRA_CODE, "better", {{0, 0}});
  better.dedup_counter = 3;
  // "worse" (1) loses to "invalid" (2) and is erased; "better" (3) then takes over slot 0, ahead
  // of "q", instead of staying at the end.
  candidates.candidates = {invalid, Make(QR_CODE, "q", {{0, 0}}), worse, better};
  candidates.RemoveDuplicateInvalidCodes();
  EXPECT_THAT(Texts(candidates), ElementsAre("better", "q"));

  // A counter of 0 marks a valid code and beats any invalid rank, so it is not compared as the
  // lowest number.
  candidates.candidates = {invalid, Make(DOVRA_CODE, "valid", {{0, 0}})};
  candidates.RemoveDuplicateInvalidCodes();
  EXPECT_THAT(Texts(candidates), ElementsAre("valid"));
}

}  // namespace
}  // namespace pelindor
