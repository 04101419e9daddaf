// Captures of a site that checks who is asking (tests/fixtures/real-web): the session cookie a
// page sets and its stylesheet needs, hotlink protection, a material on another origin, a page
// that asks for no Referer, and a login page whose cookie another page needs. Every material
// must be stored, running ahead and one transfer at a time alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "capture/capture_job.h"
#include "fetch/cookie_jar.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/real_web_site.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::RealWebSite;
using test::RecordingSink;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class RealWebCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
    options_ = *settings_->current();
    options_.offlineCheckOption = false;
    options_.reportOption = false;
  }

  bool capture(const std::vector<std::string>& paths, bool oneAtATime = false,
               CookieJar* jar = nullptr, const std::string& saveCookiesTo = {}) {
    settings_->useForThisRun(options_);
    job_ = CaptureJob{};
    job_.pageAddress = site_.url(paths.front());
    for (std::size_t i = 1; i < paths.size(); ++i) job_.morePages.push_back(site_.url(paths[i]));
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_, nullptr, nullptr, nullptr};
    services.oneTransferAtATime = oneAtATime;
    services.cookieJar = jar;
    services.saveCookiesTo = saveCookiesTo;
    return runCapture(job_, services);
  }

  std::string siteFolder() const {
    return job_.captureFolder + "127.0.0.1_" + std::to_string(site_.sitePort()) + "/";
  }
  std::string otherFolder() const {
    return job_.captureFolder + "127.0.0.1_" + std::to_string(site_.otherPort()) + "/";
  }
  std::string logText() const { return joined(sink_->messagesOnly()); }

  RealWebSite site_;
  std::unique_ptr<SettingsStore> settings_;
  Settings options_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

// Every page and material of the site is stored: the stylesheet and its picture got the
// session cookie the page set, the pictures a Referer of the site (the stylesheet's for its
// own picture), the other origin only the page's origin, the quiet page's picture none, and
// the members' page the cookie of the login page captured before it.
TEST_F(RealWebCaptureTest, EveryMaterialOfASiteThatChecksWhoIsAskingIsStored) {
  options_.followLinksOption = true;
  options_.linkDepth = 1;
  for (const bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one transfer at a time" : "running ahead");
    ASSERT_TRUE(capture({"/index.html", "/quiet.html", "/login.html"}, oneAtATime));
    EXPECT_EQ(joined(site_.refusals()), "");
    EXPECT_EQ(joined(site_.acceptProblems()), "");
    for (const char* file : {"index.html", "style.css", "pics/bg.png", "pics/hot.png",
                             "quiet.html", "pics/quiet.png", "login.html", "members.html",
                             "pics/member.png"})
      EXPECT_TRUE(pathExists(siteFolder() + file)) << file << "\n" << logText();
    EXPECT_EQ(readWholeFile(otherFolder() + "cross.png"),
              readWholeFile(test::fixturePath("real-web/cross.png")));
    EXPECT_EQ(job_.tally.errorCount, 0) << logText();
  }
}

// The cookies a capture met, and those it was handed, are written after it, for this user only.
TEST_F(RealWebCaptureTest, TheJarIsWrittenAfterTheCaptureForThisUserOnly) {
  const std::string file = test::makeScratchFolder("saved-cookies") + "cookies.txt";
  CookieJar handed;
  ASSERT_TRUE(handed.add({"example.org", false, "/", false, false, 0, "handed", "1"}));
  ASSERT_TRUE(capture({"/index.html"}, false, &handed, file));
  EXPECT_EQ(joined(site_.refusals()), "");
  const std::string saved = readWholeFile(file);
  EXPECT_NE(saved.find("\tsession\ts3cr3t"), std::string::npos) << saved;
  EXPECT_NE(saved.find("example.org\tFALSE\t/\tFALSE\t0\thanded\t1"), std::string::npos) << saved;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(logText().find("Cookie已保存到 " + file), std::string::npos);
}

// The user's cookies file lets the capture fetch a page only a logged-in visitor gets; a file
// that cannot be read is told in the log, and the capture goes on without it.
TEST_F(RealWebCaptureTest, TheUsersCookiesFileOpensAPageBehindALogin) {
  const std::string folder = test::makeScratchFolder("users-cookies");
  const std::string file = folder + "cookies.txt";
  ASSERT_TRUE(writeFileAtomically(file, "# Netscape HTTP Cookie File\n"
                                        "127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\tyes\n"
                                        "not a cookie line\n"));
  options_.cookiesFile = file;
  ASSERT_TRUE(capture({"/account.html"}));
  EXPECT_EQ(joined(site_.refusals()), "");
  EXPECT_TRUE(pathExists(siteFolder() + "account.html"));
  EXPECT_NE(logText().find("读取了Cookie文件 " + file + " : 1 个Cookie, 跳过 1 行无效内容"),
            std::string::npos)
      << logText();

  options_.cookiesFile = folder + "missing.txt";
  ASSERT_TRUE(capture({"/index.html"}));
  EXPECT_NE(logText().find("无法读取Cookie文件 " + folder + "missing.txt"), std::string::npos);
  EXPECT_TRUE(pathExists(siteFolder() + "pics/bg.png"));
}

}  // namespace
}  // namespace qz
