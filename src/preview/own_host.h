#pragma once
// Which Host a request to the preview may name. The preview listens on 127.0.0.1 only, but a
// page on any site can reach it through a name of its own that it points at 127.0.0.1 (DNS
// rebinding); such a request names that site in its Host header. Only the loopback names
// with the preview's own port are answered, so a page elsewhere can never read the copy.
#include <string_view>

namespace qz {

// True for "127.0.0.1:PORT", "localhost:PORT" (any case) and "[::1]:PORT", exactly.
bool isOwnHost(std::string_view host, int port);

}  // namespace qz
