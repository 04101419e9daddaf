// Comparing two renderings pixel by pixel, and storing pictures as PNG.
#include <gtest/gtest.h>

#include <zlib.h>

#include "report/picture_diff.h"
#include "report/png_file.h"

namespace qz {
namespace {

PagePicture filled(int width, int height, std::uint8_t grey) {
  PagePicture picture{width, height, {}};
  picture.rgba.assign(static_cast<std::size_t>(width * height * 4), grey);
  for (std::size_t at = 3; at < picture.rgba.size(); at += 4) picture.rgba[at] = 255;
  return picture;
}

TEST(PictureDifference, CountsPixelsBeyondTheToleranceOnEqualSizesOnly) {
  const PagePicture base = filled(4, 3, 100);
  PagePicture under = base;
  under.rgba[5 * 4 + 1] = static_cast<std::uint8_t>(100 + kPixelTolerance);  // green, pixel 5
  PagePicture over = base;
  over.rgba[5 * 4 + 2] = static_cast<std::uint8_t>(100 - kPixelTolerance - 1);  // blue, pixel 5

  struct Row {
    const char* name;
    PagePicture second;
    bool compared;
    std::int64_t differing;
  } rows[] = {
      {"identical", base, true, 0},
      {"one pixel within the tolerance", under, true, 0},
      {"one pixel beyond it", over, true, 1},
      {"another height", filled(4, 4, 100), false, 0},
      {"another width", filled(3, 3, 100), false, 0},
      {"bytes missing", PagePicture{4, 3, std::vector<std::uint8_t>(47, 100)}, false, 0},
      {"no picture", PagePicture{}, false, 0},
  };
  for (const Row& row : rows) {
    const PictureDifference difference = comparePictures(base, row.second);
    EXPECT_EQ(difference.compared, row.compared) << row.name;
    EXPECT_EQ(difference.differing, row.differing) << row.name;
    if (!row.compared) {
      EXPECT_TRUE(difference.marks.empty()) << row.name;
      continue;
    }
    EXPECT_EQ(difference.total, 12) << row.name;
    EXPECT_DOUBLE_EQ(difference.share(), static_cast<double>(row.differing) / 12) << row.name;
    ASSERT_TRUE(difference.marks.wellFormed()) << row.name;
  }

  // The marks picture paints the differing pixel red and keeps the others grey.
  const PagePicture marks = comparePictures(base, over).marks;
  EXPECT_EQ(marks.rgba[5 * 4 + 0], 230);
  EXPECT_EQ(marks.rgba[5 * 4 + 1], 0);
  EXPECT_EQ(marks.rgba[0], marks.rgba[1]);
  EXPECT_EQ(marks.rgba[1], marks.rgba[2]);
}

// A page not drawn yet comes out as one colour: such a picture is blank, and so is none; one
// pixel of another colour, anywhere (the last one too), is a drawn page.
TEST(PictureDifference, APictureOfOneColourOrNoneIsBlank) {
  PagePicture lastDiffers = filled(3, 2, 255);
  lastDiffers.rgba[5 * 4 + 3] = 254;  // the alpha of the last pixel
  PagePicture firstDiffers = filled(3, 2, 255);
  firstDiffers.rgba[0] = 0;
  const struct {
    const char* name;
    PagePicture picture;
    bool blank;
  } rows[] = {
      {"white", filled(3, 2, 255), true},
      {"one grey", filled(3, 2, 90), true},
      {"one pixel", filled(1, 1, 0), true},
      {"none", PagePicture{}, true},
      {"bytes missing", PagePicture{2, 2, std::vector<std::uint8_t>(15, 0)}, true},
      {"last pixel differs", lastDiffers, false},
      {"first pixel differs", firstDiffers, false},
  };
  for (const auto& row : rows) EXPECT_EQ(isBlank(row.picture), row.blank) << row.name;
}

std::uint32_t bigEndianAt(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(PngFile, HoldsTheSizeAndThePixelsRowByRow) {
  PagePicture picture = filled(3, 2, 7);
  picture.rgba[(1 * 3 + 2) * 4] = 200;  // the last pixel's red
  const std::string png = encodePng(picture);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndianAt(png, 16), 3u);
  EXPECT_EQ(bigEndianAt(png, 20), 2u);
  // The data chunk inflates to the rows, each after its filter byte.
  const std::size_t dataAt = 8 + 25;
  ASSERT_EQ(png.substr(dataAt + 4, 4), "IDAT");
  const std::uint32_t length = bigEndianAt(png, dataAt);
  std::string rows(2 * (1 + 12), '\0');
  uLongf size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                       reinterpret_cast<const Bytef*>(png.data() + dataAt + 8), length),
            Z_OK);
  ASSERT_EQ(size, rows.size());
  EXPECT_EQ(rows[0], '\0');
  EXPECT_EQ(static_cast<unsigned char>(rows[13 + 1 + 8]), 200);
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");

  EXPECT_TRUE(encodePng(PagePicture{2, 2, std::vector<std::uint8_t>(3)}).empty());
}

}  // namespace
}  // namespace qz
