// quenzil-capture laid out as an installation lays it out: the program in <prefix>/bin, the
// browser-engine module in its private folder, neither beside the other.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/engine_location.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

using test::CommandRun;
using test::runCommand;

// A copy of the built program in <prefix>/bin; with `withModule`, the built engine module
// linked into the private folder. Returns the copied program's path.
std::string layOutInstallation(const std::string& prefix, bool withModule) {
  const fs::path bin = fs::path(prefix) / "bin";
  fs::create_directories(bin);
  const fs::path program = bin / "quenzil-capture";
  fs::copy_file(QUENZIL_CAPTURE_PROGRAM, program);
  if (withModule) {
    const fs::path moduleFolder = bin / QUENZIL_MODULES_FROM_PROGRAM;
    fs::create_directories(moduleFolder);
    fs::create_symlink(QUENZIL_ENGINE_MODULE, moduleFolder / kEngineModuleName);
  }
  return program.string();
}

// The offline check needs the engine; without its module the run stops with status 2 and
// names the places it looked in, the private folder first.
TEST(InstalledLayout, TheProgramLoadsTheEngineFromItsPrivateFolder) {
  test::FixtureServer server("browser");
  struct Case {
    const char* name;
    bool withModule;
    int status;
    const char* says;
  };
  for (const Case& c : {Case{"module installed", true, 0, "离线检查: 本地加载 3 个文件"},
                        Case{"module missing", false, 2, "找不到浏览器引擎模块"}}) {
    SCOPED_TRACE(c.name);
    const std::string prefix = test::makeScratchFolder("installed") + "usr";
    const std::string program = layOutInstallation(prefix, c.withModule);
    const CommandRun run = runCommand(program + " " + server.hostAndPort() + "/scripted.html " +
                               "--check-offline --save-root " + test::makeScratchFolder("root"));
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    if (!c.withModule) {
      EXPECT_NE(run.output.find(prefix + "/bin/" + QUENZIL_MODULES_FROM_PROGRAM), std::string::npos)
          << run.output;
    }
  }
}

}  // namespace
}  // namespace qz
