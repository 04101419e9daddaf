#pragma once
// The cookies of one capture, in memory: libcurl's cookie engine behind a share handle, so
// that every transfer of the capture (the pool's thread and the blocking fetcher alike) sends
// what earlier answers set and keeps what its own answer sets, by the usual rules of domain,
// path, secure and expiry. Nothing is written to disk unless asked (saveCookieFile).
//
// SameSite: libcurl ignores the attribute. The capture's requests are the page's own
// subresources; to the page's own site (the common case, and the one sites gate on) a browser
// sends every matching cookie, whatever the attribute says, and so does the capture. To
// another site a browser sends only cookies marked SameSite=None (a cookie without the
// attribute counts as Lax), so that a page cannot make the browser send its logged-in
// requests to a third site. The capture is stricter than that: a request to another site
// carries no cookies at all and keeps none of its answer's (RequestHeaders::crossSite), since
// the jar may hold the user's logins to any site and the page may be hostile. Only a
// third-party cookie marked SameSite=None is lost by this.
//
// Cookies enter the jar from answers, from a Netscape cookies.txt (addNetscapeText, the format
// curl -b, wget --load-cookies and browser add-ons use) and one by one (add), for example from
// a browser engine's cookie store. All of it may happen while transfers run.
#include <curl/curl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct CookieRecord {
  std::string domain;              // the host without a leading "."
  bool includeSubdomains = false;  // sent to the hosts below the domain as well
  std::string path = "/";
  bool secure = false;             // sent over https only
  bool httpOnly = false;
  std::int64_t expires = 0;        // seconds since 1970; 0: a session cookie
  std::string name;
  std::string value;
};

// A cookies.txt line as a record: seven fields separated by tabs (domain, include-subdomains
// TRUE/FALSE, path, secure TRUE/FALSE, expiry, name, value), the domain optionally marked
// "#HttpOnly_". Nothing for a comment, a blank line or a line that is no cookie (fields
// missing, a flag or expiry that is no flag or number, control bytes, an empty domain or name,
// a line over kMaxCookieLineBytes).
std::optional<CookieRecord> parseNetscapeCookieLine(std::string_view line);
// Whether a line is a comment or blank: skipped, and not counted as bad.
bool isCookieFileComment(std::string_view line);
// The record as a cookies.txt line (without a line break).
std::string netscapeLineOf(const CookieRecord& cookie);

inline constexpr std::size_t kMaxCookieLineBytes = 8192;

struct CookieCount {
  std::int64_t added = 0;
  std::int64_t expired = 0;  // well-formed, but past their expiry: not added
  std::int64_t bad = 0;      // lines that are no cookie
};

class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // False when libcurl could not set up the jar; requests then carry no cookies.
  bool usable() const { return share_ != nullptr; }

  // Adds (or replaces) one cookie. False when it is refused: malformed, expired, or not
  // taken by the cookie engine.
  bool add(const CookieRecord& cookie);
  // Adds the cookies of a cookies.txt text, line by line.
  CookieCount addNetscapeText(std::string_view text);
  // Every cookie the jar holds now, session cookies included, as cookies.txt lines.
  std::vector<std::string> netscapeLines() const;

  // Lets `easy` send the jar's cookies and keep those its answers set. Called before the
  // transfer runs; the jar must outlive the handle.
  bool attachTo(CURL* easy) const;

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
  bool addLine(CURL* easy, const CookieRecord& cookie);

  CURLSH* share_ = nullptr;
  // One lock per kind of data libcurl asks to lock (the cookies and the share itself).
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

// Reading and writing cookies.txt files.
inline constexpr std::int64_t kMaxCookieFileBytes = std::int64_t{16} << 20;

struct CookieFileReading {
  bool read = false;
  std::string failureReason;  // when not read: missing, unreadable, too large
  CookieCount count;
};
CookieFileReading loadCookieFile(CookieJar& jar, const std::string& path);

// Writes the jar as a cookies.txt readable by this user only (mode 0600). The file is made
// afresh beside the target and renamed over it, so a symbolic link planted under the name is
// replaced, never followed. False with `failureReason` when it could not be written.
bool saveCookieFile(const CookieJar& jar, const std::string& path, std::string& failureReason);

}  // namespace qz
