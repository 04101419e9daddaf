#pragma once
// The login window's profile and the way its cookies reach every capture.
//
// The profile is persistent and lives in loginProfileFolder() (below the data folder): the
// user logs in or accepts a consent banner there once, and later captures send what the site
// set, also those of another run or of the command line. It keeps session cookies too (a
// login is usually one), so that they outlive the window. A process has at most one, made on
// the GUI thread when first needed; it goes before the engine shuts down.
//
// The hidden pages keep their own profiles off the record (nothing of a captured page is kept)
// and are lent the login cookies before they load anything: so the hidden page of
// preprocessing, the offline check's and the report's live load see the site as the user
// does. The capture's own transfers get them through BrowserCookies (capture/browser_cookies.h),
// and in preprocessing mode also every cookie the page and its scripts set.
#include <QList>
#include <QNetworkCookie>
#include <QObject>

#include "capture/browser_cookies.h"

class QWebEngineProfile;

namespace qz {

class LoginProfile : public QObject {
 public:
  // The process's login profile: made when `make` is true or its folder already exists (a
  // user once opened the login window); nullptr otherwise, and without an application.
  static LoginProfile* get(bool make);

  QWebEngineProfile* profile() const { return profile_; }
  // The cookies it holds, as far as they have been read from its folder.
  QList<QNetworkCookie> cookies() const { return cookies_; }

  // Serves events until the stored cookies have been read, at most `limitMs`; at once when
  // there is no cookie file.
  void waitForStoredCookies(int limitMs);
  // Sets every cookie it holds in `target`, now and whenever it gets one, until `target` goes.
  void lendCookiesTo(QWebEngineProfile* target);
  // Forgets every cookie, the cache and the visited links.
  void clear();

 private:
  LoginProfile();
  ~LoginProfile() override;
  static void release();

  QWebEngineProfile* profile_;
  QList<QNetworkCookie> cookies_;
  bool heardStoredCookies_ = false;
};

// The engine's cookie as the capture's record.
BrowserCookie cookieRecordOf(const QNetworkCookie& cookie);

// Lends the login cookies to `target` when there is a login profile (see LoginProfile::get);
// false when there is none yet.
bool lendLoginCookies(QWebEngineProfile* target);
// Offers the login cookies to `cookies` when there is a login profile.
void offerLoginCookies(BrowserCookies& cookies);
// The "清除登录信息" action: empties the login profile; when none is open in this process, its
// folder is removed. True when nothing of it is left behind to be read.
bool clearLoginInformation();

}  // namespace qz
