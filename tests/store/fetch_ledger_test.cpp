// The ledger every transfer of a capture goes through: one request per address, bodies staged
// in a hidden folder of the capture folder until published under their name, and that folder
// gone once the capture ends, also when a killed capture left it behind.
#include "store/fetch_ledger.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "address/request_key.h"
#include "fetch/address_encoding.h"
#include "platform/files.h"
#include "store_test_kit.h"
#include "support/fixture_server.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::CaptureBench;
using test::FixtureServer;

long countOf(const std::vector<std::string>& paths, const std::string& path) {
  return std::count(paths.begin(), paths.end(), path);
}

// The staging folders directly in `folder`.
std::vector<std::string> stagingFoldersIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kStagingPrefix, 0) == 0) found.push_back(name);
  }
  return found;
}

class FetchLedgerTest : public testing::Test {
 protected:
  FetchLedgerTest() {
    server.serveText("/a.css", "a{}", "text/css");
    server.serveText("/b.gif", "GIF-b", "image/gif");
    server.serveText("/gone.gif", "an error page", "text/html", 404);
  }
  std::string at(const std::string& path) const { return server.baseUrl() + path; }

  FixtureServer server;
};

TEST_F(FetchLedgerTest, EachAddressIsRequestedOnceWhateverAsksForIt) {
  CaptureBench bench;
  const FetchOutcome first = bench.ledger.await(at("/a.css"));
  const FetchOutcome again = bench.ledger.await(at("/a.css"));
  const FetchResult body = bench.ledger.body(at("/a.css"));
  EXPECT_TRUE(first.succeeded);
  EXPECT_EQ(first.bytes, 3);
  EXPECT_TRUE(again.succeeded);
  EXPECT_TRUE(body.received);
  EXPECT_EQ(body.body, "a{}");

  // A failure is remembered as well: the server is not asked again.
  for (int i = 0; i < 2; ++i) {
    const FetchOutcome gone = bench.ledger.await(at("/gone.gif"));
    EXPECT_FALSE(gone.succeeded);
    EXPECT_EQ(gone.failureReason, "HTTP 404");
  }
  const FetchResult goneBody = bench.ledger.body(at("/gone.gif"));
  EXPECT_FALSE(goneBody.received);
  EXPECT_EQ(goneBody.body, "");
  EXPECT_EQ(goneBody.failureReason, "HTTP 404");

  const auto paths = server.requestedPaths();
  EXPECT_EQ(countOf(paths, "/a.css"), 1);
  EXPECT_EQ(countOf(paths, "/gone.gif"), 1);
}

// Spellings of one address share its one request. Where they lead to two names (a host in
// capitals, a port written out) each name gets the body, and the first file stays.
TEST_F(FetchLedgerTest, AnotherSpellingSharesTheRequestAndGetsACopy) {
  CaptureBench bench;
  const std::string first = bench.folder + "first.gif";
  const std::string second = bench.folder + "second.gif";
  ASSERT_TRUE(bench.ledger.await(at("/b.gif")).succeeded);
  EXPECT_EQ(bench.ledger.publish(at("/b.gif"), first), StoreOutcome::Written);

  const std::string other = "HTTP://" + server.hostAndPort() + "/x/%2e%2E/./b.gif#top";
  EXPECT_TRUE(bench.ledger.await(other).succeeded);
  EXPECT_EQ(bench.ledger.publish(other, second), StoreOutcome::Written);
  EXPECT_EQ(bench.ledger.publish(other, first), StoreOutcome::NameTaken);
  EXPECT_EQ(test::fileText(first), "GIF-b");
  EXPECT_EQ(test::fileText(second), "GIF-b");
  EXPECT_EQ(bench.ledger.body(other).body, "GIF-b");
  EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/b.gif"});
}

// The ledger sends the key itself: the fetcher's own encoding finds nothing more to change, so
// the request line is the key and one key is one request.
TEST(RequestKeyOnTheWire, IsWhatTheFetcherSends) {
  for (const std::string& address :
       {std::string("http://h.example/a b/\xe5\x9b\xbe.gif?q=\x01"),
        std::string("HTTPS://H.example:443/%7e/./x/../y z#f\x7f"),
        std::string("http://h.example/%zz/%/\t")}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(encodeAddressForRequest(requestKey(address)), requestKey(address));
  }
}

TEST_F(FetchLedgerTest, PublishMovesTheBodyIntoPlaceButNeverOverAnExistingFile) {
  CaptureBench bench;
  const std::string target = bench.folder + "a.css";
  ASSERT_TRUE(bench.ledger.await(at("/a.css")).succeeded);
  EXPECT_EQ(bench.ledger.publish(at("/a.css"), target), StoreOutcome::Written);
  EXPECT_EQ(test::fileText(target), "a{}");
  // The body is read back from where it now lies, without a new request.
  EXPECT_EQ(bench.ledger.body(at("/a.css")).body, "a{}");

  const std::string taken = bench.folder + "b.gif";
  ASSERT_TRUE(appendToFile(taken, "earlier"));
  ASSERT_TRUE(bench.ledger.await(at("/b.gif")).succeeded);
  EXPECT_EQ(bench.ledger.publish(at("/b.gif"), taken), StoreOutcome::NameTaken);
  EXPECT_EQ(test::fileText(taken), "earlier");
  EXPECT_EQ(bench.ledger.body(at("/b.gif")).body, "GIF-b");  // still staged

  // Nothing to publish: a failed transfer, an address never awaited.
  ASSERT_FALSE(bench.ledger.await(at("/gone.gif")).succeeded);
  EXPECT_EQ(bench.ledger.publish(at("/gone.gif"), bench.folder + "gone.gif"), StoreOutcome::Failed);
  EXPECT_EQ(bench.ledger.publish(at("/never.gif"), bench.folder + "never.gif"),
            StoreOutcome::Failed);
  EXPECT_FALSE(pathExists(bench.folder + "gone.gif"));
  EXPECT_FALSE(pathExists(bench.folder + "never.gif"));
  EXPECT_EQ(countOf(server.requestedPaths(), "/a.css"), 1);
  EXPECT_EQ(countOf(server.requestedPaths(), "/never.gif"), 0);
}

TEST_F(FetchLedgerTest, ABodyOverTheLimitIsNotReadIntoMemory) {
  CaptureBench bench;
  const FetchResult small = bench.ledger.body(at("/a.css"), 3);
  EXPECT_TRUE(small.received);
  EXPECT_EQ(small.body, "a{}");
  const FetchResult over = bench.ledger.body(at("/b.gif"), 4);
  EXPECT_FALSE(over.received);
  EXPECT_EQ(over.body, "");
  EXPECT_EQ(over.failureReason, kInMemoryLimitReason);
}

TEST_F(FetchLedgerTest, StagedBodiesLiveOnlyAsLongAsTheLedger) {
  const std::string folder = test::makeScratchFolder("capture");
  {
    TransferPool pool(PoolOptions{}, nullptr);
    FetchLedger ledger(pool, folder, false);
    EXPECT_TRUE(stagingFoldersIn(folder).empty());  // made only when a body needs it
    ASSERT_TRUE(ledger.await(at("/a.css")).succeeded);
    ASSERT_TRUE(ledger.await(at("/b.gif")).succeeded);
    ASSERT_EQ(ledger.publish(at("/a.css"), folder + "a.css"), StoreOutcome::Written);

    const std::vector<std::string> staging = stagingFoldersIn(folder);
    ASSERT_EQ(staging.size(), 1u);
    std::vector<std::string> staged;
    for (const auto& entry : fs::directory_iterator(folder + staging.front()))
      staged.push_back(readWholeFile(entry.path().string()));
    EXPECT_EQ(staged, std::vector<std::string>{"GIF-b"});  // the unpublished body only
  }
  EXPECT_TRUE(stagingFoldersIn(folder).empty());
  EXPECT_EQ(readWholeFile(folder + "a.css"), "a{}");  // the published file stays
}

TEST_F(FetchLedgerTest, WithoutRunningAheadAPrefetchStartsNothing) {
  CaptureBench bench;  // its ledger does not run ahead
  bench.ledger.prefetch(at("/b.gif"));
  ASSERT_TRUE(bench.ledger.await(at("/a.css")).succeeded);
  EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/a.css"});
  EXPECT_FALSE(bench.ledger.runsAhead());
}

TEST_F(FetchLedgerTest, RunningAheadChangesNoOutcomeAndRequestsEachAddressOnce) {
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i)
    server.serveText("/m/" + std::to_string(i) + ".gif", "body " + std::to_string(i), "image/gif");
  const std::string folder = test::makeScratchFolder("capture");
  TransferPool pool(PoolOptions{}, nullptr);
  FetchLedger ledger(pool, folder, true);
  std::map<std::string, int> hooked;
  ledger.setFinishedHook([&](const std::string& address, const std::string& path) {
    ++hooked[address];
    EXPECT_FALSE(readWholeFile(path).empty()) << address;  // the body is readable there
  });
  ledger.prefetch(at("/gone.gif"));
  for (int i = 0; i < kCount; ++i) ledger.prefetch(at("/m/" + std::to_string(i) + ".gif"));
  ledger.prefetch(at("/m/3.gif"));  // named twice

  // Awaited in an order of their own, some twice.
  for (int i = kCount - 1; i >= 0; i -= 2) {
    const FetchResult body = ledger.body(at("/m/" + std::to_string(i) + ".gif"));
    EXPECT_TRUE(body.received);
    EXPECT_EQ(body.body, "body " + std::to_string(i));
  }
  for (int i = 0; i < kCount; ++i) {
    const FetchResult body = ledger.body(at("/m/" + std::to_string(i) + ".gif"));
    EXPECT_TRUE(body.received);
    EXPECT_EQ(body.body, "body " + std::to_string(i));
  }
  EXPECT_EQ(ledger.await(at("/gone.gif")).failureReason, "HTTP 404");

  const auto paths = server.requestedPaths();
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(countOf(paths, "/m/" + std::to_string(i) + ".gif"), 1);
  EXPECT_EQ(countOf(paths, "/gone.gif"), 1);
  // Every transfer that succeeded was shown to the hook once; the failed one never.
  EXPECT_EQ(hooked.size(), static_cast<std::size_t>(kCount));
  for (const auto& [address, times] : hooked) EXPECT_EQ(times, 1) << address;
  EXPECT_EQ(hooked.count(at("/gone.gif")), 0u);
}

// A capture that ends while transfers it ran ahead still run (a stop, a failure) leaves no
// staged body and no staging folder behind.
TEST_F(FetchLedgerTest, EndingWhileTransfersRunAheadLeavesNothingBehind) {
  server.serveDribble("/slow.bin");
  const std::string folder = test::makeScratchFolder("capture");
  TransferPool pool(PoolOptions{}, nullptr);
  {
    FetchLedger ledger(pool, folder, true);
    for (int i = 0; i < 8; ++i) ledger.prefetch(at("/slow.bin?n=" + std::to_string(i)));
    ledger.prefetch(at("/a.css"));
    ASSERT_TRUE(ledger.await(at("/a.css")).succeeded);
    EXPECT_EQ(stagingFoldersIn(folder).size(), 1u);
  }
  EXPECT_TRUE(stagingFoldersIn(folder).empty());
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(FetchLedgerTest, AStopRequestFailsWhatIsAwaitedAfterIt) {
  CaptureBench bench;
  ASSERT_TRUE(bench.ledger.await(at("/a.css")).succeeded);
  bench.stop = true;
  const FetchOutcome stopped = bench.ledger.await(at("/b.gif"));
  EXPECT_FALSE(stopped.succeeded);
  EXPECT_EQ(stopped.failureReason, "已停止");
  EXPECT_TRUE(bench.ledger.await(at("/a.css")).succeeded);  // settled before the stop
  EXPECT_EQ(countOf(server.requestedPaths(), "/b.gif"), 0);
}

// An exclusive lock on a folder, as a living capture holds on its staging folder.
class HeldLock {
 public:
  explicit HeldLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

TEST(RemoveAbandonedStaging, RemovesOnlyUnlockedStagingFolders) {
  const std::string folder = test::makeScratchFolder("capture");
  const std::string outside = test::makeScratchFolder("outside");
  ASSERT_TRUE(appendToFile(outside + "keep.txt", "not the capture's"));
  const std::string dead = folder + kStagingPrefix + "dead01";
  const std::string held = folder + kStagingPrefix + "held01";
  fs::create_directories(dead + "/deeper");
  ASSERT_TRUE(appendToFile(dead + "/1", "a half-read body"));
  ASSERT_TRUE(appendToFile(dead + "/deeper/2", "more"));
  fs::create_directories(held);
  ASSERT_TRUE(appendToFile(held + "/1", "a living capture's body"));
  ASSERT_TRUE(appendToFile(folder + kStagingPrefix + "file01", "a file, not a folder"));
  fs::create_directory_symlink(outside, folder + kStagingPrefix + "link01");
  fs::create_directories(folder + "127.0.0.1_80/img");
  ASSERT_TRUE(appendToFile(folder + "127.0.0.1_80/img/a.gif", "GIF"));

  {
    HeldLock lock(held);
    removeAbandonedStaging(folder);
  }
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(readWholeFile(held + "/1"), "a living capture's body");
  EXPECT_EQ(readWholeFile(folder + kStagingPrefix + "file01"), "a file, not a folder");
  // A link is never followed: neither it nor what it points at goes.
  EXPECT_TRUE(fs::is_symlink(folder + kStagingPrefix + "link01"));
  EXPECT_EQ(readWholeFile(outside + "keep.txt"), "not the capture's");
  EXPECT_EQ(readWholeFile(folder + "127.0.0.1_80/img/a.gif"), "GIF");

  removeAbandonedStaging(folder);  // the lock is gone now, and so is the folder
  EXPECT_FALSE(fs::exists(held));
  removeAbandonedStaging(test::makeScratchFolder("empty"));
  removeAbandonedStaging(folder + "missing/");
}

TEST(RemoveAbandonedStaging, LeavesALivingLedgersFolderAlone) {
  FixtureServer server;
  server.serveText("/a.css", "a{}", "text/css");
  const std::string folder = test::makeScratchFolder("capture");
  TransferPool pool(PoolOptions{}, nullptr);
  FetchLedger ledger(pool, folder, false);
  ASSERT_TRUE(ledger.await(server.baseUrl() + "/a.css").succeeded);
  ASSERT_EQ(stagingFoldersIn(folder).size(), 1u);

  removeAbandonedStaging(folder);  // as a second capture passing over this folder would
  EXPECT_EQ(stagingFoldersIn(folder).size(), 1u);
  EXPECT_EQ(ledger.publish(server.baseUrl() + "/a.css", folder + "a.css"), StoreOutcome::Written);
  EXPECT_EQ(readWholeFile(folder + "a.css"), "a{}");
}

}  // namespace
}  // namespace qz
