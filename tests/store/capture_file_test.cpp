// The one way the page and the materials are stored: which checks come first, what is fetched,
// and what each outcome logs and counts, for both roles.
#include "store/capture_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store_test_kit.h"

namespace qz {
namespace {

using test::CaptureBench;
using test::LoggedLine;

// Every expected failure line and the file-list line are built from this address.
constexpr const char* kAddress = "http://h.example/a.gif";

// BehindLink: the host folder is a link to an outside folder that holds a file of that name.
enum class Place { Free, Taken, OutsideFolder, BehindLink };

// The source a case hands over: what the transfer gives, what the write gives, and whether
// each was asked for.
struct ScriptedSource {
  // Returned unchanged by the fetch callback; the store callback receives it as given.
  FetchOutcome fetched;
  // Returned by the store callback, after errno has been set to writeErrno.
  StoredFile stored;
  int writeErrno = 0;  // errno left behind by a failed write
  bool fetchCalled = false;
  // Holds the bytes field of the outcome the store callback was handed; having a value at all is
  // how the test tells that a write was asked for.
  std::optional<std::int64_t> bytesSeenByStore;
  // Set by the third callback; compared with the stores expectation to check that a folder is
  // prepared exactly when a write is.
  bool folderPrepared = false;

  // The three lambdas capture this, so the ScriptedSource must stay alive for the whole
  // storeCaptureFile call that uses the returned source.
  CaptureFileSource source() {
    return {[this] {
              fetchCalled = true;
              return fetched;
            },
            [this](const std::string&, const FetchOutcome& given) {
              bytesSeenByStore = given.bytes;
              // Set just before returning, so errno is still the scripted value when the code
              // under test inspects a failed write, e.g. EACCES or ELOOP.
              errno = writeErrno;
              return stored;
            },
            [this] { folderPrepared = true; }};
  }
};

// Shapes the disk for a case: Free creates nothing, Taken leaves a file reading "earlier",
// OutsideFolder only climbs out through "..", and BehindLink swaps the host folder for a link.
std::string pathFor(const CaptureBench& bench, Place place) {
  if (place == Place::OutsideFolder) return bench.folder + "../elsewhere/a.gif";
  const std::string path = bench.folder + "h.example/a.gif";
  if (place == Place::BehindLink) {
    const std::string outside = test::makeScratchFolder("outside");
    appendToFile(outside + "a.gif", "outside");
    // The returned path still runs through this link, so the outside a.gif is reachable by name
    // and the refusal must come from the link check, not from a missing file.
    std::filesystem::create_directory_symlink(outside, bench.folder + "h.example");
  }
  if (place == Place::Taken) {
    createDirectoryTree(bench.folder + "h.example");
    appendToFile(path, "earlier");
  }
  return path;
}

// "PATH" in a line stands for the path the case stores at.
std::vector<LoggedLine> expectedLines(const std::optional<std::string>& failureReason,
                                      const std::vector<std::string>& blackLines,
                                      LogColour failureColour, const std::string& path) {
  // Failure lines come first: the address line in the role's colour, then the reason in grey; the
  // black lines follow after them.
  std::vector<LoggedLine> lines;
  if (failureReason) {
    lines.push_back({"下载 " + std::string(kAddress) + " 失败", failureColour});
    lines.push_back({"原因: " + *failureReason, LogColour::Grey});
  }
  for (std::string line : blackLines) {
    // Only the first "PATH" is replaced, and 4 is its length, so "PATH 已存在" becomes the case's own
    // path followed by " 已存在".
    if (const std::size_t at = line.find("PATH"); at != std::string::npos)
      line.replace(at, 4, path);
    lines.push_back({line, LogColour::Black});
  }
  return lines;
}

// Each of the nine cases runs once per role, 18 runs in all, each on a fresh bench so logs and
// tallies never carry over.
TEST(StoreCaptureFile, ChecksFetchesWritesAndReportsAlikeForPageAndMaterial) {
  // The fetch reports 7 bytes but the write reports 42, so the stored case expecting 42 shows the
  // tally trusts the write's count.
  const FetchOutcome arrived{true, 7, ""};
  const StoredFile written{StoreOutcome::Written, 42};
  const std::string stored = "下载 " + std::string(kAddress) + " 成功";
  struct Case {
    std::string label;
    Place place;
    FetchOutcome fetched;
    StoredFile stored;
    int writeErrno;
    CaptureFileResult result;
    bool fetches, stores;
    std::optional<std::string> failureReason;  // set: one error, reported with this reason
    std::vector<std::string> blackLines;
    int downloads;
    std::int64_t bytes;
  };
  const std::vector<Case> cases = {
      {"a path outside the capture folder is refused before any transfer", Place::OutsideFolder,
       arrived, written, 0, CaptureFileResult::Failed, false, false, "路径超出保存目录", {}, 0, 0},
      {"a folder that is a link is never looked through, and nothing is fetched",
       Place::BehindLink, arrived, written, 0, CaptureFileResult::Failed, false, false,
       "文件夹被替换为链接", {}, 0, 0},
      {"a file already there is kept and nothing is fetched", Place::Taken, arrived, written, 0,
       CaptureFileResult::AlreadyThere, false, false, std::nullopt, {"PATH 已存在"}, 0, 0},
      {"a failed transfer gives its reason", Place::Free, {false, 0, "HTTP 404"}, written, 0,
       CaptureFileResult::Failed, true, false, "HTTP 404", {}, 0, 0},
      {"a failed transfer without a reason", Place::Free, {false, 0, ""}, written, 0,
       CaptureFileResult::Failed, true, false, "未知", {}, 0, 0},
      {"a name taken while writing is left alone", Place::Free, arrived,
       {StoreOutcome::NameTaken, 0}, 0, CaptureFileResult::AlreadyThere, true, true,
       std::nullopt, {"PATH 已存在"}, 0, 0},
      {"a failed write", Place::Free, arrived, {StoreOutcome::Failed, 0}, EACCES,
       CaptureFileResult::Failed, true, true, std::string("写入失败: ") + std::strerror(EACCES),
       {}, 0, 0},
      {"a write that found a link where a folder was", Place::Free, arrived,
       {StoreOutcome::Failed, 0}, ELOOP, CaptureFileResult::Failed, true, true,
       "文件夹被替换为链接", {}, 0, 0},
      {"a written file counts the bytes the write reports", Place::Free, arrived, written, 0,
       CaptureFileResult::Stored, true, true, std::nullopt, {stored, "保存为 PATH"}, 1, 42},
  };
  // Between roles only the colour of the failure line is expected to differ: red for a page,
  // orange for a material.
  struct Role {
    CaptureFileRole role;
    std::string name;
    LogColour failureColour;
  };
  const std::vector<Role> roles = {
      {CaptureFileRole::Page, "page", LogColour::Red},
      {CaptureFileRole::Material, "material", LogColour::Orange},
  };
  for (const Role& role : roles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label + " (" + role.name + ")");
      CaptureBench bench;
      const std::string path = pathFor(bench, c.place);
      ScriptedSource scripted{c.fetched, c.stored, c.writeErrno, false, std::nullopt, false};

      EXPECT_EQ(storeCaptureFile(bench.context, role.role, kAddress, path, scripted.source()),
                c.result);
      EXPECT_EQ(bench.log.lines, expectedLines(c.failureReason, c.blackLines,
                                               role.failureColour, path));
      EXPECT_EQ(scripted.fetchCalled, c.fetches);
      // True only in the cases where a transfer arrived and storing was attempted.
      EXPECT_EQ(scripted.bytesSeenByStore.has_value(), c.stores);
      // A folder is made only for bytes that arrived, just before they are written.
      EXPECT_EQ(scripted.folderPrepared, c.stores);
      if (c.stores) {
        // The store sees the fetched outcome as it was, here 7 bytes.
        EXPECT_EQ(*scripted.bytesSeenByStore, c.fetched.bytes);
      }
      // Exactly one error is counted whenever a failure reason is expected, and none otherwise,
      // including the two cases that keep an existing file.
      EXPECT_EQ(bench.tally.errorCount, c.failureReason ? 1 : 0);
      EXPECT_EQ(bench.tally.downloadCount, c.downloads);
      EXPECT_EQ(bench.tally.totalBytes, c.bytes);
      // Only a counted download adds the address to the file list, ended by "\r\n".
      EXPECT_EQ(bench.fileList(), c.downloads ? std::string(kAddress) + "\r\n" : "");
      if (c.place == Place::Taken) {
        // The earlier file is neither overwritten nor appended to.
        EXPECT_EQ(test::fileText(path), "earlier");
      }
    }
  }
}

// A full disk ends the capture's fetching: one line says so, once, and the batches stop.
TEST(StoreCaptureFile, AFullDiskStopsTheCaptureOnce) {
  // One bench serves all three calls, so the log and the tally accumulate across them.
  CaptureBench bench;
  const FetchOutcome arrived{true, 7, ""};
  // Two full-disk write failures in a row must still produce a single disk line.
  for (const int code : {ENOSPC, ENOSPC}) {
    ScriptedSource scripted{arrived, {StoreOutcome::Failed, 0}, code, false, std::nullopt, false};
    storeCaptureFile(bench.context, CaptureFileRole::Material, kAddress,
                     bench.folder + "h.example/a.gif", scripted.source());
  }
  // The third call fails in the transfer with a reason that names a full disk; afterwards the
  // count of disk lines must still be one.
  ScriptedSource transfer{{false, 0, std::string("写入失败: ") + std::strerror(EDQUOT)},
                          {StoreOutcome::Written, 0}, 0, false, std::nullopt, false};
  storeCaptureFile(bench.context, CaptureFileRole::Material, "http://h.example/b.gif",
                   bench.folder + "h.example/b.gif", transfer.source());
  long diskLines = 0;
  for (const LoggedLine& line : bench.log.lines)
    if (line.message.starts_with("磁盘空间不足, 停止下载: ")) ++diskLines;
  EXPECT_EQ(diskLines, 1);
  EXPECT_TRUE(bench.tally.diskFull);
  EXPECT_TRUE(bench.context.stopRequested());
  // namesFullDisk judges the reason text: the EDQUOT message counts as a full disk, while a
  // permission error or an HTTP status does not.
  EXPECT_TRUE(namesFullDisk(std::string("写入失败: ") + std::strerror(EDQUOT)));
  EXPECT_FALSE(namesFullDisk(std::string("写入失败: ") + std::strerror(EACCES)));
  EXPECT_FALSE(namesFullDisk("HTTP 404"));
}

}  // namespace
}  // namespace qz
