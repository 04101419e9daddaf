#pragma once
// What the store tests share: a log that records its lines, and one capture's worth of store
// context (a fresh capture folder, counters, settings from a scratch settings file, a transfer
// pool and ledger watching a stop flag).
#include <atomic>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "store/fetch_ledger.h"
#include "platform/log_line.h"
#include "settings/settings_store.h"
#include "store/capture_record.h"
#include "support/test_environment.h"

namespace qz::test {

struct LoggedLine {
  std::string message;
  LogColour colour;
  bool operator==(const LoggedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LoggedLine& line) {
  return out << static_cast<int>(line.colour) << ":" << line.message;
}

class RecordingLog : public LogWriter {
 public:
  void add(const std::string& message, LogColour colour) override {
    lines.push_back({message, colour});
  }
  std::vector<LoggedLine> lines;
};

struct CaptureBench {
  explicit CaptureBench(std::string captureFolder = makeScratchFolder("capture"),
                        const PoolOptions& options = {})
      : folder(std::move(captureFolder)),
        settings(makeScratchFolder("settings") + "Pirnexsoft.p"),
        pool(options, &stop) {
    settings.load();
  }

  void setOption(const char* key, bool value) {
    settings.write(key, value);
    settings.load();
  }

  std::string fileList() const;
  // Names below the capture folder, relative, "/"-separated, sorted (directories end in "/").
  // The ledger's staging folder, there while the ledger lives, is left out.
  std::vector<std::string> contents() const;

  std::string folder;
  SettingsStore settings;
  CaptureTally tally;
  RecordingLog log;
  std::atomic<bool> stop{false};
  TransferPool pool;  // the limits given, transfers started one at a time as awaited
  FetchLedger ledger{pool, folder, false};
  StoreContext context{folder, folder + "下载文件列表.txt", tally, log, ledger, settings, &stop};
};

std::string fileText(const std::string& path);

// Every regular file and link below `folder`, relative to it, sorted; links are not entered.
std::vector<std::string> filesAndLinksBelow(const std::string& folder);

// What a local process racing a capture could do: at the moment a store has written a file's
// bytes and is about to publish them, the folder `which()` names is moved aside (its content
// stays where it was, under "<name>.moved") and a symbolic link to `outside` takes its
// place. Once, at the first publication while the object lives.
class SwapAtPublish {
 public:
  SwapAtPublish(std::function<std::string()> which, std::string outside);
  SwapAtPublish(const std::string& folder, const std::string& outside)
      : SwapAtPublish([folder] { return folder; }, outside) {}
  ~SwapAtPublish();
  SwapAtPublish(const SwapAtPublish&) = delete;
  SwapAtPublish& operator=(const SwapAtPublish&) = delete;

  bool swapped() const;
};

// Where SwapAtPublish moves a folder: "<folder without its trailing '/'>.moved/".
std::string movedAside(const std::string& folder);

}  // namespace qz::test
