// The window's controls for a login and the engine's page: "登录…" beside the address opens
// the login window at the typed address, each capture is offered the login's cookies,
// "清除登录信息" empties the login, and the size and widths of the engine's page are stored.
// A recording login service stands in for the engine's.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/login_service.h"
#include "app/settings_tab.h"
#include "app/settings_window.h"
#include "capture/browser_cookies.h"
#include "window_fixture.h"

namespace qz::test {
namespace {

class RecordingLogin : public LoginService {
 public:
  void openLogin(const QString& address, QWidget*) override { opened.push_back(address); }
  bool clearLogin() override {
    ++clears;
    return clearSucceeds;
  }
  void offerCookies(BrowserCookies& cookies) override {
    BrowserCookie session;
    session.domain = "127.0.0.1";
    session.name = "session";
    session.value = "member-42";
    cookies.offer(session);
  }

  std::vector<QString> opened;
  int clears = 0;
  bool clearSucceeds = true;
};

class LoginControlsTest : public WindowTest {
 protected:
  RecordingLogin login_;
};

TEST_F(LoginControlsTest, TheLoginButtonOpensTheLoginWindowAtTheTypedAddress) {
  MainWindow& window = openWindow();
  EXPECT_FALSE(window.loginButton()->isEnabled());  // nothing to open it with
  window.setLoginService(&login_);
  ASSERT_TRUE(window.loginButton()->isEnabled());

  typeAddress(QStringLiteral("  http://site.example/login  "));
  window.loginButton()->click();
  EXPECT_EQ(login_.opened, std::vector<QString>{QStringLiteral("http://site.example/login")});

  typeAddress(QStringLiteral("   "));
  window.loginButton()->click();
  EXPECT_EQ(login_.opened.size(), 1u);
  ASSERT_FALSE(asker_.asked.empty());
  EXPECT_EQ(asker_.asked.back().text, QStringLiteral("请先输入要登录的网页的网址"));
  window.setLoginService(nullptr);
}

TEST_F(LoginControlsTest, EachCaptureIsOfferedTheLoginsCookies) {
  storeSaveRoot(saveRoot_);
  MainWindow& window = openWindow();
  window.setLoginService(&login_);
  typeAddress(QStringLiteral("http://127.0.0.1:1/page.html"));
  window.startCapture();
  ASSERT_NE(window.captureCookies(), nullptr);
  const std::vector<BrowserCookie> cookies = window.captureCookies()->all();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "session");
  waitForCaptureEnd();
  window.setLoginService(nullptr);
}

TEST_F(LoginControlsTest, ClearingTheLoginSaysWhetherItIsGone) {
  MainWindow& window = openWindow();
  window.setLoginService(&login_);
  window.settingsButton()->click();
  SettingsTab& tab = *window.settingsWindow()->settingsTab();
  ASSERT_TRUE(tab.clearLoginButton()->isEnabled());
  for (bool succeeds : {true, false}) {
    login_.clearSucceeds = succeeds;
    tab.clearLoginButton()->click();
    ASSERT_FALSE(asker_.asked.empty());
    EXPECT_EQ(asker_.asked.back().text, succeeds ? QStringLiteral("登录信息已清除")
                                                 : QStringLiteral("登录信息未能全部清除"));
  }
  EXPECT_EQ(login_.clears, 2);
  window.settingsWindow()->close();
  window.setLoginService(nullptr);
}

TEST_F(LoginControlsTest, TheEnginesPageSizeAndWidthsAreStored) {
  MainWindow& window = openWindow();
  window.settingsButton()->click();
  SettingsTab& tab = *window.settingsWindow()->settingsTab();
  EXPECT_EQ(tab.pageWidthBox()->value(), 1280);
  EXPECT_EQ(tab.pageHeightBox()->value(), 800);
  EXPECT_EQ(tab.pageWidthsEdit()->text(), QString());
  EXPECT_FALSE(tab.clearLoginButton()->isEnabled());  // no login to clear without the engine

  tab.pageWidthBox()->setValue(1440);
  tab.pageHeightBox()->setValue(900);
  EXPECT_EQ(stored(keys::kPageWidth), "1440");
  EXPECT_EQ(stored(keys::kPageHeight), "900");
  EXPECT_EQ(window.settings().current()->pageWidth, 1440);

  // Closing stores a list (tidied), and keeps the stored one for what is no list.
  tab.pageWidthsEdit()->setText(QStringLiteral(" 375, 1280,375 "));
  window.settingsWindow()->close();
  EXPECT_EQ(stored(keys::kPageWidths), "375,1280");
  EXPECT_EQ(window.settings().current()->layoutWidths(), (std::vector<int>{375, 1280}));
  window.settingsButton()->click();
  window.settingsWindow()->settingsTab()->pageWidthsEdit()->setText(QStringLiteral("wide"));
  window.settingsWindow()->close();
  EXPECT_EQ(stored(keys::kPageWidths), "375,1280");
}

}  // namespace
}  // namespace qz::test
