#pragma once
// The offline check of a stored page, done by the browser engine in two passes, each on a
// hidden page of a profile of its own with every request that could reach the network
// blocked (and counted as still pointing at the network):
//
// - From disk: the page opened as file://, by the rules a desktop browser applies to a local
//   page: it may show local images, stylesheets, fonts, classic scripts and frames, but no
//   script may read another local file (module scripts, fetch, XMLHttpRequest and workers are
//   refused; the recorder applies these rules, local_file_rules.h). The engine reports no
//   outcome for a local file (its resource timing entries look the same for a file read and
//   a failure, and its network error messages never reach the page's console), so a file
//   counts as loaded when the rules let the request through and the file (or folder) is there
//   to be read; a refused one failed, and so did one that is not there.
// - Through the local preview: the capture folder served on 127.0.0.1, the page opened at its
//   address there, only that origin let through. An address counts as loaded when the server
//   answered it completely with 200, 206 or 304; an address the engine asked for that the
//   server never answered did not load.
//
// Counted are distinct addresses without their fragment; the page itself, data:, blob: and
// about: addresses are not. A failure names its cause (offline_check.h). A pass ends once the
// page has gone quiet (the rule of preprocessing mode), or when its time limit is reached or
// its ledger is full; these two are told in the report as an early end, and from then on the
// engine's further requests are blocked at once, so a page of very many references costs
// little more than the cap.
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/offline_ledger.h"
#include "browser/page_layout.h"
#include "browser/preprocess_controller.h"
#include "capture/offline_check.h"

namespace qz {

// How long the caller waits for an answer beyond the settle limit: the engine may have to
// start first, and a GUI thread that serves no events must not hold a capture for ever.
inline constexpr int kOfflineAnswerAllowanceMs = 30000;

// What the engine's own work took in one run, for the benchmarks: its start (the first page
// made until it answered), the pages it loaded and the pictures it took.
struct EngineTimes {
  double startMs = 0;
  long loads = 0;
  double loadMs = 0;  // summed over the loads, from the page made until its pass ended
  long pictures = 0;
  double pictureMs = 0;  // summed: scrolling to the top, drawing, grabbing
};

class EngineClock;
class LiveSlot;

class PageOfflineChecker : public OfflineChecker {
 public:
  // `settleLimitMs` bounds each pass; `maxAddresses` the distinct addresses each counts.
  explicit PageOfflineChecker(int settleLimitMs = kLoadWaitMs,
                              std::size_t maxAddresses = kOfflineMaxAddresses);
  ~PageOfflineChecker() override;

  // On the GUI thread: starts the engine now, without waiting for it, so that the run's
  // first pass does not pay for the start. A checker starts it once; later calls do nothing.
  void startEngine() override;
  // How many times any checker of this process started the engine.
  static int enginesStarted();
  EngineTimes engineTimes() const;

  // From any thread while the application's (GUI) thread serves events, or from that thread
  // itself (it then serves events until the check has ended). Nothing without a Qt GUI
  // application, or when no answer came in time.
  std::optional<OfflineReport> check(const std::string& storedPagePath) override;
  using OfflineChecker::checkThroughPreview;
  std::optional<OfflineReport> checkThroughPreview(const std::string& storedPagePath,
                                                   bool withPicture) override;
  // Pictures need an application with widgets (QApplication); without, they are missing.
  PictureOutcome renderStored(const std::string& storedPagePath) override;
  bool passesRunTogether() const override;
  // The live page loaded with nothing blocked, on a profile of its own, until quiet or the
  // settle limit; then its picture and serialised document. It stays open for liveAgain
  // until endLive. Nothing without an application with widgets.
  void beginLive(const std::string& address) override;
  std::optional<LiveRendering> renderLive(const std::string& address,
                                          bool withDocument) override;
  PictureOutcome liveAgain() override;
  void endLive() override;

  // The window the passes lay the page out in: the layout's first width and its height (a
  // pass with a picture is as high as the picture). Any thread.
  void setLayout(const PageLayout& layout);
  // Or asked for it at each pass, on the thread that runs it (the settings may change).
  void setLayoutSource(std::function<PageLayout()> layout);

  static constexpr std::size_t kOfflineMaxAddresses = OfflineLedger::kMaxAddresses;

 private:
  QSize pageSize() const;
  // Loads the live page now (closing one open before) and keeps it for renderLive.
  void startLive(const std::string& address);

  int settleLimitMs_;
  std::size_t maxAddresses_;
  mutable std::mutex sizeMutex_;
  QSize size_ = PageLayout().firstSize();
  std::function<PageLayout()> layoutSource_;
  std::shared_ptr<EngineClock> clock_;
  std::mutex liveMutex_;
  std::shared_ptr<LiveSlot> live_;
  QObject* warmth_ = nullptr;  // GUI thread only
};

}  // namespace qz
