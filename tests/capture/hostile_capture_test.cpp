// Whole captures against servers that misbehave: what the capture stores, counts and logs when
// a material's answer points nowhere, and how far it lets a body without end run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_job.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/scripted_server.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingSink;
using test::ScriptedServer;

constexpr std::size_t kTestMemoryBound = 64 * 1024;

class HostileCapture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
  }

  void limitMaterialsTo(int megabytes) {
    Settings options = *settings_->current();
    options.maxMaterialMegabytes = megabytes;
    settings_->useForThisRun(options);
  }

  // The capture of `address`, one transfer at a time or running ahead (the test's parameter).
  bool capture(const std::string& address) {
    job_ = CaptureJob{};
    job_.pageAddress = address;
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_};
    services.oneTransferAtATime = GetParam();
    services.inMemoryLimit = kTestMemoryBound;
    return runCapture(job_, services);
  }

  // The reason logged under the failure of `address`, or "" when it did not fail.
  std::string failureReasonOf(const std::string& address) const {
    const auto messages = sink_->messagesOnly();
    for (std::size_t i = 0; i + 1 < messages.size(); ++i)
      if (messages[i] == "下载 " + address + " 失败") return messages[i + 1];
    return "";
  }

  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

// A "moved" answer without a target was stored under the image's name and counted as a
// download; it is a failure with its reason, and no file.
TEST_P(HostileCapture, AMaterialWhoseRedirectPointsNowhereIsAFailureNotAFile) {
  FixtureServer server;
  server.serveText("/index.html", "<img src=\"moved.gif\"><img src=\"real.gif\">");
  server.serveText("/real.gif", "GIF89a", "image/gif");
  server.serveHandler("/moved.gif", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_content("<html><body>This image has moved.</body></html>", "text/html");
  });
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));

  const std::string host = job_.captureFolder + "127.0.0.1_" + std::to_string(server.port()) + "/";
  EXPECT_TRUE(fs::is_regular_file(host + "real.gif"));
  EXPECT_FALSE(fs::exists(host + "moved.gif"));
  EXPECT_EQ(failureReasonOf(server.baseUrl() + "/moved.gif"), "原因: 重定向没有目标");
  EXPECT_EQ(job_.tally.downloadCount, 2);
  EXPECT_EQ(job_.tally.errorCount, 1);
}

// A page without end is read into memory, so it stops at the memory bound rather than at the
// far larger size limit of a material.
TEST_P(HostileCapture, APageWithoutEndStopsAtTheMemoryBound) {
  ScriptedServer endless(test::endlessBody());
  limitMaterialsTo(16);
  ASSERT_TRUE(capture(endless.baseUrl() + "/index.html"));
  EXPECT_EQ(failureReasonOf(endless.baseUrl() + "/index.html"),
            std::string("原因: ") + kInMemoryLimitReason);
  EXPECT_TRUE(job_.tally.savedPagePath.empty());
  EXPECT_EQ(job_.tally.errorCount, 1);
  // The bound, and what the sockets' buffers held when the transfer stopped.
  EXPECT_LT(endless.bytesSent(), std::int64_t{12} << 20);
}

// Stylesheets and scripts are read into memory to be analysed: without end, they stop at the
// memory bound too, while an image without end runs on to the size limit.
TEST_P(HostileCapture, AnalysedMaterialsStopAtTheMemoryBoundOthersAtTheSizeLimit) {
  ScriptedServer endless(test::endlessBody());
  FixtureServer server;
  const std::string far = endless.baseUrl();
  server.serveText("/index.html", "<link rel=\"stylesheet\" href=\"" + far +
                                      "/endless.css\"><script src=\"" + far +
                                      "/endless.js\"></script><img src=\"" + far +
                                      "/endless.gif\">");
  limitMaterialsTo(2);
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));
  const std::string memoryBound = std::string("原因: ") + kInMemoryLimitReason;
  EXPECT_EQ(failureReasonOf(far + "/endless.css"), memoryBound);
  EXPECT_EQ(failureReasonOf(far + "/endless.js"), memoryBound);
  EXPECT_EQ(failureReasonOf(far + "/endless.gif"), "原因: 超过单个文件最大大小 2 MB");
  EXPECT_EQ(job_.tally.errorCount, 3);
}

std::string modeName(const ::testing::TestParamInfo<bool>& mode) {
  return mode.param ? "OneAtATime" : "Ahead";
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeOrAhead, HostileCapture, ::testing::Bool(), modeName);

}  // namespace
}  // namespace qz
