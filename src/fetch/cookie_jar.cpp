/*
 * Parses and writes cookies.txt lines and keeps a capture's cookies in libcurl's cookie engine,
 * shared through one share handle whose lock callbacks use the jar's own mutexes. libcurl offers
 * no direct access to that shared store, so each add or listing opens a throwaway easy handle,
 * attaches it to the share, and feeds lines in through CURLOPT_COOKIELIST or reads them out
 * through CURLINFO_COOKIELIST. Cookies from files or one by one pass the same well-formedness and
 * expiry checks before libcurl sees them. File loading is bounded in size and works only on a
 * regular file; saving writes the jar's current lines after a comment header.
 */
#include "fetch/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/files.h"

namespace qz {
namespace {

// A line that starts with this mark is a cookie rather than a comment, even though it begins with
// '#'.
constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Tab counts as a control byte here too, so a field containing one is rejected.
bool hasControlBytes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// Only these four spellings are flags; anything else makes the line no cookie.
std::optional<bool> flagOf(std::string_view text) {
  if (text == "TRUE" || text == "true") return true;
  if (text == "FALSE" || text == "false") return false;
  return std::nullopt;
}

// The largest int64 has 19 digits, so longer text is refused before parsing; from_chars rejects a
// leading '+' and reports overflow, and negative values are refused separately.
std::optional<std::int64_t> expiryOf(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || text.size() > 19) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Stops after eight fields, so a line with extra tabs yields eight and the caller rejects it
// instead of silently dropping the rest.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos || fields.size() > 7) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// A zero expiry marks a session cookie, which never expires here; any other value is compared with
// the current time in seconds.
bool isExpired(const CookieRecord& cookie) {
  return cookie.expires != 0 && cookie.expires < static_cast<std::int64_t>(std::time(nullptr));
}

// The domain must not start with '.', so a cookies.txt domain written "..example.org" stays
// rejected after the single dot is stripped during parsing. A value may contain spaces or '=' but
// no ';'.
bool isWellFormed(const CookieRecord& cookie) {
  return !cookie.domain.empty() && !cookie.name.empty() && !cookie.path.empty() &&
         cookie.path.front() == '/' && cookie.domain.find_first_of(" ;,/") == std::string::npos &&
         cookie.domain.front() != '.' && cookie.name.find_first_of(" ;=") == std::string::npos &&
         cookie.value.find(';') == std::string::npos && !hasControlBytes(cookie.domain) &&
         !hasControlBytes(cookie.path) && !hasControlBytes(cookie.name) &&
         !hasControlBytes(cookie.value);
}

}  // namespace

bool isCookieFileComment(std::string_view line) {
  line = withoutLineEnd(line);
  // A blank or whitespace-only line counts as a comment, so it is not counted as bad.
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
  return line.front() == '#' && line.rfind(kHttpOnlyMark, 0) != 0;
}

std::optional<CookieRecord> parseNetscapeCookieLine(std::string_view line) {
  line = withoutLineEnd(line);
  // The length bound applies after the line end has been removed.
  if (line.size() > kMaxCookieLineBytes || isCookieFileComment(line)) return std::nullopt;
  CookieRecord cookie;
  if (line.rfind(kHttpOnlyMark, 0) == 0) {
    cookie.httpOnly = true;
    line.remove_prefix(kHttpOnlyMark.size());
  }
  const std::vector<std::string_view> fields = fieldsOf(line);
  // Some writers leave out the tab before an empty value.
  if (fields.size() != 7 && fields.size() != 6) return std::nullopt;
  const std::optional<bool> subdomains = flagOf(fields[1]);
  const std::optional<bool> secure = flagOf(fields[3]);
  const std::optional<std::int64_t> expires = expiryOf(fields[4]);
  if (!subdomains || !secure || !expires) return std::nullopt;
  std::string_view domain = fields[0];
  // Only one leading dot is dropped; whether subdomains match comes from the flag field, not from
  // the dot.
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  cookie.domain = std::string(domain);
  cookie.includeSubdomains = *subdomains;
  cookie.path = std::string(fields[2]);
  cookie.secure = *secure;
  cookie.expires = *expires;
  cookie.name = std::string(fields[5]);
  // With six fields, the value stays empty.
  if (fields.size() == 7) cookie.value = std::string(fields[6]);
  if (!isWellFormed(cookie)) return std::nullopt;
  return cookie;
}

// Writes the dot back when subdomains are included, so parsing the result gives the same record:
// "#HttpOnly_.example.org\tTRUE\t/\tFALSE\t0\tsid\tabc".
std::string netscapeLineOf(const CookieRecord& cookie) {
  std::string line = cookie.httpOnly ? std::string(kHttpOnlyMark) : std::string();
  line += (cookie.includeSubdomains ? "." : "") + cookie.domain + "\t";
  line += cookie.includeSubdomains ? "TRUE\t" : "FALSE\t";
  line += cookie.path + "\t";
  line += cookie.secure ? "TRUE\t" : "FALSE\t";
  line += std::to_string(cookie.expires) + "\t" + cookie.name + "\t" + cookie.value;
  return line;
}

CookieJar::CookieJar() {
  // If any step fails, `share_` stays null and usable() reports false. The share holds `this` as
  // user data, which is why copying is deleted.
  CURLSH* share = curl_share_init();
  if (!share) return;
  const bool ready =
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieJar::lock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_USERDATA, static_cast<void*>(this)) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
  if (!ready) {
    curl_share_cleanup(share);
    return;
  }
  share_ = share;
}

CookieJar::~CookieJar() {
  if (share_) curl_share_cleanup(share_);
}

// libcurl asks for the lock of one kind of data around every use of it, from whichever thread
// runs the transfer; it never takes the same one twice without releasing it.
void CookieJar::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  auto* jar = static_cast<CookieJar*>(self);
  const auto index = static_cast<std::size_t>(data);
  // A kind of data beyond the array is neither locked nor unlocked.
  if (index < CURL_LOCK_DATA_LAST) jar->locks_[index].lock();
}

void CookieJar::unlock(CURL*, curl_lock_data data, void* self) {
  auto* jar = static_cast<CookieJar*>(self);
  const auto index = static_cast<std::size_t>(data);
  if (index < CURL_LOCK_DATA_LAST) jar->locks_[index].unlock();
}

bool CookieJar::attachTo(CURL* easy) const {
  // Without a share there is nothing to attach, and the transfer goes without cookies.
  if (!share_) return false;
  return curl_easy_setopt(easy, CURLOPT_SHARE, share_) == CURLE_OK &&
         // The engine on, from no file: the jar lives in memory only.
         curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "") == CURLE_OK;
}

bool CookieJar::addLine(CURL* easy, const CookieRecord& cookie) {
  // Refused here, before libcurl sees the cookie, so an expired or malformed record never replaces
  // a cookie already held.
  if (!isWellFormed(cookie) || isExpired(cookie)) return false;
  const std::string line = netscapeLineOf(cookie);
  return curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

bool CookieJar::add(const CookieRecord& cookie) {
  // The handle exists only as a way into the shared store and is freed on return; the cookie stays
  // in the share.
  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  return easy && attachTo(easy.get()) && addLine(easy.get(), cookie);
}

CookieCount CookieJar::addNetscapeText(std::string_view text) {
  CookieCount count;
  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  // If attaching failed, lines are still parsed and counted, but well-formed unexpired ones land
  // in `bad`.
  const bool attached = easy && attachTo(easy.get());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // With no line break left, the rest of the text is the last line: "a\nb" gives "a", then "b".
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Comments are skipped before parsing, so they count neither as bad nor as added.
    if (isCookieFileComment(line)) continue;
    const std::optional<CookieRecord> cookie = parseNetscapeCookieLine(line);
    if (!cookie)
      ++count.bad;
    else if (isExpired(*cookie))
      ++count.expired;
    else if (attached && addLine(easy.get(), *cookie))
      ++count.added;
    else
      ++count.bad;
  }
  return count;
}

std::vector<std::string> CookieJar::netscapeLines() const {
  std::vector<std::string> lines;
  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy || !attachTo(easy.get())) return lines;
  curl_slist* cookies = nullptr;
  // On failure the list is empty, and nothing is left to free.
  if (curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return lines;
  // Each line is tab-separated; any other control byte would break the file's lines.
  for (const curl_slist* item = cookies; item; item = item->next) {
    if (!item->data) continue;
    const std::string_view line = withoutLineEnd(item->data);
    std::string withoutTabs(line);
    // Tabs are replaced only in the copy used for the check; the stored line keeps its tab
    // separators.
    std::replace(withoutTabs.begin(), withoutTabs.end(), '\t', ' ');
    if (!hasControlBytes(withoutTabs)) lines.emplace_back(line);
  }
  // The list was allocated by libcurl and is owned by this function.
  curl_slist_free_all(cookies);
  return lines;
}

CookieFileReading loadCookieFile(CookieJar& jar, const std::string& path) {
  CookieFileReading reading;
  // O_NOCTTY: opening a terminal device does not make it the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reading.failureReason = withErrnoText("无法打开");
    return reading;
  }
  struct stat info {};
  std::string bytes;
  // The checks run on the opened descriptor, so they describe the file that is then read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reading.failureReason = "不是普通文件";
  } else if (info.st_size > kMaxCookieFileBytes) {
    // 16 MiB shifted right by 20 gives the 16 shown in the message.
    reading.failureReason = "文件超过 " + std::to_string(kMaxCookieFileBytes >> 20) + " MB";
  } else {
    // Read to the bound and one byte past it, so that a file growing meanwhile is caught.
    bytes.resize(static_cast<std::size_t>(kMaxCookieFileBytes) + 1);
    std::size_t have = 0;
    for (;;) {
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        reading.failureReason = withErrnoText("读取失败");
        break;
      }
      // Ends at end of file, or once the buffer holding the bound plus one byte is full.
      if (got == 0 || (have += static_cast<std::size_t>(got)) == bytes.size()) break;
    }
    bytes.resize(have);
    // Having read past the bound means the file grew beyond it after fstat.
    if (reading.failureReason.empty() && have > static_cast<std::size_t>(kMaxCookieFileBytes))
      reading.failureReason = "文件超过 " + std::to_string(kMaxCookieFileBytes >> 20) + " MB";
  }
  ::close(fd);
  // On any failure the jar is left untouched and `count` stays zero.
  if (!reading.failureReason.empty()) return reading;
  reading.count = jar.addNetscapeText(bytes);
  reading.read = true;
  return reading;
}

bool saveCookieFile(const CookieJar& jar, const std::string& path, std::string& failureReason) {
  // Both header lines are comments and the third is blank, so loading the file again skips them
  // without counting them as bad.
  std::string text =
      "# Netscape HTTP Cookie File\n"
      "# Written by Quenzil after a capture. It may hold logins: keep it private.\n\n";
  for (const std::string& line : jar.netscapeLines()) text += line + "\n";
  if (!writePrivateFileAtomically(path, text)) {
    failureReason = withErrnoText("写入失败");
    return false;
  }
  return true;
}

}  // namespace qz
