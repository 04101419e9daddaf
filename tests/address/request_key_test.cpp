// The key one request is known by: every spelling of one address gives the same key, and
// the key is the address as it goes on the request line.
#include "address/request_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qz {
namespace {

struct KeyCase {
  std::string address, key;
};

void expectKeys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(requestKey(c.address), c.key);
  }
}

TEST(RequestKey, WorksOutDotPiecesAsABrowserDoes) {
  expectKeys({
      {"http://site.example/d/same.gif", "http://site.example/d/same.gif"},
      {"http://site.example/d/./same.gif", "http://site.example/d/same.gif"},
      {"http://site.example/d/x/../same.gif", "http://site.example/d/same.gif"},
      {"http://site.example/d/x/y/../../same.gif", "http://site.example/d/same.gif"},
      {"http://site.example/../../same.gif", "http://site.example/same.gif"},
      {"http://site.example/d/%2e/x/%2E%2e/same.gif", "http://site.example/d/same.gif"},
      {"http://site.example/d/.%2e/same.gif", "http://site.example/same.gif"},
      {"http://site.example/d/x/..", "http://site.example/d/"},
      {"http://site.example/d/.", "http://site.example/d/"},
      {"http://site.example/..", "http://site.example/"},
      // Not dot pieces: more dots, dots within a name, "%2e" beside other text.
      {"http://site.example/.../a..b/.x/%2ex/same.gif",
       "http://site.example/.../a..b/.x/%2ex/same.gif"},
      // Empty pieces stay, as the browser keeps them.
      {"http://site.example/a//b/../c", "http://site.example/a//c"},
      // Dots in the query are the query's own.
      {"http://site.example/a/?p=../x/./y", "http://site.example/a/?p=../x/./y"},
  });
}

TEST(RequestKey, NormalisesSchemeHostPortAndFragment) {
  expectKeys({
      {"HTTP://Site.EXAMPLE/A.gif", "http://site.example/A.gif"},
      {"http://site.example:80/a.gif", "http://site.example/a.gif"},
      {"https://site.example:443/a.gif", "https://site.example/a.gif"},
      {"https://site.example:80/a.gif", "https://site.example:80/a.gif"},
      {"http://site.example:0080/a.gif", "http://site.example/a.gif"},
      {"http://site.example:08080/a.gif", "http://site.example:8080/a.gif"},
      {"http://site.example:/a.gif", "http://site.example/a.gif"},
      {"http://site.example", "http://site.example/"},
      {"http://site.example?q=1", "http://site.example/?q=1"},
      {"http://site.example/a.gif#top", "http://site.example/a.gif"},
      {"http://site.example/a.gif?v=2#top", "http://site.example/a.gif?v=2"},
      {"http://site.example/a.gif?V=2", "http://site.example/a.gif?V=2"},
      {"http://User:Pw@Site.Example:80/a", "http://User:Pw@site.example/a"},
      {"http://[::1]:80/a", "http://[::1]/a"},
      {"http://[::1]:8080/a", "http://[::1]:8080/a"},
      // A host "." or ".." is a host like any other: no path piece ever becomes the host.
      {"http://./evil.example/../a", "http://./a"},
      {"http://../a/./b", "http://../a/b"},
  });
}

TEST(RequestKey, EncodesWhatTheRequestLineEncodes) {
  expectKeys({
      {"http://site.example/a b/\xe5\x9b\xbe.gif", "http://site.example/a%20b/%E5%9B%BE.gif"},
      {"http://site.example/a%20b/x.gif", "http://site.example/a%20b/x.gif"},
      {"http://site.example/a\x7f.gif?q=\t", "http://site.example/a%7F.gif?q=%09"},
      // Hex digits keep their case: the server gets them as written.
      {"http://site.example/%7e/%7E", "http://site.example/%7e/%7E"},
  });
}

// Keying a key changes nothing: an address the capture met once as written and once as sent
// (escaped) must be one request. Hosts with bytes above 0x7F or control bytes once gave two
// keys, the host being lowered before its escapes were written in capitals.
TEST(RequestKey, KeyOfAKeyIsTheKey) {
  const std::vector<KeyCase> escapedHosts = {
      {"http://\xC6/", "http://%C6/"},
      {"http://%c6/", "http://%C6/"},
      {"http://A\x01" "B/x", "http://a%01b/x"},
      {"http://[\xC6]:81/a", "http://[%C6]:81/a"},
      {"http://%4a%4A/", "http://%4A%4A/"},
  };
  expectKeys(escapedHosts);

  // Random addresses from the bytes that matter to the key, the same ones on every run.
  const std::string alphabet = std::string("hHzZ09:/.@[]?#%2eE ") + '\0' + "\x01\x7f\x80\xc6\xC3";
  std::mt19937 random(29);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 14);
  for (int round = 0; round < 20000; ++round) {
    std::string address = round % 2 ? "http://" : "HTTPS://";
    for (std::size_t n = length(random); n > 0; --n) address += alphabet[pick(random)];
    const std::string key = requestKey(address);
    ASSERT_EQ(requestKey(key), key) << "address: " << ::testing::PrintToString(address);
  }
}

TEST(RequestKey, LeavesWhatIsNoHttpAddressAsItIs) {
  for (const std::string& address :
       {std::string(), std::string("site.example/a/../b.gif"), std::string("ftp://h/a/../b"),
        std::string("file:///etc/../passwd"), std::string("http:///a/../b"),
        std::string("http://user@/a/../b"), std::string("http://h:8o/a/../b"),
        std::string("http://h:65536/a/../b"), std::string("http://h:-1/a"),
        std::string("http://[::1/a/../b"), std::string("http://[::1]x/a/../b"),
        std::string("http:/h/a/../b"), std::string(" http://h/a/../b")}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(requestKey(address), address);
  }
}

}  // namespace
}  // namespace qz
