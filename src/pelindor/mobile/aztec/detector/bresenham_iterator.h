// An integer line walker that stops where the line leaves a rectangle.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_BRESENHAM_ITERATOR_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_BRESENHAM_ITERATOR_H_

#include <cstdint>

namespace pelindor {

class BresenhamIterator {
 public:
  // The walker for the line through (x, y) with direction (dx, dy), bounded
  // by the inclusive rectangle [min_x, max_x] x [min_y, max_y]. The axis
  // with the larger absolute delta is the major one (x on ties).
  static BresenhamIterator NewLine(int x, int y, int dx, int dy, int min_x,
                                   int min_y, int max_x, int max_y);
  // The same with the arguments in (major, minor) order.
  static BresenhamIterator NewBoundedLine(bool x_major, int start_major,
                                          int start_minor, int d_major,
                                          int d_minor, int min_major,
                                          int min_minor, int max_major,
                                          int max_minor);

  // Moves one step; false once the walk has passed its last major
  // coordinate.
  bool Next();

  int x() const { return x_major_ ? major_ : minor_; }
  int y() const { return x_major_ ? minor_ : major_; }

 private:
  bool x_major_ = true;
  int8_t major_step_ = 1;
  int8_t minor_step_ = 1;
  int major_delta_ = 0;
  int minor_delta_ = 0;
  int end_ = 0;
  int error_ = 0;
  int major_ = 0;
  int minor_ = 0;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_BRESENHAM_ITERATOR_H_
