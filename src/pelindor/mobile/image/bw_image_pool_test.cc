#include "pelindor/mobile/image/bw_image_pool.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// Fills `image` with a pattern of its own per `seed` and builds its rows.
void Draw(BwImage& image, int width, int height, int seed) {
  image.Reset(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = (y + seed) % 5; x < width; x += 2 + (x + seed) % 4) image.Set(x, y);
  }
  image.BuildRleImage();
  image.BuildRotatedRleImage(true);
}

void ExpectSameRows(BwImage& a, BwImage& b) {
  for (const bool rotated : {false, true}) {
    a.set_rotated(rotated);
    b.set_rotated(rotated);
    ASSERT_EQ(a.height(), b.height());
    for (int i = 0; i < a.height(); ++i) {
      ASSERT_EQ(a.GetRleRow(i).rle, b.GetRleRow(i).rle) << rotated << " " << i;
      ASSERT_EQ(a.GetRleRow(i).rle_position, b.GetRleRow(i).rle_position);
    }
  }
  a.set_rotated(false);
  b.set_rotated(false);
}

TEST(BwImagePoolTest, ReturnedImageIsLentAgainWithItsMemory) {
  BwImagePool pool;
  const BwImage* first = nullptr;
  size_t reserved = 0;
  {
    BwImagePool::Lease image = pool.Acquire();
    Draw(*image, 120, 40, 1);
    first = &*image;
    reserved = image->ReservedBytes();
  }
  EXPECT_EQ(pool.IdleCount(), 1u);
  BwImagePool::Lease again = pool.Acquire();
  EXPECT_EQ(&*again, first);
  EXPECT_EQ(pool.IdleCount(), 0u);
  // A smaller crop next keeps the rows the larger one grew.
  Draw(*again, 30, 20, 2);
  EXPECT_GE(again->ReservedBytes(), reserved);
}

TEST(BwImagePoolTest, LargeImagesAreFreedAndIdleImagesCapped) {
  BwImagePool pool;
  {
    BwImagePool::Lease large = pool.Acquire();
    // About 4.4 MB of pixels alone.
    large->Reset(6000, 6000);
    EXPECT_GT(large->ReservedBytes(), BwImagePool::kMaxKeptBytes);
  }
  EXPECT_EQ(pool.IdleCount(), 0u);
  {
    std::vector<BwImagePool::Lease> leases;
    leases.reserve(BwImagePool::kMaxIdle + 2);
    for (size_t i = 0; i < BwImagePool::kMaxIdle + 2; ++i) leases.emplace_back(pool.Acquire());
  }
  EXPECT_EQ(pool.IdleCount(), BwImagePool::kMaxIdle);
}

// Images just under the size kept one by one are kept only as far as all
// the idle images together stay within kMaxIdleBytes, however few they are;
// taking one out makes room for another.
TEST(BwImagePoolTest, IdleImagesTogetherStayWithinTheirBytes) {
  BwImagePool pool;
  size_t each = 0;
  {
    std::vector<BwImagePool::Lease> leases;
    for (size_t i = 0; i < BwImagePool::kMaxIdle; ++i) {
      leases.emplace_back(pool.Acquire());
      // About 3.1 MB of pixels and the rows' slots.
      leases.back()->Reset(5000, 5000);
      each = leases.back()->ReservedBytes();
    }
    ASSERT_LE(each, BwImagePool::kMaxKeptBytes);
  }
  const size_t fit = BwImagePool::kMaxIdleBytes / each;
  ASSERT_LT(fit, BwImagePool::kMaxIdle);
  EXPECT_EQ(pool.IdleCount(), fit);
  {
    BwImagePool::Lease taken = pool.Acquire();
    EXPECT_EQ(pool.IdleCount(), fit - 1);
  }
  EXPECT_EQ(pool.IdleCount(), fit);
  // Small images fill the count, not the bytes.
  BwImagePool small_pool;
  {
    std::vector<BwImagePool::Lease> leases;
    for (size_t i = 0; i < BwImagePool::kMaxIdle; ++i) {
      leases.emplace_back(small_pool.Acquire());
      Draw(*leases.back(), 200, 120, static_cast<int>(i));
    }
  }
  EXPECT_EQ(small_pool.IdleCount(), BwImagePool::kMaxIdle);
}

// Threads borrowing from one pool never share an image: each builds the
// rows of its own pattern and finds them unchanged after the others ran.
TEST(BwImagePoolTest, ThreadsEachGetTheirOwnImage) {
  BwImagePool pool;
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &failures, t] {
      BwImage expected;
      for (int round = 0; round < kRounds; ++round) {
        const int width = 17 + (round * 7 + t) % 90;
        const int height = 9 + (round * 3 + t) % 50;
        Draw(expected, width, height, t);
        BwImagePool::Lease image = pool.Acquire();
        Draw(*image, width, height, t);
        std::this_thread::yield();
        for (int y = 0; y < height; ++y) {
          if (image->GetRleRow(y).rle != expected.GetRleRow(y).rle) ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  EXPECT_LE(pool.IdleCount(), BwImagePool::kMaxIdle);
  BwImagePool::Lease image = pool.Acquire();
  BwImage fresh;
  Draw(*image, 64, 33, 3);
  Draw(fresh, 64, 33, 3);
  ExpectSameRows(*image, fresh);
}

}  // namespace
}  // namespace pelindor
