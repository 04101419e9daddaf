#pragma once
// The seam for the login window. The window's "登录…" button opens it at the typed address
// (a visible browser where the user logs in or accepts a consent banner), settings'
// "清除登录信息" empties it, and every capture is offered its cookies. The browser engine
// provides it (browser_login.h); without one the two buttons are disabled.
#include <QString>

class QWidget;

namespace qz {

class BrowserCookies;

class LoginService {
 public:
  virtual ~LoginService() = default;
  // On the GUI thread: shows the login window at `address` over `parent`.
  virtual void openLogin(const QString& address, QWidget* parent) = 0;
  // Empties the login profile; false when something of it could not be removed.
  virtual bool clearLogin() = 0;
  // On the GUI thread, before a capture starts: offers it the login cookies.
  virtual void offerCookies(BrowserCookies& cookies) = 0;
};

}  // namespace qz
