#pragma once
// The login window of the browser engine for the main window (login_service.h): one window at
// a time, opened anew at the typed address each time the button is pressed.
#include <QPointer>
#include <memory>

#include "app/login_service.h"
#include "browser/engine_cookies.h"
#include "browser/login_window.h"

namespace qz {

class BrowserLogin : public LoginService {
 public:
  ~BrowserLogin() override { delete window_; }

  void openLogin(const QString& address, QWidget* parent) override {
    delete window_;
    window_ = new LoginWindow(address, parent);
    window_->show();
  }
  bool clearLogin() override { return clearLoginInformation(); }
  void offerCookies(BrowserCookies& cookies) override { offerLoginCookies(cookies); }

  LoginWindow* window() const { return window_; }

 private:
  QPointer<LoginWindow> window_;
};

}  // namespace qz
