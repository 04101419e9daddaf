// How far a hostile page can grow the capture's log: a stylesheet naming one picture thousands
// of times under a long address, and a page naming more distinct files than the log may hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/capture_job.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/batch_download.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingSink;

// A folder path of about 600 bytes, so every line naming an address is long.
std::string longFolder() {
  std::string folder = "/";
  for (int i = 0; i < 30; ++i) folder += "folder-of-twenty-" + std::to_string(i) + "/";
  return folder;
}

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

class LogBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
  }

  bool capture(const std::string& address, std::uint64_t logLimit = kLogBytesPerCapture) {
    job_ = CaptureJob{};
    job_.pageAddress = address;
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_};
    services.logByteLimit = logLimit;
    return runCapture(job_, services);
  }

  long linesEqualTo(const std::string& message) const {
    const auto messages = sink_->messagesOnly();
    return std::count(messages.begin(), messages.end(), message);
  }

  bool hasLine(const std::string& message) const { return linesEqualTo(message) > 0; }

  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

// Repeats of one address in one batch: the first ones are logged as ever, the rest summed up
// in one line with their count, while the counts stay those of every entry handled alone.
// Before, each of the 2,600 entries wrote three lines holding the whole long address:
// megabytes of log.
TEST_F(LogBounds, RepeatsOfOneAddressInABatchAreSummedUpInOneLine) {
  FixtureServer server;
  const std::string folder = longFolder();
  server.serveText(folder + "deeper/index.html",
                   "<link rel=\"stylesheet\" href=\"s.css\"><img src=\"../x.png\">");
  server.serveText(folder + "deeper/s.css",
                   repeated("a{background:url(../x.png)}\n", 2000) +
                       repeated("b{background:url(../gone.png)}\n", 600),
                   "text/css");
  server.serveText(folder + "x.png", "PNG", "image/png");
  ASSERT_TRUE(capture(server.baseUrl() + folder + "deeper/index.html"));

  EXPECT_EQ(linesEqualTo("正在下载 ../x.png"), 1 + static_cast<long>(kRepeatsLoggedInFull));
  EXPECT_EQ(linesEqualTo("正在下载 ../gone.png"), static_cast<long>(kRepeatsLoggedInFull));
  const long x = 2000 - static_cast<long>(kRepeatsLoggedInFull);
  const long gone = 600 - static_cast<long>(kRepeatsLoggedInFull);
  EXPECT_TRUE(hasLine("同一批中的 ../x.png 另有 " + std::to_string(x) + " 次未逐条记录"));
  // The missing picture's one request failed once and counts once; its repeats say so in
  // their lines (the first ones) and are summed up like any other.
  EXPECT_TRUE(hasLine("同一批中的 ../gone.png 另有 " + std::to_string(gone) + " 次未逐条记录"));
  // The picture and the stylesheet and the page are three files.
  EXPECT_EQ(job_.tally.errorCount, 1);
  EXPECT_EQ(job_.tally.downloadCount, 3);
  EXPECT_LT(fs::file_size(job_.logFilePath), 1u << 20);
}

// Past the capture's log limit, one line says lines are left out; the closing lines say how
// many and still end the log with the summary, and the file list names every file.
TEST_F(LogBounds, PastItsLimitTheLogLeavesLinesOutButKeepsTheSummaryAndFileList) {
  FixtureServer server;
  std::string page;
  constexpr int kPictures = 300;
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = "/picture-with-a-rather-long-name-" + std::to_string(i) + ".png";
    page += "<img src=\"" + name.substr(1) + "\">";
    server.serveText(name, "PNG", "image/png");
  }
  server.serveText("/index.html", page);
  constexpr std::uint64_t kLimit = 16 * 1024;
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html", kLimit));

  EXPECT_EQ(job_.tally.downloadCount, kPictures + 1);
  EXPECT_EQ(splitText(readWholeFile(job_.fileListPath), "\r\n").size(),
            static_cast<std::size_t>(kPictures + 1));
  const std::string log = readWholeFile(job_.logFilePath);
  EXPECT_LT(log.size(), kLimit + 2048);
  EXPECT_TRUE(containsText(log, "日志已达 16 KB 的上限, 此后的行不再逐条记录, 直到结束时的汇总"));
  EXPECT_TRUE(containsText(log, "日志略去了 "));
  EXPECT_TRUE(containsText(log, "文件总大小:"));
  EXPECT_TRUE(log.ends_with("所有任务完成!\r\n"));
  // What reached the sink is what reached the file: the terminal and the window are bounded too.
  EXPECT_EQ(sink_->messagesOnly().size(), splitText(log, "\r\n").size());
}

}  // namespace
}  // namespace qz
