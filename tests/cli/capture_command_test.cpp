// quenzil-capture run as a program: its output, its exit status and the folders it makes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/version.h"
#include "settings/settings_store.h"
#include "support/gate.h"
#include "support/fixture_server.h"
#include "support/real_web_site.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using ProgramRun = test::CommandRun;

// Standard output and error together; the program's standard output is a pipe, not a
// terminal, so the lines come without colour escapes.
// The tests' locale is that of the default language; `locale`, when given, is LANG instead.
ProgramRun runProgram(const std::string& arguments, const char* locale = nullptr) {
  const std::string language = locale ? std::string("LANG=") + locale + " " : "";
  return test::runCommand(language + QUENZIL_CAPTURE_PROGRAM + " " + arguments);
}


// Checks `condition` every 20 ms for at most `limit`; the limit is generous, only there so
// that a broken program cannot hang the test.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The program started in the background, its standard output and error going to `outputFile`,
// with no signal blocked (a blocked signal would be inherited).
pid_t startProgram(const std::vector<std::string>& arguments, const std::string& outputFile) {
  std::vector<std::string> words = {QUENZIL_CAPTURE_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// The exit status once the program has ended; -1 if a signal ended it, and -2 (after killing
// it) if it did not end within two minutes.
int exitStatusOf(pid_t pid) {
  int status = 0;
  const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                               std::chrono::minutes(2));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A bad argument gives its error and one line naming --help, never the whole usage, in
// which the error would scroll out of sight; every line in the language of the locale.
TEST(CaptureCommand, BadArgumentsGiveTheErrorAndPointToTheHelp) {
  struct Case {
    const char* arguments;
    const char* locale;
    const char* output;
  };
  const Case cases[] = {
      {"", "C.UTF-8",
       "quenzil-capture: 没有给出网址\n运行 quenzil-capture --help 查看用法。\n"},
      {"", "en_US.UTF-8",
       "quenzil-capture: no address given\nTry 'quenzil-capture --help' for more information.\n"},
      {"a --savr-root /tmp", "zh_CN.UTF-8",
       "quenzil-capture: 未知的选项 --savr-root\n运行 quenzil-capture --help 查看用法。\n"},
      {"a --savr-root /tmp", "en_GB.UTF-8",
       "quenzil-capture: unknown option --savr-root\n"
       "Try 'quenzil-capture --help' for more information.\n"},
      {"--save-root", "en_US.UTF-8",
       "quenzil-capture: --save-root needs a value\n"
       "Try 'quenzil-capture --help' for more information.\n"},
      {"a --depth 9", "C.UTF-8",
       "quenzil-capture: --depth 需要 0 到 5 之间的整数\n运行 quenzil-capture --help 查看用法。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.arguments);
    const ProgramRun bad = runProgram(std::string(c.arguments), c.locale);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output, c.output);
  }
}

// The usage in Chinese by default, in English under an English locale, and nothing of the
// other language in either.
TEST(CaptureCommand, HelpIsInTheLanguageOfTheLocale) {
  const ProgramRun chinese = runProgram("--help");
  EXPECT_EQ(chinese.status, 0);
  EXPECT_EQ(chinese.output.rfind("用法: quenzil-capture 网址", 0), 0u) << chinese.output;
  EXPECT_NE(chinese.output.find("退出状态:"), std::string::npos);
  EXPECT_EQ(chinese.output.find("Usage"), std::string::npos);
  for (const char* locale : {"en_US.UTF-8", "en"}) {
    SCOPED_TRACE(locale);
    const ProgramRun english = runProgram("--help", locale);
    EXPECT_EQ(english.status, 0);
    EXPECT_EQ(english.output.rfind("Usage: quenzil-capture URL", 0), 0u) << english.output;
    EXPECT_NE(english.output.find("  3    the summary was written but the page"),
              std::string::npos);
    EXPECT_EQ(english.output.find("用法"), std::string::npos);
  }
}

TEST(CaptureCommand, VersionNamesTheVersion) {
  const ProgramRun version = runProgram("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("quenzil-capture ") + kVersionText + "\n");
}

// An address of blanks only is no address: the usage error, and no folder is made.
TEST(CaptureCommand, ABlanksOnlyAddressIsAUsageErrorAndMakesNoFolder) {
  const std::string root = test::makeScratchFolder("cli-blank");
  for (const char* address : {"'      '", "'\t '", "''"}) {
    SCOPED_TRACE(address);
    const ProgramRun run = runProgram(std::string(address) + " --save-root=" + root);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("quenzil-capture: 没有给出网址"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(root));
  }
}

// 0 when the page was stored, 3 when the summary was written without it.
TEST(CaptureCommand, APageThatFailedExitsWithThree) {
  test::FixtureServer server;
  server.serveText("/p.html", "<img src=\"/missing.gif\">");
  const std::string root = test::makeScratchFolder("cli-status");
  struct Case {
    std::string address;
    int status;
  };
  const std::vector<Case> cases = {
      {server.hostAndPort() + "/p.html", 0},  // a material failed, the page did not
      {server.hostAndPort() + "/missing.html", 3},
      {"127.0.0.1:9/refused.html", 3},
      // With several start pages, only when every one failed.
      {server.hostAndPort() + "/missing.html " + server.hostAndPort() + "/p.html", 0},
      {server.hostAndPort() + "/missing.html 127.0.0.1:9/refused.html", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const ProgramRun run = runProgram(c.address + " --no-check-offline --save-root " + root);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find("所有任务完成!"), std::string::npos);
  }
}

TEST(CaptureCommand, CapturesTwiceIntoNumberedFoldersWithStampedCrLfLog) {
  test::FixtureServer server("site");
  const std::string root = test::makeScratchFolder("cli-root");
  const std::string folder = "1_" + std::to_string(server.port());
  for (int n = 1; n <= 2; ++n) {
    const ProgramRun run = runProgram(server.hostAndPort() + "/index.html --save-root " + root);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("创建了本地保存目录  " + root + folder + "_" + std::to_string(n) + "/"),
              std::string::npos);
    EXPECT_NE(run.output.find("所有任务完成!\n"), std::string::npos);
    EXPECT_EQ(run.output.find("\033["), std::string::npos);
  }
  const std::string log = readWholeFile(root + folder + "_1/软件日志.txt");
  EXPECT_EQ(log.rfind("【", 0), 0u);
  EXPECT_NE(log.find("】所有任务完成!\r\n"), std::string::npos);
}

// Where a run's standard error goes, and what it was given there.
struct ErrorTarget {
  std::string name;
  bool terminal;      // a pseudo-terminal; else a file
  const char* term;   // TERM for the program
};

// Runs the program to its end with standard output to `outputFile` and standard error to a
// fresh pseudo-terminal or file, and returns what reached standard error.
std::string standardErrorOf(const std::vector<std::string>& arguments,
                            const std::string& outputFile, const ErrorTarget& target) {
  int terminal = -1;
  int terminalSide = -1;  // what the program writes to; held by it alone once it runs
  const std::string errorPath = outputFile + ".err";
  if (target.terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return "no pty";
    terminalSide = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    if (terminalSide < 0) return "no pty";
  }
  std::vector<std::string> words = {QUENZIL_CAPTURE_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "TERM=", 5) != 0) environment.push_back(*variable);
  environment.push_back(std::string("TERM=") + target.term);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (target.terminal)
    posix_spawn_file_actions_adddup2(&files, terminalSide, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&files);
  if (terminalSide >= 0) ::close(terminalSide);
  std::string error;
  if (target.terminal) {
    // Read until the program has ended and the terminal's last writer is gone (EIO); bounded.
    char buffer[4096];
    while (started && error.size() < (1u << 20)) {
      pollfd ready{terminal, POLLIN, 0};
      if (::poll(&ready, 1, 120000) <= 0) break;
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      error.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(terminal);
  }
  if (started) exitStatusOf(pid);
  return target.terminal ? error : readWholeFile(errorPath);
}

TEST(CaptureCommand, TheProgressLineReachesOnlyATerminalAndIsClearedAtTheEnd) {
  test::FixtureServer server("site");
  const std::vector<ErrorTarget> targets = {
      {"a file", false, "xterm"}, {"a terminal", true, "xterm"}, {"a dumb terminal", true, "dumb"}};
  for (const ErrorTarget& target : targets) {
    SCOPED_TRACE(target.name);
    const std::string root = test::makeScratchFolder("cli-progress");
    const std::string error = standardErrorOf(
        {server.hostAndPort() + "/index.html", "--no-check-offline", "--save-root", root},
        root + "output.txt", target);
    const std::string output = readWholeFile(root + "output.txt");
    EXPECT_NE(output.find("所有任务完成!\n"), std::string::npos);
    EXPECT_EQ(output.find('\r'), std::string::npos);
    EXPECT_EQ(output.find("全部批次 "), std::string::npos);
    if (target.terminal && std::string(target.term) != "dumb") {
      EXPECT_NE(error.find("\r\033[K全部批次 "), std::string::npos) << error;
      EXPECT_NE(error.find("个文件 · "), std::string::npos) << error;
      // The last thing written takes the line away: the terminal is left as the log left it.
      EXPECT_TRUE(error.ends_with("\r\033[K")) << error;
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

TEST(CaptureCommand, FlagsApplyToThisRunOnlyAndAreNeverWrittenBack) {
  test::FixtureServer server;
  server.serveText("/p.html", "<a href=\"/about.html\" >x</a>");
  server.serveText("/about.html", "<p>about</p>");
  const std::string root = test::makeScratchFolder("cli-flags");
  const ProgramRun run = runProgram("http://" + server.hostAndPort() + "/p.html --no-skip --no-local-view --save-root " + root);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string site = root + "1_" + std::to_string(server.port()) + "_1/127.0.0.1_" +
                           std::to_string(server.port()) + "/";
  EXPECT_TRUE(std::filesystem::exists(site + "about.html"));  // not skipped with --no-skip
  EXPECT_EQ(readWholeFile(site + "p.html"), "<a href=\"/about.html\" >x</a>");  // no rewrite
  const std::string settings = readWholeFile(std::string(std::getenv("XDG_DATA_HOME")) + "/Pirnex/Pirnexsoft.p");
  EXPECT_EQ(settings.find("要求不下载设置"), std::string::npos);
}

// A cookies.txt as a browser add-on exports it (comments, HttpOnly lines, lines that are no
// cookie) lets the capture fetch a page only a logged-in visitor gets; the jar is written back
// for this user only, with the cookie the site set during the capture.
TEST(CaptureCommand, TheUsersCookiesOpenAPageBehindALoginAndTheJarIsSavedPrivately) {
  test::RealWebSite site;
  const std::string folder = test::makeScratchFolder("cli-cookies");
  const std::string cookies = folder + "cookies.txt";
  ASSERT_TRUE(writeFileAtomically(cookies,
                                  "# Netscape HTTP Cookie File\n"
                                  "# This file was generated by a browser add-on.\n\n"
                                  "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\tyes\n"
                                  ".site.example\tTRUE\t/\tTRUE\t2000000000\tother\tx\n"
                                  "127.0.0.1\tFALSE\t/\tFALSE\tlater\tbroken\t1\n"
                                  "just some words\n"));
  const std::string saved = folder + "saved.txt";
  const std::string root = folder + "root";
  const ProgramRun run = runProgram(site.url("/account.html") + " " + site.url("/index.html") +
                                    " --no-check-offline --no-report --cookies " + cookies +
                                    " --save-cookies=" + saved + " --save-root " + root);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(site.refusals(), std::vector<std::string>{});
  EXPECT_NE(run.output.find("读取了Cookie文件 " + cookies + " : 2 个Cookie, 跳过 2 行无效内容"),
            std::string::npos)
      << run.output;
  const std::string text = readWholeFile(saved);
  EXPECT_NE(text.find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tmember\tyes"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\tsession\ts3cr3t"), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat(saved.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CaptureCommand, NoCaptureFolderExitsWithOneAndTheMessageOnStandardError) {
  const std::string blocker = test::makeScratchFolder("cli-blocked") + "file";
  writeFileAtomically(blocker, "x");
  const ProgramRun run = runProgram("127.0.0.1:9/x --save-root " + blocker);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("无法创建保存目录!"), std::string::npos);
  EXPECT_NE(run.output.find("原因: " + blocker + "/1_9_100: " + std::strerror(ENOTDIR)),
            std::string::npos);
  EXPECT_EQ(run.output.find("所有任务完成!"), std::string::npos);
}

// Control characters from the page reach standard output escaped and the log file as they
// were: an entry too long to store is reported with its text. A name holding control bytes
// is never stored, and its skip line shows those bytes escaped in the log file too.
TEST(CaptureCommand, ControlCharactersFromThePageAreEscapedOnOutputButKeptInTheLog) {
  test::FixtureServer server;
  const std::string longName = "/a\x1b[2J\a\x08" + std::string(200, 'x') + ".png";
  server.serveText("/p.html", "<img src=\"" + longName + "\"><img src=\"/c\x1b[2Jd.png\">");
  server.serveText("/c\x1b[2Jd.png", "PNG");
  const std::string root = test::makeScratchFolder("cli-controls");
  const ProgramRun run =
      runProgram(server.hostAndPort() + "/p.html --no-check-offline --save-root " + root);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("/a\\x1b[2J\\x07\\x08xxx"), std::string::npos) << run.output;
  for (char control : {'\x1b', '\a', '\b', '\r'}) {
    SCOPED_TRACE(static_cast<int>(control));
    EXPECT_EQ(run.output.find(control), std::string::npos);
  }
  const std::string folder = root + "1_" + std::to_string(server.port()) + "_1/";
  const std::string log = readWholeFile(folder + "软件日志.txt");
  EXPECT_NE(log.find("/a\x1b[2J\a\x08xxx"), std::string::npos);
  EXPECT_EQ(log.find("/c\x1b"), std::string::npos);
  EXPECT_NE(log.find("跳过 /c\\x1b[2Jd.png 原因: "), std::string::npos);
  EXPECT_FALSE(pathExists(folder + "127.0.0.1_" + std::to_string(server.port()) + "/c\x1b[2Jd.png"));
}

// The report's path comes before the summary; --no-report writes none.
TEST(CaptureCommand, PrintsTheReportsPathBeforeTheSummaryUnlessTurnedOff) {
  test::FixtureServer server;
  server.serveText("/p.html", "<p>plain</p>");
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted);
    const std::string root = test::makeScratchFolder(wanted ? "cli-report" : "cli-no-report");
    const ProgramRun run = runProgram(server.hostAndPort() + "/p.html --no-check-offline " +
                                      (wanted ? "" : "--no-report ") + "--save-root " + root);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string report = root + "1_" + std::to_string(server.port()) + "_1/捕获报告.html";
    const std::size_t line = run.output.find("捕获报告: " + report);
    EXPECT_EQ(pathExists(report), wanted);
    EXPECT_EQ(line != std::string::npos, wanted) << run.output;
    if (wanted) {
      EXPECT_LT(line, run.output.find("文件总大小")) << run.output;
    }
  }
}

// A capture stopped by a signal says so in its exit status, 128 + the signal's number, and
// not 1, which means that no capture folder could be made.
TEST(CaptureCommand, AStoppedCaptureExitsWith128PlusTheSignal) {
  struct Case {
    int signal, status;
  };
  for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
    SCOPED_TRACE(c.signal);
    test::FixtureServer server;
    auto gate = std::make_shared<test::Gate>();
    server.serveHandler("/stall.html", [gate](const auto&, auto&) { gate->wait(); });
    const std::string root = test::makeScratchFolder("cli-stopped");
    const std::string output = root + "output.txt";
    const pid_t pid = startProgram(
        {server.hostAndPort() + "/stall.html", "--save-root", root + "captures"}, output);
    ASSERT_GT(pid, 0);
    const bool requested = waitUntil(
        [&] { return !server.requestedPaths().empty(); }, std::chrono::minutes(1));
    if (requested) ::kill(pid, c.signal);
    const int status = requested ? exitStatusOf(pid) : (::kill(pid, SIGKILL), exitStatusOf(pid));
    gate->open();
    ASSERT_TRUE(requested) << readWholeFile(output);
    EXPECT_EQ(status, c.status) << readWholeFile(output);
    EXPECT_NE(readWholeFile(output).find("正在下载 http://" + server.hostAndPort() + "/stall.html"),
              std::string::npos);
    // The last line says the capture was stopped, on the terminal and in the log file.
    const std::string printed = readWholeFile(output);
    const std::size_t lastLine = printed.rfind('\n', printed.size() - 2);
    EXPECT_NE(printed.find("已停止: 捕获未完成", lastLine == std::string::npos ? 0 : lastLine),
              std::string::npos)
        << printed;
    std::string log;  // of the one capture folder
    for (const auto& folder : std::filesystem::directory_iterator(root + "captures"))
      log = readWholeFile(folder.path().string() + "/软件日志.txt");
    const std::size_t logLastLine = log.rfind("\r\n", log.size() - 3);
    EXPECT_NE(log.find("】已停止: 捕获未完成", logLastLine == std::string::npos ? 0 : logLastLine),
              std::string::npos)
        << log;
  }
}


#ifdef QUENZIL_CAPTURE_HAS_BROWSER

// A settings file of the test's own, holding `values`, for the runs made while it lives.
using SettingValues = std::vector<std::pair<const char*, std::string>>;

class StoredSettings {
 public:
  explicit StoredSettings(const SettingValues& values)
      : dataHome_("XDG_DATA_HOME", test::makeScratchFolder("cli-data")) {
    const std::string file = resolveSettingsFile();
    for (const auto& [key, value] : values) writeSetting(file, key, value);
  }

 private:
  test::ScopedVariable dataHome_;
};

bool has(const std::string& output, const std::string& text) {
  return output.find(text) != std::string::npos;
}

// The stored option chooses the mode, as it does in the window: no flag needed.
TEST(CaptureCommand, PreprocessingStoredInTheSettingsRunsTheHiddenBrowser) {
  test::FixtureServer server("browser");
  StoredSettings stored(SettingValues{{keys::kPreprocess, kTrueText}});
  const std::string root = test::makeScratchFolder("cli-preprocess");
  const ProgramRun run = runProgram(server.hostAndPort() + "/scripted.html --save-root " + root);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(has(run.output, "预处理模式启动,等待目标网页载入...\n")) << run.output;
  EXPECT_TRUE(has(run.output, "一共有 2 个图片素材需要被下载\n")) << run.output;
  EXPECT_TRUE(std::filesystem::exists(root + "1_" + std::to_string(server.port()) +
                                      "_1/127.0.0.1_" + std::to_string(server.port()) +
                                      "/img/made-by-script.gif"));
}

TEST(CaptureCommand, TheOfflineCheckFollowsTheStoredOptionAndTheFlags) {
  test::FixtureServer server("browser");
  struct Case {
    const char* name;
    const char* stored;  // nullptr: nothing stored, the default holds
    const char* flags;
    bool checked;
  };
  const std::vector<Case> cases = {
      {"default", nullptr, "", true},
      {"flag off", nullptr, "--no-check-offline", false},
      {"stored off", kFalseText, "", false},
      {"stored off, flag on", kFalseText, "--check-offline", true},
      {"last flag wins", nullptr, "--no-check-offline --check-offline", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingValues values;
    if (c.stored) values.emplace_back(keys::kOfflineCheck, c.stored);
    StoredSettings stored(values);
    const ProgramRun run =
        runProgram(server.hostAndPort() + "/scripted.html " + c.flags + " --save-root " +
                   test::makeScratchFolder("cli-check"));
    ASSERT_EQ(run.status, 0) << run.output;
    // The script's picture is not in a pattern-mode capture: the check finds it missing.
    EXPECT_EQ(has(run.output, "离线检查: 本地加载 3 个文件, 失败 1 个, 仍指向网络 0 个\n"),
              c.checked)
        << run.output;
  }
}

// A platform that does not exist would end any run that starts Qt's GUI side, and so the engine.
TEST(CaptureCommand, APatternCaptureWithoutTheCheckNeverStartsTheEngine) {
  test::FixtureServer server("browser");
  test::ScopedVariable platform("QT_QPA_PLATFORM", "quenzil-no-such-platform");
  const ProgramRun run = runProgram(server.hostAndPort() + "/scripted.html --no-check-offline " +
                                    "--save-root " + test::makeScratchFolder("cli-no-engine"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(has(run.output, "所有任务完成!\n")) << run.output;
}

#endif  // QUENZIL_CAPTURE_HAS_BROWSER

}  // namespace
}  // namespace qz
