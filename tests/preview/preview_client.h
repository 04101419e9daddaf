#pragma once
// Clients for the preview tests: libcurl for ordinary requests, and a raw socket for targets
// that a client library would tidy up before sending ("..", backslashes, NUL escapes).
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qz::test {

struct HttpReply {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  long newConnections = 0;  // connections libcurl opened for this request

  // The value of a header (name in lower case), empty when it was not sent.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

struct HttpAsk {
  std::vector<std::string> headers;  // "Range: bytes=0-9"
  std::string method = "GET";        // "HEAD" sends no body back
};

// One request with a fresh client; the URL's path is sent as written (no dot-segment tidying).
HttpReply fetchUrl(const std::string& url, const HttpAsk& ask = {});

// Several requests in order on one client, which keeps its connection alive between them.
std::vector<HttpReply> fetchInTurn(const std::vector<std::string>& urls);

// Sends "GET <target> HTTP/1.1" with a Host header and "Connection: close" byte for byte, and
// reads the answer up to the close: status and body. Status 0 when nothing came back. The
// Host header is "127.0.0.1:<port>" unless `hostLines` gives the header lines to send in its
// place (each ending in CR LF; empty for none).
HttpReply rawGet(int port, const std::string& target, const std::string& extraHeaders = {},
                 const std::optional<std::string>& hostLines = std::nullopt);

}  // namespace qz::test
