/*
 * Accepts a Host value only when it ends in ':' and the exact decimal port, with a loopback name
 * before it, ASCII case ignored.
 */
#include "preview/own_host.h"

#include <array>
#include <string>

namespace qz {
namespace {

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool isOwnHost(std::string_view host, int port) {
  if (port <= 0) return false;
  const std::string suffix = ":" + std::to_string(port);
  // A host no longer than the suffix, such as ":8080" alone, has no name and is refused.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix)
    return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  constexpr std::array<std::string_view, 3> kLoopbackNames = {"127.0.0.1", "localhost", "[::1]"};
  for (const std::string_view own : kLoopbackNames)
    if (sameIgnoringAsciiCase(name, own)) return true;
  return false;
}

}  // namespace qz
