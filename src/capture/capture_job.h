#pragma once
// The capture job: one entered address becomes a new numbered folder holding the page, its
// materials, the log file and the file list. runCapture is the whole body of the capture
// thread; every front end (window, command line, tests) calls it the same way.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_sink.h"
#include "capture/progress_log.h"
#include "fetch/transfer_limits.h"
#include "store/capture_record.h"

namespace qz {

class SettingsStore;
class OfflineChecker;
class BrowserCookies;
class CookieJar;

inline constexpr const char* kFileListName = "下载文件列表.txt";
inline constexpr int kMaxCaptureFolders = 100;

// One page of the capture and what was fetched first for it: its materials that no page
// before it had, and their failures. The report of a capture of several pages lists them.
struct CapturedPageFigures {
  std::string address;
  std::string path;  // empty when the page could not be stored
  int depth = 0;
  bool isStart = false;
  std::int64_t downloads = 0;
  std::int64_t errors = 0;
  std::int64_t bytes = 0;
};

struct CaptureJob {
  std::string pageAddress;        // exactly as typed; the first start page, naming the folder
  std::vector<std::string> morePages;  // further start pages, as typed (the command line's)
  std::string captureFolder;      // SaveRoot + stem + "_" + n + "/"
  std::string lastCaptureFolder;  // what the open-folder button opens
  std::string logFilePath;
  std::string fileListPath;
  CaptureTally tally;
  std::vector<CapturedPageFigures> pageFigures;  // every page taken, in order
};

// Collects the page's materials and runs their batch downloads: by pattern over the page
// text, or from the live document of a browser (preprocessing mode).
class MaterialCollector {
 public:
  virtual ~MaterialCollector() = default;
  virtual void collect(const std::string& pageText, const std::string& workingAddress,
                       StoreContext& context) = 0;
  // Before a page other than the capture's first: brings that page into the collector's
  // document, waiting no longer than its own bound and ending the wait when `stop` (may be
  // null) is set. False when this collector cannot; that page's materials are then found by
  // pattern over its text.
  virtual bool openPage(const std::string& address, const std::atomic<bool>* stop) {
    (void)address;
    (void)stop;
    return false;
  }
};

struct CaptureServices {
  SettingsStore& settings;
  CaptureSink& sink;
  const std::atomic<bool>* stop = nullptr;  // set when the window closes during a capture
  // Used when the settings' preprocessOption is on; when null, that mode finds no document
  // and collects nothing from it.
  MaterialCollector* documentCollector = nullptr;
  // Runs before the summary when the settings' offlineCheckOption is on and the page was
  // stored; when null, no check runs.
  OfflineChecker* offlineChecker = nullptr;
  // True: one transfer at a time, each started only when the capture reaches it. The result is
  // the same either way; this is the reference the concurrent capture is compared with.
  bool oneTransferAtATime = false;
  // The most a body read into memory may have (the page, the stylesheets and scripts that are
  // analysed); their transfers stop there. Smaller only in tests.
  std::size_t inMemoryLimit = kInMemoryBodyLimit;
  // The most the capture's log holds before lines are left out (ProgressLog::setByteLimit);
  // the closing lines always follow. Smaller only in tests.
  std::uint64_t logByteLimit = kLogBytesPerCapture;
  // The engine's cookies for this capture (the login window's, and in preprocessing mode
  // those the page set), offered while it runs; null when the engine has none to give. The
  // capture's jar takes what is new (BrowserCookies::takeNew) before it starts transfers.
  BrowserCookies* browserCookies = nullptr;
  // The cookie jar every transfer of the capture shares, when the front end keeps one (to fill
  // it beforehand, for example from a browser engine's profile, or to add to it while the
  // capture runs: CookieJar::add may be called from any thread). Null: the capture keeps a jar
  // of its own, in memory, for its own duration. Either way the settings' cookies file is read
  // into it first.
  CookieJar* cookieJar = nullptr;
  // Where the jar is written once the capture's transfers are over (mode 0600); empty: nowhere.
  std::string saveCookiesTo = {};
};

// Transfers in flight at once over all hosts, when running ahead.
inline constexpr int kMaxTransfersInFlight = 16;

// Creates "SaveRoot/stem_n" for the first n in 1..100 whose single-level creation succeeds.
// Folders passed over lose the staging folders a killed capture left in them.
// The SaveRoot gets a trailing "/" that stays in the settings for the rest of the run.
// On success fills captureFolder, lastCaptureFolder, logFilePath and fileListPath; on failure
// `whyNot` (when given) gets the last folder tried and the system's reason for refusing it.
bool createCaptureFolder(CaptureJob& job, SettingsStore& settings, const std::string& folderStem,
                         std::string* whyNot = nullptr);

// The whole capture: every start page, and the pages of their site their links lead to as
// far as the settings' depth and page cap allow, into one folder through one ledger (each
// address requested once). Returns true when the summary was written; false when the capture ended
// without one: no capture folder could be made (the message box was shown and answered), or a
// stop was requested.
bool runCapture(CaptureJob& job, const CaptureServices& services);

}  // namespace qz
