#include "pelindor/mobile/pdf417/pdf417_reader.h"

#include <zint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ZintOptions;

// Renders with rows three modules tall, as printed symbols have them.
GrayImage Render(const std::string& data, float module_size = 3,
                 int columns = 0, int level = -1,
                 int symbology = BARCODE_PDF417) {
  ZintOptions options;
  options.module_size = module_size;
  options.option_1 = level;
  options.option_2 = columns;
  auto modules = ::pelindor::testing::EncodeZint(symbology, data, options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  if (!modules.ok()) return GrayImage();
  for (float& height : modules->row_heights) height = 3;
  return ::pelindor::testing::RenderModules(*modules, options);
}

std::vector<Candidate> Read(const GrayImage& gray, bool rotated = false,
                            bool refine = false) {
  BwImage bw = LocalBlockBinarizer::Binarize(gray.view());
  if (rotated) {
    bw.BuildRotatedRleImage(true);
    bw.set_rotated(true);
  } else {
    bw.BuildRleImage();
  }
  Candidates candidates;
  Pdf417Reader::Decode(bw, gray.view(), refine, refine, nullptr, &candidates);
  return candidates.candidates;
}

TEST(Pdf417ReaderTest, ReadsPlainSymbol) {
  const GrayImage gray = Render("Hello PDF417 world 12345");
  for (bool refine : {false, true}) {
    const auto found = Read(gray, false, refine);
    ASSERT_EQ(found.size(), 1u) << refine;
    EXPECT_EQ(found[0].text, "Hello PDF417 world 12345");
    EXPECT_EQ(found[0].format, PDF417);
  }
}

}  // namespace
}  // namespace pelindor
