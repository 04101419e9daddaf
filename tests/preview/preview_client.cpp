/*
 * Sends test requests to the preview server in two ways. One goes through libcurl, whose callbacks
 * gather the status, the lower-cased headers and the body into an HttpReply. The other writes the
 * request line and headers byte for byte on a loopback socket. perform sets up a handle that can
 * be reused, so fetchInTurn keeps one connection across calls while fetchUrl uses a fresh handle
 * each time.
 */
#include "preview/preview_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>

namespace qz::test {
namespace {

// libcurl write callback: it must return the whole byte count, since any other value makes libcurl
// stop the transfer with an error.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* reply) {
  static_cast<HttpReply*>(reply)->body.append(data, size * count);
  return size * count;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Header callback, called by libcurl for each header line. Lines without a colon, such as the
// status line, are skipped, and a repeated name keeps its last value. For example, "Content-Type:
// text/html\r\n" is stored under content-type as text/html.
std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* reply) {
  const std::string line(data, size * count);
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos)
    static_cast<HttpReply*>(reply)->headers[lowered(line.substr(0, colon))] =
        trimmed(line.substr(colon + 1));
  return size * count;
}

HttpReply perform(CURL* curl, const std::string& url, const HttpAsk& ask) {
  HttpReply reply;
  curl_slist* headers = nullptr;
  for (const std::string& header : ask.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // PATH_AS_IS sends dot segments unchanged, and NOPROXY "*" goes straight to the server even when
  // the environment names a proxy.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOBODY, ask.method == "HEAD" ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                   ask.method == "GET" || ask.method == "HEAD" ? nullptr : ask.method.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &appendHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  // On a failed transfer, such as a timeout, status and newConnections stay 0.
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &reply.newConnections);
  }
  // The list is detached before it is freed because fetchInTurn reuses the handle, which would
  // otherwise still point at the freed list.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return reply;
}

}  // namespace

HttpReply fetchUrl(const std::string& url, const HttpAsk& ask) {
  CURL* curl = curl_easy_init();
  HttpReply reply = perform(curl, url, ask);
  curl_easy_cleanup(curl);
  return reply;
}

std::vector<HttpReply> fetchInTurn(const std::vector<std::string>& urls) {
  CURL* curl = curl_easy_init();
  std::vector<HttpReply> replies;
  for (const std::string& url : urls) replies.push_back(perform(curl, url, {}));
  curl_easy_cleanup(curl);
  return replies;
}

HttpReply rawGet(int port, const std::string& target, const std::string& extraHeaders,
                 const std::optional<std::string>& hostLines) {
  HttpReply reply;
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{10, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return reply;
  }
  const std::string host =
      hostLines.value_or("Host: 127.0.0.1:" + std::to_string(port) + "\r\n");
  const std::string request = "GET " + target + " HTTP/1.1\r\n" + host + extraHeaders +
                              "Connection: close\r\n\r\n";
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  ::close(sock);
  // The status is the three digits after "HTTP/1.x ", at offsets 9 to 11. An answer of 12 bytes or
  // fewer leaves it at 0.
  if (answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12)
    reply.status = std::stol(answer.substr(9, 3));
  // The body is everything after the first blank line, kept exactly as it arrived.
  const std::size_t bodyStart = answer.find("\r\n\r\n");
  if (bodyStart != std::string::npos) reply.body = answer.substr(bodyStart + 4);
  return reply;
}

}  // namespace qz::test
