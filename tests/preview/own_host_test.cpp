#include "preview/own_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

TEST(OwnHostTest, OnlyTheLoopbackNamesWithThePreviewsPortAreItsOwn) {
  struct Row {
    std::string host;
    bool own;
  };
  const std::vector<Row> rows = {
      {"127.0.0.1:8123", true},
      {"localhost:8123", true},
      {"LocalHost:8123", true},
      {"[::1]:8123", true},
      // A page elsewhere that points a name of its own at 127.0.0.1 sends that name.
      {"evil.example:8123", false},
      {"evil.example", false},
      {"127.0.0.1.evil.example:8123", false},
      {"localhost.evil.example:8123", false},
      {"evil.example:8123@127.0.0.1:8123", false},
      // The right name with another port, or none, is another origin.
      {"127.0.0.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:80", false},
      {"127.0.0.1:81234", false},
      {"127.0.0.1:08123", false},
      {"localhost:8124", false},
      // Spellings a resolver may accept for the loopback, but no browser sends for this one.
      {"localhost.:8123", false},
      {"127.1:8123", false},
      {"2130706433:8123", false},
      {"::1:8123", false},
      {"[::ffff:127.0.0.1]:8123", false},
      {" 127.0.0.1:8123", false},
      {"127.0.0.1:8123 ", false},
      {std::string("127.0.0.1\0:8123", 15), false},
      {":8123", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(isOwnHost(row.host, 8123), row.own);
  }
  EXPECT_FALSE(isOwnHost("127.0.0.1:0", 0));  // before the port is known, nothing is its own
}

}  // namespace
}  // namespace qz
