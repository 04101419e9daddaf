// The progress log: the stamp, the size text of the summary, and where each line goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "capture/offline_check.h"
#include "capture/progress_log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::RecordingSink;

std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(TimeStamp, PadsEveryFieldButTheYearToTwoDigits) {
  struct Case {
    std::tm time;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {localTime(2024, 3, 7, 9, 5, 3), "【2024/03/07 09:05:03】"},
      {localTime(1999, 12, 31, 23, 59, 59), "【1999/12/31 23:59:59】"},
      {localTime(2025, 1, 1, 0, 0, 0), "【2025/01/01 00:00:00】"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(timeStampOf(c.time), c.expected);
  }
}

TEST(TimeStamp, NowHasTheSameShape) {
  const std::string stamp = timeStamp();
  ASSERT_TRUE(startsWith(stamp, "【"));
  ASSERT_TRUE(endsWith(stamp, "】"));
  EXPECT_EQ(stamp.size(), std::string("【2024/03/07 09:05:03】").size());
}

TEST(FormatSize, WritesBytesBelow1000AndKilobytesAbove) {
  struct Case {
    std::int64_t bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "0 字节"},
      {999, "999 字节"},
      {1000, "1 KB"},  // 0.977 rounds to 1.0
      {1024, "1 KB"},
      {1100, "1.1 KB"},
      {1280, "1.3 KB"},  // exactly 1.25: half away from zero
      {1536, "1.5 KB"},
      {1000 * 1024, "1000 KB"},
      {1000 * 1024 + 1000, "1001 KB"},  // 1000.98 keeps one decimal, which rounds up
      {1001 * 1024, "1001 KB"},
      {1001 * 1024 + 512, "1002 KB"},  // 1001.5 above 1000: no decimal, half away from zero
      {1024 * 1024, "1024 KB"},
      {5000000, "4883 KB"},
      {INT64_C(2147483648), "2097152 KB"},  // 2 GiB: no longer a negative 32-bit count
      {INT64_C(3) * 1024 * 1024 * 1024 + 1536, "3145730 KB"},
      {INT64_C(10995116277760), "10737418240 KB"},  // 10 TiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatSize(c.bytes), c.expected);
  }
}

class ProgressLogTest : public ::testing::Test {
 protected:
  RecordingSink sink_;
  ProgressLog log_{&sink_};
};

TEST_F(ProgressLogTest, ALineWithoutColourIsBlack) {
  log_.add("开始下载页面源代码 ");
  log_.add("red", LogColour::Red);
  const auto lines = sink_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "开始下载页面源代码 ");
  EXPECT_EQ(lines[0].colour, LogColour::Black);
  EXPECT_EQ(lines[1].colour, LogColour::Red);
}

TEST_F(ProgressLogTest, WithoutALogFileALineReachesOnlyTheSink) {
  const std::string folder = test::makeScratchFolder("log-none");
  log_.add("before the folder exists", LogColour::Pink);
  ASSERT_EQ(sink_.lines().size(), 1u);
  EXPECT_EQ(sink_.lines()[0].message, "before the folder exists");
  EXPECT_EQ(log_.logFilePath(), "");
  EXPECT_FALSE(pathExists(folder + "软件日志.txt"));
}

TEST_F(ProgressLogTest, TheFileHoldsOneLinePerCallInOrder) {
  const std::string path = test::makeScratchFolder("log-file") + kLogFileName;
  log_.add("not in the file");
  log_.setLogFilePath(path);
  const std::vector<std::pair<std::string, LogColour>> calls = {
      {"创建目录成功 /x/", LogColour::Black},
      {"", LogColour::Red},
      {"下载 http://site.example/a.gif 失败", LogColour::Orange},
      {"grey line", LogColour::Grey},
      {"所有任务完成!", LogColour::Red},
  };
  for (const auto& [message, colour] : calls) log_.add(message, colour);

  const auto lines = sink_.lines();
  ASSERT_EQ(lines.size(), calls.size() + 1);
  std::string expected;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const test::RecordedLine& shown = lines[i + 1];
    EXPECT_EQ(shown.message, calls[i].first);
    EXPECT_EQ(shown.colour, calls[i].second);
    EXPECT_TRUE(startsWith(shown.stamp, "【") && endsWith(shown.stamp, "】"));
    expected += shown.stamp + calls[i].first + "\r\n";  // the stamp the sink got
  }
  EXPECT_EQ(readWholeFile(path), expected);
}

TEST_F(ProgressLogTest, AppendsToALogFileThatAlreadyHasLines) {
  const std::string path = test::makeScratchFolder("log-existing") + kLogFileName;
  ASSERT_TRUE(writeFileAtomically(path, "【2024/03/07 09:05:03】earlier\r\n"));
  log_.setLogFilePath(path);
  log_.add("later");
  EXPECT_EQ(readWholeFile(path),
            "【2024/03/07 09:05:03】earlier\r\n" + sink_.lines()[0].stamp + "later\r\n");
}

// The file cannot say it lost lines (a full disk, its folder gone): the sink is told once, right
// after the first line the file did not take, and every line is still shown.
TEST_F(ProgressLogTest, AnUnwritableLogFileIsToldOnceOnTheSink) {
  const std::string folder = test::makeScratchFolder("log-unwritable");
  for (const std::string& path : {folder + "missing/软件日志.txt", folder}) {
    SCOPED_TRACE(path);
    log_.setLogFilePath(path);
    log_.add("still shown");
  }
  const auto messages = sink_.messagesOnly();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "still shown");
  EXPECT_TRUE(startsWith(messages[1], "日志文件不完整, 此后的行未能写入 " + folder +
                                          "missing/软件日志.txt 原因: 写入失败: "))
      << messages[1];
  EXPECT_EQ(messages[2], "still shown");
  EXPECT_FALSE(pathExists(folder + "missing"));
}

// A zero byte in an address from a hostile list or page never ends the line early, in the file
// or on the sink.
TEST_F(ProgressLogTest, AZeroByteDoesNotCutTheLine) {
  const std::string path = test::makeScratchFolder("log-zero") + kLogFileName;
  log_.setLogFilePath(path);
  log_.add(std::string("下载 http://h/a\0b.gif 失败", 30), LogColour::Orange);
  ASSERT_EQ(sink_.lines().size(), 1u);
  EXPECT_EQ(sink_.lines()[0].message, "下载 http://h/a\\x00b.gif 失败");
  EXPECT_TRUE(endsWith(readWholeFile(path), "】下载 http://h/a\\x00b.gif 失败\r\n"));
}

TEST(ProgressLog, WorksWithoutASink) {
  const std::string path = test::makeScratchFolder("log-no-sink") + kLogFileName;
  ProgressLog log;
  log.setLogFilePath(path);
  log.add("only the file");
  EXPECT_TRUE(endsWith(readWholeFile(path), "】only the file\r\n"));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The offline check's lines: each pass its own summary, an early end in Orange, every failure
// with its cause, at most 20 addresses and then the count of the rest, which the counts (not
// the shortened lists) decide.
TEST(OfflineReportLines, EachPassHasItsSummaryItsEarlyEndAndItsCauses) {
  struct Lines : LogWriter {
    void add(const std::string& message, LogColour colour) override {
      lines.emplace_back(message, colour);
    }
    std::vector<std::pair<std::string, LogColour>> lines;
  };
  OfflineReport report;
  report.loaded = 7;
  report.failedCount = 30;
  report.onlineCount = 1;
  report.failed = {{"file:///c/h/js/app.js", kCauseLocalRules}, {"file:///js/x.js", kCauseDiskRoot}};
  report.online = {"https://net.example/a.gif"};
  report.stoppedEarly = "页面请求的不同地址超过 1000 个, 其余未计入";

  struct Case {
    OfflinePass pass;
    const char* summary;
    const char* early;
  };
  for (const Case& c : std::vector<Case>{
           {OfflinePass::FromDisk, "离线检查: 本地加载 7 个文件, 失败 30 个, 仍指向网络 1 个",
            "离线检查提前结束: 页面请求的不同地址超过 1000 个, 其余未计入"},
           {OfflinePass::ThroughPreview, "本地预览检查: 加载 7 个文件, 失败 30 个, 仍指向网络 1 个",
            "本地预览检查提前结束: 页面请求的不同地址超过 1000 个, 其余未计入"}}) {
    SCOPED_TRACE(c.summary);
    Lines log;
    logOfflineReport(report, log, c.pass);
    const std::vector<std::pair<std::string, LogColour>> expected = {
        {c.summary, LogColour::Red},
        {c.early, LogColour::Orange},
        {"失败 file:///c/h/js/app.js (被本地文件规则阻止)", LogColour::Grey},
        {"失败 file:///js/x.js (指向磁盘根目录)", LogColour::Grey},
        {"仍指向网络 https://net.example/a.gif", LogColour::Grey},
        {"另有 28 个地址未列出", LogColour::Grey},
    };
    EXPECT_EQ(log.lines, expected);
  }
}

}  // namespace
}  // namespace qz
