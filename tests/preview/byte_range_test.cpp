/*
 * Checks answerRange against a table of Range header values and file sizes. A single range is cut
 * to the file and given as a first byte and a length. A range that starts at or past the end, asks
 * for zero bytes, or falls on an empty file is refused. A malformed range, a list of ranges,
 * another unit or an overflowing number falls back to the whole file, as a missing header does.
 */
#include "preview/byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

TEST(AnswerRange, OneRangeIsCutToTheFileAndTheRestIsIgnoredOrRefused) {
  struct Row {
    std::string header;
    std::uint64_t size;
    RangeAnswer answer;
    std::uint64_t first;
    std::uint64_t length;
  };
  // Worked case: "bytes=90-500" on 100 bytes has its end cut to 99, so first is 90 and length is
  // 99 - 90 + 1 = 10. "bytes=-500" asks for more than the file and gets all 100 bytes from 0.
  const std::vector<Row> rows = {
      {"bytes=0-9", 100, RangeAnswer::Part, 0, 10},
      {"bytes=10-", 100, RangeAnswer::Part, 10, 90},
      {"bytes=90-500", 100, RangeAnswer::Part, 90, 10},  // end cut to the file
      {"bytes=-5", 100, RangeAnswer::Part, 95, 5},
      {"bytes=-500", 100, RangeAnswer::Part, 0, 100},
      {"bytes=99-99", 100, RangeAnswer::Part, 99, 1},
      {" bytes= 3-4 ", 100, RangeAnswer::Part, 3, 2},
      {"bytes=100-", 100, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=100-200", 100, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-1", 0, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=5-2", 100, RangeAnswer::WholeFile, 0, 0},  // not a range: ignored
      {"bytes=0-1,5-6", 100, RangeAnswer::WholeFile, 0, 0},
      {"items=0-9", 100, RangeAnswer::WholeFile, 0, 0},
      {"bytes=a-9", 100, RangeAnswer::WholeFile, 0, 0},
      {"bytes=-", 100, RangeAnswer::WholeFile, 0, 0},
      {"bytes=1-2-3", 100, RangeAnswer::WholeFile, 0, 0},
      {"bytes=99999999999999999999-", 100, RangeAnswer::WholeFile, 0, 0},  // overflows
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    ByteRange part{};
    EXPECT_EQ(answerRange(row.header, row.size, part), row.answer);
    // Only a Part answer carries a range, so first and length are checked just for those rows.
    if (row.answer == RangeAnswer::Part) {
      EXPECT_EQ(part.first, row.first);
      EXPECT_EQ(part.length, row.length);
    }
  }
  ByteRange part{};
  EXPECT_EQ(answerRange(std::nullopt, 100, part), RangeAnswer::WholeFile);
}

}  // namespace
}  // namespace qz
