/*
 * Turns engine cookies into Netscape cookies.txt lines and keeps a mutex-guarded list of offered
 * cookies, one per domain, path and name. offer moves a replaced cookie to the end, so the next
 * takeNew hands it out again; takeNew returns everything past taken_ and then advances it.
 */
#include "capture/browser_cookies.h"

#include <algorithm>

namespace qz {
namespace {

// Tabs, CR, LF and NUL are dropped, so no field can add a column or a line.
std::string withoutBreaks(const std::string& field) {
  std::string clean;
  clean.reserve(field.size());
  for (char c : field)
    if (c != '\t' && c != '\r' && c != '\n' && c != '\0') clean += c;
  return clean;
}

bool sameCookie(const BrowserCookie& a, const BrowserCookie& b) {
  return a.domain == b.domain && a.path == b.path && a.name == b.name;
}

}  // namespace

std::string netscapeCookieLine(const BrowserCookie& cookie) {
  std::string domain = withoutBreaks(cookie.domain);
  // A cookie for the subdomains too is written with a leading dot, as browsers export it.
  if (!cookie.hostOnly && !domain.empty() && domain.front() != '.') domain.insert(0, ".");
  // A host-only cookie loses a leading dot, so ".example.com" is written "example.com" with FALSE.
  if (cookie.hostOnly && !domain.empty() && domain.front() == '.') domain.erase(0, 1);
  std::string line = cookie.httpOnly ? "#HttpOnly_" : "";
  line += domain;
  line += cookie.hostOnly ? "\tFALSE\t" : "\tTRUE\t";
  line += withoutBreaks(cookie.path.empty() ? "/" : cookie.path);
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  // A negative expiry is written as 0.
  line += std::to_string(std::max<std::int64_t>(cookie.expires, 0));
  line += "\t" + withoutBreaks(cookie.name) + "\t" + withoutBreaks(cookie.value);
  return line;
}

void BrowserCookies::offer(BrowserCookie cookie) {
  std::lock_guard lock(mutex_);
  // A replaced cookie is offered again as new, so the jar takes its later value.
  const auto earlier = std::find_if(all_.begin(), all_.end(),
                                    [&](const BrowserCookie& c) { return sameCookie(c, cookie); });
  if (earlier != all_.end()) {
    const auto index = static_cast<std::size_t>(earlier - all_.begin());
    all_.erase(earlier);
    // Keeps the untaken tail aligned: with 3 cookies, taken_ 2, replacing index 0 leaves taken_ 1,
    // so takeNew returns the third and the replacement.
    if (index < taken_) --taken_;
  } else if (all_.size() >= kMaxCookies) {
    ++dropped_;
    return;
  }
  all_.push_back(std::move(cookie));
}

std::vector<BrowserCookie> BrowserCookies::takeNew() {
  std::lock_guard lock(mutex_);
  std::vector<BrowserCookie> fresh(all_.begin() + static_cast<std::ptrdiff_t>(taken_), all_.end());
  taken_ = all_.size();
  return fresh;
}

std::vector<BrowserCookie> BrowserCookies::all() const {
  std::lock_guard lock(mutex_);
  return all_;
}

std::size_t BrowserCookies::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace qz
