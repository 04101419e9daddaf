// The login window: the user logs in on a site in a visible view of the login profile, and the
// captures after it see the site as the logged-in user does; "清除登录信息" forgets it. The
// fixture site sets its session cookie (HttpOnly, for the session only) when the login form
// is sent, and its members' page names another picture to a visitor that has it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "browser/engine_cookies.h"
#include "browser/headless_capture.h"
#include "browser/login_window.h"
#include "capture/browser_cookies.h"
#include "event_pump.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::serveEventsUntil;

constexpr int kTimerNeverMs = 10 * 60 * 1000;
constexpr int kGiveUpMs = 60000;

bool hasSession(const QList<QNetworkCookie>& cookies) {
  return std::any_of(cookies.begin(), cookies.end(), [](const QNetworkCookie& cookie) {
    return cookie.name() == "session" && cookie.value() == "member-42";
  });
}

class LoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
    server_.serveHandler("/do-login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=member-42; Path=/; HttpOnly");
      res.status = 302;
      res.set_header("Location", "/members.html");
    });
    server_.serveHandler("/members.html", [](const httplib::Request& req, httplib::Response& res) {
      const bool member = req.get_header_value("Cookie").find("session=member-42") !=
                          std::string::npos;
      res.set_content(member ? "<!doctype html><p>welcome<img src=\"img/members-only.png\">"
                             : "<!doctype html><p>please log in<img src=\"img/guest.png\">",
                      "text/html");
    });
  }

  // A preprocessing capture of the members' page that only its going quiet starts.
  bool captureMembersPage(BrowserCookies& cookies) {
    Settings options = *settings_->current();
    options.preprocessOption = true;
    settings_->useForThisRun(options);
    std::atomic<bool> stop{false};
    CaptureServices services{*settings_, sink_, &stop, nullptr};
    services.browserCookies = &cookies;
    QObject thisCapture;
    QTimer::singleShot(kGiveUpMs, &thisCapture, [&] { stop = true; });
    job_ = CaptureJob{};
    job_.pageAddress = server_.baseUrl() + "/members.html";
    return captureInPreprocessingMode(job_, services, kTimerNeverMs);
  }

  bool stored(const std::string& relative) const {
    return fs::is_regular_file(job_.captureFolder + "127.0.0.1_" +
                               std::to_string(server_.port()) + "/" + relative);
  }

  test::FixtureServer server_{"login"};
  std::unique_ptr<SettingsStore> settings_;
  test::RecordingSink sink_;
  CaptureJob job_;
};

TEST_F(LoginWindowTest, ALoginInTheWindowReachesLaterCapturesUntilItIsCleared) {
  {
    LoginWindow window(QString::fromStdString(server_.baseUrl() + "/login.html"));
    window.show();
    bool loaded = false;
    QObject::connect(window.view(), &QWebEngineView::loadFinished, &window,
                     [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(serveEventsUntil([&] { return loaded; }));
    EXPECT_TRUE(window.addressBox()->text().endsWith("/login.html"));

    // The user sends the login form.
    window.view()->page()->runJavaScript(QStringLiteral("document.getElementById('go').click()"));
    ASSERT_TRUE(serveEventsUntil(
        [&] {
          LoginProfile* login = LoginProfile::get(false);
          return login && hasSession(login->cookies()) &&
                 window.addressBox()->text().endsWith("/members.html");
        }));
  }

  // The capture's own transfers are offered the session, in the form a cookie jar reads.
  BrowserCookies offered;
  offerLoginCookies(offered);
  const std::vector<BrowserCookie> cookies = offered.all();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(netscapeCookieLine(cookies[0]),
            "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tmember-42");

  // The hidden page is the logged-in user's: it names the members' picture, and the session
  // it was lent reaches the capture's cookies as well.
  BrowserCookies captureCookies;
  ASSERT_TRUE(captureMembersPage(captureCookies));
  EXPECT_TRUE(stored("img/members-only.png"));
  const std::vector<BrowserCookie> heard = captureCookies.all();
  EXPECT_TRUE(std::any_of(heard.begin(), heard.end(),
                          [](const BrowserCookie& c) { return c.name == "session"; }));

  // Cleared, the next capture is a visitor's again.
  EXPECT_TRUE(clearLoginInformation());
  EXPECT_FALSE(hasSession(LoginProfile::get(false)->cookies()));
  BrowserCookies afterClearing;
  ASSERT_TRUE(captureMembersPage(afterClearing));
  EXPECT_FALSE(stored("img/members-only.png"));
  EXPECT_TRUE(stored("img/guest.png"));
}

// What a page sets for itself while the hidden page loads (by its server or by its scripts)
// is offered to the capture's transfers too.
TEST(HiddenPageCookies, CookiesThePageSetsAreOfferedToTheCapture) {
  initialiseFetching();
  auto settings = test::makeCaptureSettings();
  test::FixtureServer server;
  server.serveHandler("/sets.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "from_server=1; Path=/");
    res.set_content("<!doctype html><script>document.cookie = 'from_script=2; path=/';</script>",
                    "text/html");
  });
  Settings options = *settings->current();
  options.preprocessOption = true;
  settings->useForThisRun(options);
  test::RecordingSink sink;
  BrowserCookies cookies;
  CaptureServices services{*settings, sink, nullptr, nullptr};
  services.browserCookies = &cookies;
  CaptureJob job;
  job.pageAddress = server.baseUrl() + "/sets.html";
  ASSERT_TRUE(captureInPreprocessingMode(job, services, kTimerNeverMs));
  std::vector<std::string> names;
  for (const BrowserCookie& cookie : cookies.all())
    if (cookie.name.starts_with("from_")) names.push_back(cookie.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"from_script", "from_server"}));
}

}  // namespace
}  // namespace qz
