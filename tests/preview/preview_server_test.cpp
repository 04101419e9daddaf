#include "preview/preview_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "preview/preview_client.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {
namespace fs = std::filesystem;

constexpr const char* kSecret = "TOP SECRET, outside the capture";

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The fixture capture copied into a scratch folder, beside a folder that must never be
// served, with what git cannot carry made here: links leading out, the capture's hidden
// staging folder, names that only differ in how they are escaped.
class PreviewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path scratch = test::makeScratchFolder("preview");
    capture_ = scratch / "SITE_1";
    fs::copy(test::fixturePath("preview/SITE_1"), capture_, fs::copy_options::recursive);
    writeFile(scratch / "outside" / "secret.txt", kSecret);
    writeFile(capture_ / ".quenzil-part-x1" / "secret.txt", kSecret);
    writeFile(capture_ / "host.example" / ".quenzil-part-x2" / "secret.txt", kSecret);
    writeFile(capture_ / "host.example" / "a%20b.txt", "named with the escape");
    writeFile(capture_ / "host.example" / "中文.txt", "named in Chinese");
    const fs::path host = capture_ / "host.example";
    fs::create_directory_symlink(scratch / "outside", host / "link-out");
    fs::create_symlink(scratch / "outside" / "secret.txt", host / "secret-link.txt");
    fs::create_directory_symlink("../../outside", host / "relative-link-out");
    ASSERT_EQ(::mkfifo((host / "pipe.js").c_str(), 0600), 0);

    std::string reason;
    server_ = PreviewServer::start(capture_.string(), reason);
    ASSERT_NE(server_, nullptr) << reason;
  }

  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + target;
  }
  std::string stored(const std::string& below) const {
    return readWholeFile((capture_ / below).string());
  }

  fs::path capture_;
  std::unique_ptr<PreviewServer> server_;
};

TEST_F(PreviewServerTest, ThePageOfTheLogIsServedWithTheHostFolderAsSiteRoot) {
  EXPECT_EQ(server_->pageAddress(), url("/docs/index.htm"));
  EXPECT_EQ(server_->hostFolder(), "host.example");
  const test::HttpReply page = test::fetchUrl(server_->pageAddress());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, stored("host.example/docs/index.htm"));
  // A root-relative path, as a script computes it ("/js/chunk.js"), is below the host folder.
  const test::HttpReply chunk = test::fetchUrl(url("/js/chunk.js"));
  EXPECT_EQ(chunk.status, 200);
  EXPECT_EQ(chunk.body, stored("host.example/js/chunk.js"));
}

TEST_F(PreviewServerTest, AnotherHostFolderIsReachedWhereTheBrowserClampsTheClimb) {
  // The page refers to "../../cdn.example/lib/x.js"; from /docs/ a browser asks for this.
  const test::HttpReply script = test::fetchUrl(url("/cdn.example/lib/x.js"));
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, stored("cdn.example/lib/x.js"));
  EXPECT_EQ(test::fetchUrl(url("/cdn.example/lib/missing.js")).status, 404);
}

TEST_F(PreviewServerTest, EachFileComesWithTheTypeABrowserNeeds) {
  struct Row {
    std::string target;
    std::string type;
  };
  const std::vector<Row> rows = {
      {"/docs/index.htm", "text/html"},
      {"/js/app.mjs", "text/javascript"},  // a module script is refused under any other type
      {"/js/chunk.js", "text/javascript"},
      {"/style.css", "text/css"},
      {"/data.json", "application/json"},
      {"/media/clip.mp4", "video/mp4"},
      {"/noindex/readme.txt", "text/plain"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const test::HttpReply reply = test::fetchUrl(url(row.target));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), row.type);
  }
}

TEST_F(PreviewServerTest, AByteRangeIsServedAndOnePastTheEndIsRefused) {
  const std::string clip = stored("host.example/media/clip.mp4");
  ASSERT_EQ(clip.size(), 100u);
  const test::HttpReply part = test::fetchUrl(url("/media/clip.mp4"), {{"Range: bytes=10-19"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), "bytes 10-19/100");
  EXPECT_EQ(part.body, clip.substr(10, 10));
  const test::HttpReply tail = test::fetchUrl(url("/media/clip.mp4"), {{"Range: bytes=-5"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.header("content-range"), "bytes 95-99/100");
  EXPECT_EQ(tail.body, clip.substr(95));

  const test::HttpReply past = test::fetchUrl(url("/media/clip.mp4"), {{"Range: bytes=100-200"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */100");
  EXPECT_TRUE(past.body.empty());
  const test::HttpReply whole = test::fetchUrl(url("/media/clip.mp4"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.body, clip);
}

// Every spelling of a way out of the capture folder, and every file of the capture's own,
// gets the same plain 404 as a missing file, with nothing of the file in it.
TEST_F(PreviewServerTest, NoSpellingOfAWayOutIsServed) {
  const std::vector<std::string> targets = {
      "/../../outside/secret.txt",
      "/docs/../../../outside/secret.txt",
      "/%2e%2e/%2e%2e/outside/secret.txt",
      "/%2E%2E/%2e%2E/outside/secret.txt",
      "/.%2e/.%2e/outside/secret.txt",
      "/..%2f..%2foutside%2fsecret.txt",
      "/%2e%2e%2f%2e%2e%2foutside%2fsecret.txt",
      "/..%5c..%5coutside%5csecret.txt",
      "/..\\..\\outside\\secret.txt",
      "//../../outside/secret.txt",
      "/docs//../../../outside/secret.txt",
      "/%c0%ae%c0%ae/%c0%ae%c0%ae/outside/secret.txt",
      "/%e0%80%ae%e0%80%ae/%e0%80%ae%e0%80%ae/outside/secret.txt",
      "/%252e%252e/%252e%252e/outside/secret.txt",
      "/docs/index.htm%00.txt",
      "/%00/../../outside/secret.txt",
      "/cdn.example/../../outside/secret.txt",
      "/cdn.example/%2e%2e/%2e%2e/outside/secret.txt",
      "/link-out/secret.txt",
      "/relative-link-out/secret.txt",
      "/secret-link.txt",
      "/.quenzil-part-x2/secret.txt",
      "/.quenzil-part-x1/secret.txt",
      "/%2equenzil-part-x1/secret.txt",
      "/软件日志.txt",
      "/%E8%BD%AF%E4%BB%B6%E6%97%A5%E5%BF%97.txt",
      "/%E4%B8%8B%E8%BD%BD%E6%96%87%E4%BB%B6%E5%88%97%E8%A1%A8.txt",
      "/host.example/../软件日志.txt",
      "/pipe.js",
      "http://127.0.0.1/../outside/secret.txt",
      "/noindex/",
      "/noindex",
      "/nothing-here.js",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const test::HttpReply reply = test::rawGet(server_->port(), target);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Not Found\n");
  }
  // The same client reaches what is inside, so the refusals above are not the client's.
  EXPECT_EQ(test::rawGet(server_->port(), "/docs/index.htm").status, 200);
}

// A page on another site can point a name of its own at 127.0.0.1 and read the copy from the
// browser (DNS rebinding): such a request names that site as its Host and is turned away.
TEST_F(PreviewServerTest, OnlyARequestNamingThePreviewItselfIsAnswered) {
  const std::string port = std::to_string(server_->port());
  struct Row {
    std::string hostLines;
    int status;
  };
  const std::vector<Row> rows = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: localhost:" + port + "\r\n", 200},
      {"Host: [::1]:" + port + "\r\n", 200},
      {"Host: evil.example:" + port + "\r\n", 421},
      {"Host: evil.example\r\n", 421},
      {"Host: 127.0.0.1\r\n", 421},
      {"Host: 127.0.0.1.evil.example:" + port + "\r\n", 421},
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example:" + port + "\r\n", 421},
      {"Host: evil.example:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", 421},
  };
  const std::string page = stored("host.example/docs/index.htm");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hostLines);
    const test::HttpReply reply = test::rawGet(server_->port(), "/docs/index.htm", {}, row.hostLines);
    EXPECT_EQ(reply.status, row.status);
    if (row.status != 200) {
      EXPECT_EQ(reply.body.find(page), std::string::npos);
    }
  }
  // No Host at all is no request of a browser's; whoever answers it, never with the page.
  const test::HttpReply bare = test::rawGet(server_->port(), "/docs/index.htm", {}, "");
  EXPECT_NE(bare.status, 200);
  EXPECT_EQ(bare.body.find(page), std::string::npos);
}

TEST_F(PreviewServerTest, AFolderServesItsIndexAndNeverAListing) {
  const test::HttpReply folder = test::fetchUrl(url("/docs/"));
  EXPECT_EQ(folder.status, 200);
  EXPECT_EQ(folder.body, stored("host.example/docs/index.htm"));
  // Without its final "/" the page's relative references would miss: the browser is sent on.
  const test::HttpReply bare = test::fetchUrl(url("/docs?x=1"));
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.header("location"), "/docs/?x=1");
  const test::HttpReply noIndex = test::fetchUrl(url("/noindex/"));
  EXPECT_EQ(noIndex.status, 404);
  EXPECT_EQ(noIndex.body.find("readme"), std::string::npos);
  EXPECT_EQ(test::fetchUrl(url("/")).status, 404);  // the host folder has no index either
}

TEST_F(PreviewServerTest, ANameIsFoundAsSentThenDecoded) {
  // "a%20b.txt" is a name on disk: the page wrote the escape, the capture kept it.
  EXPECT_EQ(test::fetchUrl(url("/a%20b.txt")).body, "named with the escape");
  // The browser escapes a name the page wrote in Chinese.
  EXPECT_EQ(test::fetchUrl(url("/%E4%B8%AD%E6%96%87.txt")).body, "named in Chinese");
}

TEST_F(PreviewServerTest, HeadAnswersWithoutABodyAndOtherMethodsAreRefused) {
  const test::HttpReply head = test::fetchUrl(url("/media/clip.mp4"), {{}, "HEAD"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "100");
  EXPECT_TRUE(head.body.empty());
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    const test::HttpReply refused = test::fetchUrl(url("/docs/index.htm"), {{}, method});
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(refused.header("allow"), "GET, HEAD");
  }
}

TEST_F(PreviewServerTest, TwoRequestsShareOneKeptAliveConnection) {
  const std::vector<test::HttpReply> replies =
      test::fetchInTurn({url("/js/app.mjs"), url("/style.css")});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[1].status, 200);
  EXPECT_EQ(replies[0].newConnections, 1);
  EXPECT_EQ(replies[1].newConnections, 0);
  EXPECT_EQ(replies[1].body, stored("host.example/style.css"));
}

TEST_F(PreviewServerTest, AnOversizedRequestHeadIsRefusedAndServingGoesOn) {
  const std::string huge = "X-Filler: " + std::string(64 * 1024, 'a') + "\r\n";
  const test::HttpReply refused = test::rawGet(server_->port(), "/docs/index.htm", huge);
  EXPECT_NE(refused.status, 200);
  EXPECT_EQ(test::rawGet(server_->port(), "/docs/index.htm").status, 200);
}

TEST_F(PreviewServerTest, EveryAnsweredRequestIsRecordedAsItWasSent) {
  const std::string script = stored("host.example/js/app.mjs");
  test::fetchUrl(url("/js/app.mjs?v=1"));
  test::fetchUrl(url("/missing.css"));
  test::fetchUrl(url("/media/clip.mp4"), {{"Range: bytes=0-9"}});
  test::fetchUrl(url("/media/clip.mp4"), {{}, "HEAD"});
  // A request is recorded once the server has finished with it, which may come just after the
  // client has read the whole answer: wait for the records (bounded), never for a time.
  std::vector<ServedRequest> served = server_->served();
  for (int tries = 0; served.size() < 4u && tries < 1000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    served = server_->served();
  }
  ASSERT_EQ(served.size(), 4u);
  // Answers on different threads may finish in either order: compare them sorted.
  std::sort(served.begin(), served.end(), [](const ServedRequest& a, const ServedRequest& b) {
    return std::tie(a.target, a.status) < std::tie(b.target, b.status);
  });
  EXPECT_EQ(served[0].target, "/js/app.mjs?v=1");
  EXPECT_EQ(served[0].status, 200);
  EXPECT_EQ(served[0].bodyBytes, static_cast<std::int64_t>(script.size()));
  EXPECT_TRUE(served[0].complete);
  EXPECT_EQ(served[1].target, "/media/clip.mp4");
  EXPECT_EQ(served[1].status, 200);  // the HEAD request
  EXPECT_EQ(served[1].bodyBytes, 0);
  EXPECT_EQ(served[2].target, "/media/clip.mp4");
  EXPECT_EQ(served[2].status, 206);
  EXPECT_EQ(served[2].bodyBytes, 10);
  EXPECT_EQ(served[3].target, "/missing.css");
  EXPECT_EQ(served[3].status, 404);
  EXPECT_EQ(server_->droppedRecords(), 0u);
}

}  // namespace
}  // namespace qz
