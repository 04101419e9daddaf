#pragma once
// Cookies the browser engine holds for a capture: those of the login window's profile (where
// the user logged in or accepted a consent banner) and, in preprocessing mode, those the page
// and its scripts set while the hidden page loads. The engine's side offers them here on the
// GUI thread as they become known; the capture's side takes what is new into its own jar
// before it starts transfers, so its requests carry what the engine's carried.
//
// Thread-safe; bounded (a page that sets cookies without end cannot grow it past kMaxCookies:
// further ones are counted and dropped).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qz {

struct BrowserCookie {
  std::string domain;       // as the cookie was scoped: "example.com", or ".example.com"
  bool hostOnly = true;     // sent to `domain` alone, not to its subdomains
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  std::int64_t expires = 0;  // seconds since the epoch; 0 for a cookie of the session
  std::string name;
  std::string value;
};

// The cookie as one line of a Netscape cookies.txt (the form libcurl's CURLOPT_COOKIELIST
// takes): domain, subdomains flag, path, secure flag, expiry, name, value, separated by tabs;
// "#HttpOnly_" before the domain of an HttpOnly cookie. Tabs and line breaks in the fields
// (which no valid cookie has) are left out, so a hostile value cannot add a line.
std::string netscapeCookieLine(const BrowserCookie& cookie);

class BrowserCookies {
 public:
  static constexpr std::size_t kMaxCookies = 4000;

  void offer(BrowserCookie cookie);
  // The cookies offered since the last call, oldest first.
  std::vector<BrowserCookie> takeNew();
  // Every cookie offered so far (a later offer of the same domain, path and name replaces
  // the earlier one).
  std::vector<BrowserCookie> all() const;
  std::size_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::vector<BrowserCookie> all_;
  std::size_t taken_ = 0;  // all_[taken_..] are new
  std::size_t dropped_ = 0;
};

}  // namespace qz
