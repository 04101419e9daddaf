#pragma once
// A rendered picture of a page as plain bytes: rows from the top, each pixel four bytes in the
// order red, green, blue, alpha. The browser room fills it; everything that compares, marks
// or stores pictures works on it without knowing the engine.
#include <cstdint>
#include <vector>

namespace qz {

struct PagePicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool empty() const { return width <= 0 || height <= 0; }
  // True when the bytes are as many as the size says, so every pixel can be read.
  bool wellFormed() const {
    return !empty() && rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
};

}  // namespace qz
