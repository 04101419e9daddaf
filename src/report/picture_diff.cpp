/*
 * Compares two equal-sized RGBA renderings pixel by pixel, and checks whether a picture has only
 * one colour. comparePictures counts the pixels where any channel differs by more than the
 * tolerance. It also builds a marks picture: the first rendering faded to grey with differing
 * pixels painted red.
 */
#include "report/picture_diff.h"

#include <cstdlib>
#include <cstring>

namespace qz {
namespace {

bool pixelDiffers(const std::uint8_t* a, const std::uint8_t* b, int tolerance) {
  for (int channel = 0; channel < 4; ++channel)
    if (std::abs(int{a[channel]} - int{b[channel]}) > tolerance) return true;
  return false;
}

// Light enough that the red marks stand out, dark enough that the page's shapes still show.
void writeFaded(const std::uint8_t* from, std::uint8_t* to) {
  // A weighted grey from 0 to 255, compressed into 170..255: black becomes 170 and white becomes
  // 255.
  const int grey = (from[0] * 3 + from[1] * 6 + from[2]) / 10;
  const auto faded = static_cast<std::uint8_t>(170 + grey / 3);
  to[0] = to[1] = to[2] = faded;
  to[3] = 255;
}

void writeMark(std::uint8_t* to) {
  to[0] = 230;
  to[1] = 0;
  to[2] = 0;
  to[3] = 255;
}

}  // namespace

bool isBlank(const PagePicture& picture) {
  if (!picture.wellFormed()) return true;
  const std::uint8_t* first = picture.rgba.data();
  // Each pixel is compared with the first one, and the first mismatch ends the check. A malformed
  // picture has already counted as blank.
  for (std::size_t at = 4; at < picture.rgba.size(); at += 4)
    if (std::memcmp(first, first + at, 4) != 0) return false;
  return true;
}

PictureDifference comparePictures(const PagePicture& first, const PagePicture& second,
                                  int tolerance) {
  PictureDifference result;
  if (!first.wellFormed() || !second.wellFormed() || first.width != second.width ||
      first.height != second.height)
    return result;
  result.compared = true;
  result.total = static_cast<std::int64_t>(first.width) * first.height;
  result.marks.width = first.width;
  result.marks.height = first.height;
  result.marks.rgba.resize(first.rgba.size());
  for (std::size_t at = 0; at < first.rgba.size(); at += 4) {
    std::uint8_t* mark = result.marks.rgba.data() + at;
    if (pixelDiffers(first.rgba.data() + at, second.rgba.data() + at, tolerance)) {
      ++result.differing;
      writeMark(mark);
    } else {
      writeFaded(first.rgba.data() + at, mark);
    }
  }
  return result;
}

}  // namespace qz
