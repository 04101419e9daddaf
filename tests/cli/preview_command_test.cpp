// quenzil-capture --preview run as a program: the address it prints serves the copy until a
// signal ends it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "preview/preview_client.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {
namespace fs = std::filesystem;

// The program in the background, standard output and error into files of their own.
class RunningProgram {
 public:
  // Takes `arguments` by value so the program path can be put in front and argv can point straight
  // into these strings. The pointers in argv stay valid because `arguments` is not resized after
  // they are taken, and it outlives the posix_spawn call.
  explicit RunningProgram(std::vector<std::string> arguments,
                          const std::string& program = QUENZIL_CAPTURE_PROGRAM) {
    const std::string folder = test::makeScratchFolder("cli-preview-run");
    outputFile_ = folder + "out.txt";
    errorFile_ = folder + "err.txt";
    // argv[0] is also the path handed to posix_spawn, which does not search PATH, so `program`
    // must be a path to the file.
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child opens these files in place of its standard output and error. Each run uses a fresh
    // scratch folder, so previewAddress and errors read only this run's text.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errorFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child inherits this test's environment. When the spawn fails, pid_ is -1, so the
    // destructor neither kills nor waits.
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  // Kills and reaps only a child not yet reaped by hasEnded, so a test that stops early leaves no
  // program serving in the background.
  ~RunningProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The address of the line "本地预览: ADDRESS", once printed; empty if the program ended or a
  // minute passed first.
  std::string previewAddress() {
    const std::string label = "本地预览: ";
    // 3000 tries of 20 ms make the minute named above.
    for (int tries = 0; tries < 3000; ++tries) {
      const std::string output = readWholeFile(outputFile_);
      const std::size_t at = output.find(label);
      // `end` stays npos both when the label is absent and when its line has no newline yet, so a
      // half-written address is never returned.
      const std::size_t end = at == std::string::npos ? at : output.find('\n', at);
      // Offsets are bytes: label.size() counts the UTF-8 bytes of the CJK label, not its
      // characters.
      if (end != std::string::npos) return output.substr(at + label.size(), end - at - label.size());
      // The end is checked only after the file was read, so a program that printed its address and
      // then ended still yields it.
      if (hasEnded()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Sends `signal` and returns the exit status (-1: ended by a signal, -2: did not end).
  int stopWith(int signal) {
    ::kill(pid_, signal);
    // Waits for the end with the same one-minute bound as exitStatus.
    return exitStatus();
  }

  // -2 means the child was still running after 3000 polls of 20 ms. -1 means it did not exit
  // normally, as when a signal killed it. Otherwise the program's own exit code is returned.
  int exitStatus() {
    for (int tries = 0; tries < 3000 && !hasEnded(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended_) return -2;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  std::string errors() const { return readWholeFile(errorFile_); }

 private:
  bool hasEnded() {
    // WNOHANG makes this a poll. Once the child is reaped, ended_ latches, so waitpid is never
    // called again for a pid that is gone.
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string outputFile_;
  std::string errorFile_;
};

fs::path copyOfFixtureCapture() {
  // The program serves a copy in a fresh scratch folder, so nothing it does can touch the stored
  // fixture.
  const fs::path capture = fs::path(test::makeScratchFolder("cli-preview-copy")) / "SITE_1";
  fs::copy(test::fixturePath("preview/SITE_1"), capture, fs::copy_options::recursive);
  return capture;
}

TEST(PreviewCommand, ServesAStoredCopyUntilASignalEndsTheRunWithZero) {
  const fs::path capture = copyOfFixtureCapture();
  const std::string page = readWholeFile((capture / "host.example/docs/index.htm").string());
  struct Case {
    std::string given;
    int signal;
  };
  // Given the capture folder or a page inside it, the address must end at the same page, and each
  // case ends the run with a different signal.
  const std::vector<Case> cases = {
      {capture.string(), SIGINT},
      {(capture / "host.example/docs/index.htm").string(), SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    RunningProgram program({"--preview", c.given});
    const std::string address = program.previewAddress();
    // rfind with position 0 tests that the address starts with this prefix.
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << program.errors();
    // 15 is the length of "/docs/index.htm".
    EXPECT_EQ(address.substr(address.size() - 15), "/docs/index.htm");
    const test::HttpReply reply = test::fetchUrl(address);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, page);
    // A status of 0 shows the program handled the signal and exited on its own; a kill by the
    // signal would give -1.
    EXPECT_EQ(program.stopWith(c.signal), 0);
  }
}

TEST(PreviewCommand, ACopyThatCannotBeServedExitsWithFour) {
  const std::string empty = test::makeScratchFolder("cli-preview-empty");
  // Both an existing empty folder and a path that does not exist must fail the same way.
  for (const std::string& given : {empty, empty + "missing/SITE_1"}) {
    SCOPED_TRACE(given);
    RunningProgram program({"--preview", given});
    // Nothing is ever printed to wait for here, so exitStatus does the waiting.
    EXPECT_EQ(program.exitStatus(), 4);
    EXPECT_NE(program.errors().find("无法预览"), std::string::npos);
  }
}

// The program laid out as an installation lays it out, in <prefix>/bin, loads the server from
// the preview module in its private folder; without that module the preview fails with its
// status, naming the places it looked in, and nothing is served.
TEST(PreviewCommand, TheInstalledProgramLoadsThePreviewFromItsPrivateFolder) {
  const fs::path capture = copyOfFixtureCapture();
  for (const bool withModule : {true, false}) {
    SCOPED_TRACE(withModule ? "module installed" : "module missing");
    // Each case gets its own prefix, so the module linked in the first case is absent in the
    // second.
    const fs::path bin = fs::path(test::makeScratchFolder("cli-preview-installed")) / "usr/bin";
    fs::create_directories(bin);
    fs::copy_file(QUENZIL_CAPTURE_PROGRAM, bin / "quenzil-capture");
    // The folder is needed in both cases, because the missing-module error must name the path
    // inside it.
    const fs::path moduleFolder = bin / QUENZIL_MODULES_FROM_PROGRAM;
    if (withModule) {
      fs::create_directories(moduleFolder);
      fs::create_symlink(QUENZIL_PREVIEW_MODULE, moduleFolder / "quenzil-preview.so");
    }
    // Spawns the copy in <prefix>/bin rather than the built program, so the module is looked up
    // relative to the copy.
    RunningProgram program({"--preview", capture.string()}, (bin / "quenzil-capture").string());
    if (withModule) {
      const std::string address = program.previewAddress();
      ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << program.errors();
      EXPECT_EQ(test::fetchUrl(address).status, 200);
      EXPECT_EQ(program.stopWith(SIGTERM), 0);
    } else {
      EXPECT_EQ(program.exitStatus(), 4);
      EXPECT_NE(program.errors().find("找不到本地预览模块"), std::string::npos)
          << program.errors();
      EXPECT_NE(program.errors().find(moduleFolder.string() + "/quenzil-preview.so"),
                std::string::npos)
          << program.errors();
    }
  }
}

// After a capture, --preview serves the copy just stored.
TEST(PreviewCommand, ServesTheNewCaptureAfterItEnds) {
  test::FixtureServer server("site");
  const std::string root = test::makeScratchFolder("cli-preview-capture");
  // The address appears only after the capture has ended, and the preview serves what it stored.
  RunningProgram program({server.baseUrl() + "/index.html", "--no-check-offline", "--save-root",
                          root, "--preview"});
  const std::string address = program.previewAddress();
  ASSERT_FALSE(address.empty()) << program.errors();
  // 11 is the length of "/index.html".
  EXPECT_EQ(address.substr(address.size() - 11), "/index.html");
  const test::HttpReply reply = test::fetchUrl(address);
  EXPECT_EQ(reply.status, 200);
  const std::string folder = root + "1_" + std::to_string(server.port()) + "_1/";
  EXPECT_EQ(reply.body, readWholeFile(folder + "127.0.0.1_" + std::to_string(server.port()) +
                                      "/index.html"));
  EXPECT_EQ(program.stopWith(SIGINT), 0);
}

}  // namespace
}  // namespace qz
