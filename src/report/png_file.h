#pragma once
// Pictures as PNG files: what the report shows beside its HTML. Written with zlib alone, so
// the report needs no picture library.
#include <string>

#include "report/picture.h"

namespace qz {

// The PNG bytes of a well-formed picture (8-bit RGBA, no interlace); empty for any other.
std::string encodePng(const PagePicture& picture);

}  // namespace qz
