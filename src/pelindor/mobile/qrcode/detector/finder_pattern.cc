/*
 * Sorts three finder patterns into top-left, bottom-left and top-right by their centres alone: the
 * longest side picks the corner opposite it, then the sign of a cross product tells the two ends
 * apart.
 */
#include "pelindor/mobile/qrcode/detector/finder_pattern.h"

#include <cmath>

namespace pelindor {
namespace qrcode {
namespace {

float Distance(const FinderPattern& p, const FinderPattern& q) {
  return std::hypot(p.x - q.x, p.y - q.y);
}

}  // namespace

FinderPatterns OrderFinderPatterns(const FinderPattern& a,
                                   const FinderPattern& b,
                                   const FinderPattern& c, bool dark_on_light) {
  const float ab = Distance(a, b);
  const float ac = Distance(a, c);
  const float bc = Distance(b, c);
  const FinderPattern* corner;
  const FinderPattern* end1;
  const FinderPattern* end2;
  // A tie for longest that includes bc makes `a` the corner.
  if (bc >= ab && bc >= ac) {
    corner = &a;
    end1 = &b;
    end2 = &c;
  } else if (ac > ab || bc > ab) {
    corner = &b;
    end1 = &a;
    end2 = &c;
  } else {
    corner = &c;
    end1 = &a;
    end2 = &b;
  }
  // With y growing downwards, corner (0,0), end1 (1,0) and end2 (0,1) give 0*0 - 1*1 = -1, so end1
  // is top-right. Collinear centres give 0 and take the else branch.
  const float cross = (end1->y - corner->y) * (end2->x - corner->x) -
                      (end1->x - corner->x) * (end2->y - corner->y);
  FinderPatterns patterns;
  patterns.top_left = *corner;
  if (cross < 0) {
    patterns.bottom_left = *end2;
    patterns.top_right = *end1;
  } else {
    patterns.bottom_left = *end1;
    patterns.top_right = *end2;
  }
  patterns.dark_on_light = dark_on_light;
  return patterns;
}

}  // namespace qrcode
}  // namespace pelindor
