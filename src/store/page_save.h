#pragma once
// Stores the page source as the first file of a capture.
#include <string>
#include <string_view>

#include "fetch/page_fetcher.h"
#include "store/capture_record.h"

namespace qz {

// Maps the page address to its local path, creates the directory, and writes the page text
// (the body up to its first zero byte) with normalised line breaks. An existing file is never
// replaced (" 已存在", not counted). A failed fetch writes nothing, logs the Red failure line
// with its reason and counts an error. On success the counters, savedPagePath and the file
// list are updated.
void savePage(StoreContext& context, const std::string& pageAddress, const FetchResult& page);

// Writes `text` to the descriptor with its line breaks normalised, in bounded pieces.
bool writeNormalisedText(int fd, std::string_view text);

}  // namespace qz
