/*
 * Keeps one process-wide login profile backed by a persistent engine profile, mirrors its cookie
 * store into a list, and hands those cookies on: to other engine profiles through lendCookiesTo,
 * and to capture records through cookieRecordOf and offerLoginCookies. get creates the profile
 * lazily and registers release as a post routine, so it is deleted while the application is torn
 * down. The constructor's signal handlers keep cookies_ in step with the store, and loadAllCookies
 * starts the read that waitForStoredCookies waits for.
 */
#include "browser/engine_cookies.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <filesystem>

#include "browser/engine_places.h"

namespace qz {
namespace {

// Set only by get and reset only by release; every free function reaches the profile through it.
LoginProfile* theLoginProfile = nullptr;

QString qtPath(const std::string& path) {
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) { return a.hasSameIdentifier(b); }

}  // namespace

BrowserCookie cookieRecordOf(const QNetworkCookie& cookie) {
  BrowserCookie record;
  record.domain = cookie.domain().toStdString();
  // The engine writes a cookie for the subdomains with a leading dot, a host's without.
  record.hostOnly = !cookie.domain().startsWith(QLatin1Char('.'));
  record.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
  record.secure = cookie.isSecure();
  record.httpOnly = cookie.isHttpOnly();
  // Session cookies are recorded with expires 0, the others as seconds since the epoch.
  record.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
  record.name = cookie.name().toStdString();
  record.value = cookie.value().toStdString();
  return record;
}

LoginProfile* LoginProfile::get(bool make) {
  if (theLoginProfile) return theLoginProfile;
  if (!QCoreApplication::instance()) return nullptr;
  // Without make, an absent folder means the login window was never opened, so nothing is created
  // and nothing is written to disk.
  if (!make && !QFileInfo(qtPath(loginProfileFolder())).isDir()) return nullptr;
  theLoginProfile = new LoginProfile();
  // The engine's own clean-up runs after those added later: the profile goes first.
  qAddPostRoutine(&LoginProfile::release);
  return theLoginProfile;
}

void LoginProfile::release() {
  delete theLoginProfile;
  theLoginProfile = nullptr;
}

LoginProfile::LoginProfile()
    : profile_(new QWebEngineProfile(QStringLiteral("login"), this)) {
  const QString folder = qtPath(loginProfileFolder());
  profile_->setPersistentStoragePath(folder + QStringLiteral("storage"));
  profile_->setCachePath(folder + QStringLiteral("cache"));
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  QWebEngineCookieStore* store = profile_->cookieStore();
  connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
    heardStoredCookies_ = true;
    // A cookie with the same name, domain and path replaces the earlier one, so the list holds no
    // duplicates and keeps the newest value.
    cookies_.removeIf([&](const QNetworkCookie& known) { return sameCookie(known, cookie); });
    cookies_.append(cookie);
  });
  connect(store, &QWebEngineCookieStore::cookieRemoved, this,
          [this](const QNetworkCookie& cookie) {
            cookies_.removeIf(
                [&](const QNetworkCookie& known) { return sameCookie(known, cookie); });
          });
  // Asks the store to emit cookieAdded for every stored cookie; the first such signal sets
  // heardStoredCookies_.
  store->loadAllCookies();
}

LoginProfile::~LoginProfile() { delete profile_; }

void LoginProfile::waitForStoredCookies(int limitMs) {
  // The engine keeps its cookies in a file named so below the storage folder.
  if (!QFileInfo::exists(profile_->persistentStoragePath() + QStringLiteral("/Cookies"))) return;
  const QDeadlineTimer deadline(limitMs);
  // The stored cookies arrive together, in one call of the engine.
  while (!heardStoredCookies_ && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void LoginProfile::lendCookiesTo(QWebEngineProfile* target) {
  if (!target) return;
  QWebEngineCookieStore* targetStore = target->cookieStore();
  for (const QNetworkCookie& cookie : cookies_) targetStore->setCookie(cookie);
  // Using target as the connection's context drops the forwarding when target is destroyed;
  // removals are not forwarded.
  connect(profile_->cookieStore(), &QWebEngineCookieStore::cookieAdded, target,
          [targetStore](const QNetworkCookie& cookie) { targetStore->setCookie(cookie); });
}

void LoginProfile::clear() {
  profile_->cookieStore()->deleteAllCookies();
  profile_->clearHttpCache();
  profile_->clearAllVisitedLinks();
  // The list is emptied at once instead of waiting for a cookieRemoved signal for each cookie.
  cookies_.clear();
}

bool lendLoginCookies(QWebEngineProfile* target) {
  LoginProfile* login = LoginProfile::get(false);
  if (login) login->lendCookiesTo(target);
  return login != nullptr;
}

void offerLoginCookies(BrowserCookies& cookies) {
  LoginProfile* login = LoginProfile::get(false);
  if (!login) return;
  for (const QNetworkCookie& cookie : login->cookies()) cookies.offer(cookieRecordOf(cookie));
}

bool clearLoginInformation() {
  if (theLoginProfile) {
    theLoginProfile->clear();
    return true;
  }
  std::error_code failed;
  // A missing folder is no error, so this also returns true when there was nothing to remove.
  std::filesystem::remove_all(loginProfileFolder(), failed);
  return !failed;
}

}  // namespace qz
