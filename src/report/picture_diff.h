#pragma once
// How far two renderings of a page differ: the share of pixels whose colour differs by more
// than a small tolerance, and a picture that marks them. Only pictures of equal size are
// compared; the renderings are taken at one fixed size, so pictures of different sizes mean
// one rendering failed, and a share computed over a cut-down overlap would hide that.
#include <cstdint>

#include "report/picture.h"

namespace qz {

// The largest difference in any one colour channel (0..255) that still counts as the same
// colour: anti-aliasing and image decoding differ by a few steps between two loads.
inline constexpr int kPixelTolerance = 24;

struct PictureDifference {
  bool compared = false;  // false: a picture missing, malformed or of another size
  std::int64_t differing = 0;
  std::int64_t total = 0;
  // The first picture faded to light grey with every differing pixel in red; empty when not
  // compared.
  PagePicture marks;

  double share() const { return total > 0 ? static_cast<double>(differing) / static_cast<double>(total) : 0.0; }
};

// True for a picture of one colour only, or none: a page not drawn (a white picture under
// load) or a failed rendering. Such a picture is never compared: any two would look alike.
bool isBlank(const PagePicture& picture);

// A pixel differs when any of its four channels differs by more than `tolerance`.
PictureDifference comparePictures(const PagePicture& first, const PagePicture& second,
                                  int tolerance = kPixelTolerance);

}  // namespace qz
