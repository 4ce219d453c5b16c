/*
 * Exercises GrayBuffer on caller-owned vectors and on blocks of its own, comparing pointers,
 * extents and bytes with hand-worked values. Geometry comes first, then the operations that run
 * kernels, with both their results and their refusals, and last ownership under copy, move and
 * ReleasePixels. Views point into vectors, so a vector has to outlive the buffers made from it.
 */
#include "lumora_vision/image/gray_buffer.h"

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace lumora_vision::image {
namespace {

// Neighbouring bytes differ by 7 modulo 256, and as 7 is odd, 256 consecutive bytes are all
// distinct. The values run 3, 10, 17 and so on; index 36 gives 255 and index 37 wraps to 6.
std::vector<uint8_t> Ramp(int size) {
  std::vector<uint8_t> pixels(size);
  for (int i = 0; i < size; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  return pixels;
}

TEST(GrayBufferTest, DescribesViewsAndOwnedPixels) {
  std::vector<uint8_t> pixels = Ramp(640 * 480);
  // The stride exceeds the width by 40 bytes, so a mix-up of the two would show in the checks
  // below.
  GrayBuffer view(pixels.data(), 600, 480, 640);
  EXPECT_EQ(view.data(), pixels.data());
  EXPECT_EQ(view.width(), 600);
  EXPECT_EQ(view.height(), 480);
  EXPECT_EQ(view.stride(), 640);
  const halide_buffer_t* raw = view.raw_buffer();
  EXPECT_EQ(raw->dimensions, 2);
  EXPECT_EQ(raw->type, halide_type_t(halide_type_uint, 8, 1));
  EXPECT_EQ(raw->dim[0].stride, 1);
  EXPECT_EQ(raw->dim[0].min, 0);
  EXPECT_EQ(raw->device, 0u);
  EXPECT_EQ(raw->flags, 0u);

  GrayBuffer dense(pixels.data(), 64, 32);
  EXPECT_EQ(dense.stride(), 64);
  EXPECT_EQ(view.ReleasePixels(), nullptr);

  GrayBuffer owned(33, 7);
  EXPECT_NE(owned.data(), nullptr);
  EXPECT_EQ(owned.stride(), 33);
  owned.data()[33 * 7 - 1] = 1;  // the whole block is usable
}

TEST(GrayBufferTest, CropCases) {
  std::vector<uint8_t> pixels = Ramp(640 * 480);
  {
    GrayBuffer buffer(pixels.data(), 600, 480, 640);
    // Corners are inclusive, so (599, 479) is the last pixel and this crop keeps the full image.
    EXPECT_TRUE(buffer.Crop(0, 0, 599, 479));
    EXPECT_EQ(buffer.data(), pixels.data());
    EXPECT_EQ(buffer.width(), 600);
    EXPECT_EQ(buffer.height(), 480);
  }
  {
    GrayBuffer buffer(pixels.data(), 600, 480, 640);
    EXPECT_FALSE(buffer.Crop(2, 3, 600, 5));  // x1 equals the width
    EXPECT_FALSE(buffer.Crop(-1, 3, 10, 5));
    EXPECT_FALSE(buffer.Crop(1, 3, 10, 480));
    EXPECT_EQ(buffer.data(), pixels.data());
    EXPECT_EQ(buffer.width(), 600);
    EXPECT_EQ(buffer.height(), 480);
  }
  {
    GrayBuffer buffer(pixels.data(), 600, 480, 640);
    ASSERT_TRUE(buffer.Crop(10, 20, 109, 69));
    // The start moves 20 rows of 640 bytes plus 10, or 12810 bytes; the extents are 109 - 10 + 1 =
    // 100 and 69 - 20 + 1 = 50. The stride stays at 640 because the rows are still that far apart
    // in memory.
    EXPECT_EQ(buffer.data(), pixels.data() + 20 * 640 + 10);
    EXPECT_EQ(buffer.width(), 100);
    EXPECT_EQ(buffer.height(), 50);
    EXPECT_EQ(buffer.stride(), 640);
    // A second crop is relative to the first.
    ASSERT_TRUE(buffer.Crop(1, 2, 10, 12));
    EXPECT_EQ(buffer.data(), pixels.data() + 22 * 640 + 11);
    // The minimum is still 0 after two crops, which is why their offsets add up: 10 + 1 columns
    // and 20 + 2 rows.
    EXPECT_EQ(buffer.raw_buffer()->dim[0].min, 0);
  }
  {
    GrayBuffer buffer(pixels.data(), 600, 480, 640);
    // Both corners lie inside the image, so the reversed x range is accepted and leaves 4 - 5 + 1
    // = 0 columns. The resize is where the empty image gets refused.
    ASSERT_TRUE(buffer.Crop(5, 5, 4, 9));
    EXPECT_EQ(buffer.width(), 0);
    GrayBuffer dst(10, 10);
    EXPECT_FALSE(buffer.Resize(&dst));
  }
  halide_buffer_t one_dimensional = {};
  // A zeroed descriptor has 0 dimensions, fewer than the two a crop works on.
  EXPECT_FALSE(internal::crop_buffer(0, 0, 0, 0, &one_dimensional));
  EXPECT_FALSE(internal::crop_buffer(0, 0, 0, 0, nullptr));
}

TEST(GrayBufferTest, ResizeSamplesEverySecondPixel) {
  std::vector<uint8_t> pixels = Ramp(640 * 480);
  GrayBuffer src(pixels.data(), 640, 480);
  GrayBuffer dst(320, 240);
  ASSERT_TRUE(src.Resize(&dst));
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Both scales are exactly 2, so each sample lands on a source pixel and nothing is blended
      // in: output (3, 1) is source (6, 2).
      ASSERT_EQ(dst.data()[y * 320 + x], pixels[2 * y * 640 + 2 * x]);
    }
  }
}

TEST(GrayBufferTest, FailedResizesAreReported) {
  std::vector<uint8_t> pixels = Ramp(1000 * 20);
  GrayBuffer src(pixels.data(), 1000, 20);
  // Width 0: infinite horizontal scale.
  std::vector<uint8_t> out(320 * 8, 0x42);
  GrayBuffer empty(out.data(), 0, 8);
  EXPECT_FALSE(src.Resize(&empty));
  // Fewer than 8 rows on the vector path.
  GrayBuffer short_dst(out.data(), 320, 6);
  EXPECT_FALSE(src.Resize(&short_dst));
  // Checked before the last resize, which succeeds and writes into the same bytes.
  EXPECT_EQ(out, std::vector<uint8_t>(320 * 8, 0x42));
  // A narrow source stays on the scalar path and succeeds.
  GrayBuffer narrow(pixels.data(), 15, 20);
  EXPECT_TRUE(narrow.Resize(&short_dst));
}

TEST(GrayBufferTest, RotateAndFlip) {
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2
  GrayBuffer src(pixels.data(), 3, 2);
  GrayBuffer turned(2, 3);
  ASSERT_TRUE(src.Rotate(90, &turned));
  // The first output row, 3 6, is the last source column read downwards, so 90 means a
  // counter-clockwise quarter turn.
  EXPECT_EQ(std::vector<uint8_t>(turned.data(), turned.data() + 6),
            (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
  GrayBuffer back(3, 2);
  // 90 and 270 add up to a full turn, which restores the original.
  ASSERT_TRUE(turned.Rotate(270, &back));
  EXPECT_EQ(std::vector<uint8_t>(back.data(), back.data() + 6), pixels);

  GrayBuffer mirrored(3, 2);
  ASSERT_TRUE(src.FlipHorizontally(&mirrored));
  EXPECT_EQ(std::vector<uint8_t>(mirrored.data(), mirrored.data() + 6),
            (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  ASSERT_TRUE(src.FlipVertically(&mirrored));
  EXPECT_EQ(std::vector<uint8_t>(mirrored.data(), mirrored.data() + 6),
            (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

  GrayBuffer wrong(3, 3);
  EXPECT_FALSE(src.FlipVertically(&wrong));
  EXPECT_FALSE(src.Rotate(90, &wrong));  // 3 columns need 3 input rows
}

// Resize and Rotate are tried with the pixels missing on either side, the flips on one side each.
TEST(GrayBufferTest, MissingPixelsOrDestinationAreFailures) {
  std::vector<uint8_t> pixels = Ramp(8 * 8);
  GrayBuffer src(pixels.data(), 8, 8);
  GrayBuffer no_pixels(nullptr, 8, 8);
  GrayBuffer dst(8, 8);
  EXPECT_FALSE(src.Resize(&no_pixels));
  EXPECT_FALSE(no_pixels.Resize(&dst));
  EXPECT_FALSE(src.Rotate(90, &no_pixels));
  EXPECT_FALSE(no_pixels.Rotate(90, &dst));
  EXPECT_FALSE(src.FlipHorizontally(&no_pixels));
  EXPECT_FALSE(no_pixels.FlipVertically(&dst));
  EXPECT_FALSE(src.Resize(nullptr));
  EXPECT_FALSE(src.Rotate(180, nullptr));
  EXPECT_FALSE(src.FlipHorizontally(nullptr));
  EXPECT_FALSE(src.FlipVertically(nullptr));
}

TEST(GrayBufferTest, CopiesShareTheDescription) {
  GrayBuffer owner(4, 4);
  std::fill(owner.data(), owner.data() + 16, 0);
  GrayBuffer copy(owner);
  EXPECT_EQ(copy.data(), owner.data());
  copy.data()[5] = 99;
  EXPECT_EQ(owner.data()[5], 99);
  EXPECT_EQ(copy.ReleasePixels(), nullptr);  // the copy owns nothing

  GrayBuffer target(2, 2);
  uint8_t* target_pixels = target.data();
  target = owner;  // keeps its own block, describes the other's pixels
  EXPECT_EQ(target.data(), owner.data());
  // target.data() points at the pixels of `owner`, yet the block released is the original 2 x 2
  // one, which `kept` now frees.
  std::unique_ptr<uint8_t[]> kept = target.ReleasePixels();
  EXPECT_EQ(kept.get(), target_pixels);

  GrayBuffer& self = owner;
  owner = self;
  EXPECT_EQ(owner.width(), 4);
}

TEST(GrayBufferTest, MovesTransferOwnership) {
  GrayBuffer source(8, 3);
  uint8_t* pixels = source.data();
  GrayBuffer moved(std::move(source));
  EXPECT_EQ(moved.data(), pixels);
  EXPECT_EQ(moved.width(), 8);

  GrayBuffer assigned(1, 1);
  assigned = std::move(moved);  // frees its own 1 x 1 block
  EXPECT_EQ(assigned.data(), pixels);
  EXPECT_EQ(moved.ReleasePixels(), nullptr);  // NOLINT: moved-from is usable
  GrayBuffer& self = assigned;
  assigned = std::move(self);
  EXPECT_EQ(assigned.data(), pixels);

  // `released` keeps the block alive, so the address that `assigned` still describes stays valid
  // until the end of the test.
  std::unique_ptr<uint8_t[]> released = assigned.ReleasePixels();
  EXPECT_EQ(released.get(), pixels);
  EXPECT_EQ(assigned.data(), pixels);  // the description stays
}

}  // namespace
}  // namespace lumora_vision::image
