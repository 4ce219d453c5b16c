/*
 * Checks that text reaches the caller's string after each statement without a flush, behind what
 * it already held.
 */
#include "strings/ostringstream.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(OStringStreamTest, AppendsAtOnceWithoutFlush) {
  std::string target = "x=";
  VISTRELx_strings::OStringStream stream(&target);
  stream << 5u;
  EXPECT_EQ(target, "x=5");
  stream << ' ' << -3 << " and " << std::string("text") << 'c';
  EXPECT_EQ(target, "x=5 -3 and textc");
  EXPECT_EQ(stream.str(), &target);
}

}  // namespace
