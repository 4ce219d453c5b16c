/*
 * Walks a line one major step at a time in integer arithmetic. The setup works out the last major
 * coordinate once, from the slope and the bounds, so Next only compares against it and carries the
 * minor axis in an error term.
 */
#include "pelindor/mobile/aztec/detector/bresenham_iterator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelindor {

BresenhamIterator BresenhamIterator::NewLine(int x, int y, int dx, int dy,
                                             int min_x, int min_y, int max_x,
                                             int max_y) {
  if (std::abs(dx) >= std::abs(dy)) {
    return NewBoundedLine(true, x, y, dx, dy, min_x, min_y, max_x, max_y);
  }
  return NewBoundedLine(false, y, x, dy, dx, min_y, min_x, max_y, max_x);
}

BresenhamIterator BresenhamIterator::NewBoundedLine(
    bool x_major, int start_major, int start_minor, int d_major, int d_minor,
    int min_major, int min_minor, int max_major, int max_minor) {
  BresenhamIterator it;
  it.x_major_ = x_major;
  it.major_step_ = d_major <= 0 ? -1 : 1;
  if (d_minor != 0) {
    // The major coordinate at which the minor one leaves its range. Kept in
    // float until it is known to fit, so a nearly flat line cannot overflow
    // the conversion.
    const float slope = static_cast<float>(d_minor) / d_major;
    const float intercept = start_minor - start_major * slope;
    // From (0, 0) with deltas 10 and 5 and a minor maximum of 4, the slope is 0.5 and the exit is
    // 8.
    const float exit = d_minor < 0 ? std::floor((min_minor - intercept) / slope)
                                   : std::ceil((max_minor - intercept) / slope);
    const float low = static_cast<float>(min_major) - 1;
    const float high = static_cast<float>(max_major) + 1;
    // A zero d_major makes the slope infinite and the exit NaN, which clamp would pass on to the
    // int conversion; the major bound is used instead.
    const float bounded = std::isnan(exit) ? (it.major_step_ < 0 ? low : high)
                                           : std::clamp(exit, low, high);
    const int end = static_cast<int>(bounded);
    it.end_ = it.major_step_ < 0 ? std::max(end, min_major)
                                 : std::min(end, max_major);
    it.minor_step_ = d_minor < 0 ? -1 : 1;
  } else {
    it.end_ = it.major_step_ < 0 ? min_major : max_major;
    it.minor_step_ = -1;
  }
  it.major_delta_ = std::abs(d_major);
  it.minor_delta_ = std::abs(d_minor);
  it.error_ = it.major_delta_ / 2;
  it.major_ = start_major;
  it.minor_ = start_minor;
  return it;
}

bool BresenhamIterator::Next() {
  if (major_ == end_) return false;
  // A start already beyond end_ would step away from it and not meet it, so the walk ends at once.
  if ((major_step_ > 0) != (major_ < end_)) return false;
  major_ += major_step_;
  error_ += minor_delta_;
  // One subtraction is enough while the minor delta is no larger than the major. Without the zero
  // check, a line with no direction would shift its minor coordinate on each step.
  if (error_ >= major_delta_ && major_delta_ > 0) {
    minor_ += minor_step_;
    error_ -= major_delta_;
  }
  return true;
}

}  // namespace pelindor
