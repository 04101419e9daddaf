// The browser engine writes nothing outside the program's data folder and the capture folder:
// a capture with preprocessing, the offline check and the report, of a page that also names a
// picture over https (whose certificate the engine checks, which opens its certificate
// database), leaves the home folder and the data home untouched but for the data folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// An HTTPS server on 127.0.0.1 with a certificate no authority signed: enough for the engine
// to check one.
class TlsServer {
 public:
  TlsServer()
      : server_(test::fixturePath("tls/self-signed-cert.pem").c_str(),
                test::fixturePath("tls/self-signed-key.pem").c_str()) {
    server_.Get("/secure.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("not a picture", "image/png");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Every file and folder below `folder` that is neither `allowed` nor inside it.
std::vector<std::string> strayEntries(const std::string& folder, const std::string& allowed) {
  std::vector<std::string> strays;
  std::error_code ignored;
  for (auto entry = fs::recursive_directory_iterator(folder, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    const std::string path = entry->path().string();
    if (!allowed.empty() && (path == allowed || path.starts_with(allowed + "/"))) continue;
    strays.push_back(path);
  }
  return strays;
}

TEST(EngineFiles, ACaptureWithTheEngineWritesOnlyBelowTheDataFolderAndTheCaptureFolder) {
  TlsServer secure;
  test::FixtureServer server("desktop");
  server.serveText("/with-secure.html",
                   "<!doctype html><html><head><link rel=\"stylesheet\" href=\"css/layout.css\">"
                   "</head><body><img src=\"" + secure.baseUrl() + "/secure.png\">"
                   "<img src=\"img/pic-fallback.png\"></body></html>");
  const std::string home = test::makeScratchFolder("engine-home");
  const std::string dataHome = test::makeScratchFolder("engine-data-home");
  const std::string saveRoot = test::makeScratchFolder("engine-save-root");

  const test::CommandRun run = test::runCommand(
      "HOME=" + home + " XDG_DATA_HOME=" + dataHome + " " + QUENZIL_CAPTURE_PROGRAM + " " +
      server.baseUrl() + "/with-secure.html --preprocess --check-offline --report --save-root " +
      saveRoot);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(fs::is_directory(saveRoot + "1_" + std::to_string(server.port()) + "_1"))
      << run.output;

  // The home has nothing; the data home only the data folder.
  EXPECT_EQ(strayEntries(home.substr(0, home.size() - 1), ""), std::vector<std::string>{});
  const std::string dataFolder = dataHome + "Pirnex";
  EXPECT_EQ(strayEntries(dataHome.substr(0, dataHome.size() - 1), dataFolder),
            std::vector<std::string>{});
  // The engine did write, and into its own place there.
  EXPECT_TRUE(fs::is_directory(dataFolder + "/engine")) << run.output;
}

}  // namespace
}  // namespace qz
