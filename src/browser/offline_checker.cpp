#include "browser/offline_checker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QPointer>
#include <QWebEngineView>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "browser/engine_cookies.h"
#include "browser/hidden_page.h"
#include "browser/local_file_rules.h"
#include "browser/navigation_guard.h"
#include "browser/offline_ledger.h"
#include "browser/page_layout.h"
#include "browser/page_picture_script.h"
#include "browser/request_recorder.h"
#include "preview/preview_server.h"
#include "preview/preview_site.h"
#include "settings/settings_store.h"
#include "report/picture_diff.h"

namespace qz {

// The engine's own times of one checker, shared with its passes (which may end after it).
class EngineClock {
 public:
  using Clock = std::chrono::steady_clock;
  static double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  void started(double ms) {
    std::lock_guard lock(mutex_);
    times_.startMs = ms;
  }
  void loaded(double ms) {
    std::lock_guard lock(mutex_);
    ++times_.loads;
    times_.loadMs += ms;
  }
  void pictured(double ms) {
    std::lock_guard lock(mutex_);
    ++times_.pictures;
    times_.pictureMs += ms;
  }
  EngineTimes times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  EngineTimes times_;
};

namespace {

std::atomic<int> engineStarts{0};

// What one pass opens and lets through, and what it brings back besides its ledger.
struct PassSetup {
  QUrl page;
  QUrl allowedOrigin;       // the preview's; empty from disk
  int limitMs;
  std::size_t maxAddresses;
  bool picture = false;     // the page's picture once the pass has ended
  bool live = false;        // nothing blocked: the page as loaded from its site
  bool document = false;    // the serialised document of the rendered snapshot
  QSize size{kDefaultPageWidth, kDefaultPageHeight};  // the window the page is laid out in
  bool keepOpen = false;    // the page stays open once the pass has ended, for more pictures
  std::shared_ptr<EngineClock> clock = nullptr;
};

// How long a page that has ended its pass is given to draw itself at the top before its
// picture is taken, and how often a picture that came out blank (the page not drawn yet) is
// taken again after as long.
constexpr int kPaintWaitMs = 300;
constexpr int kBlankRetries = 2;

// Every picture shows the top of the page: the scroll is instant even where the page asks
// for smooth scrolling (which would still be on its way when the picture is taken), for the
// window and for a body that scrolls by itself.
// It answers where the page was and whether two frames were drawn since it was last moved
// (or since the first round), counted in the application's own script world.
constexpr const char* kScrollToTopScript =
    "(function (firstRound) {"
    "  const w = window, top = {top: 0, left: 0, behavior: 'instant'};"
    "  const scrollers = [document.scrollingElement, document.documentElement, document.body];"
    "  let was = w.scrollY;"
    "  for (const element of scrollers) if (element) was = Math.max(was, element.scrollTop);"
    "  w.scrollTo(top);"
    "  for (const element of scrollers) if (element && element.scrollTop) element.scrollTo(top);"
    "  const drawn = w.__quenzilDrawn === true && was <= 0 && !firstRound;"
    "  if (firstRound || was > 0) {"
    "    w.__quenzilDrawn = false;"
    "    requestAnimationFrame(() => requestAnimationFrame(() => { w.__quenzilDrawn = true; }));"
    "  }"
    "  return drawn;"
    "})(%1)";
constexpr const char* kScrollToEndScript =
    "(function () {"
    "  const root = document.scrollingElement || document.documentElement;"
    "  if (root) window.scrollTo({top: root.scrollHeight, left: 0, behavior: 'instant'});"
    "})()";
// A scroll the page's own scripts make may carry it away from the top after it was scrolled
// there, and a busy engine may not have drawn it yet: the position is looked at again after
// each wait, and the picture taken once the page stayed at the top and was drawn there, within
// a few rounds.
constexpr int kScrollRounds = 10;
// How long the engine is given for the serialised document and the picture.
// With a picture to take, the engine may need several rounds of that on a busy machine, where
// the check's pages share the processor: a pass that takes a picture is given longer.
constexpr int kAnswerWaitMs = 5000;
constexpr int kPictureAnswerWaitMs = 15000;
// How long a pass waits for the engine to begin loading its page before its limit counts.
constexpr int kLoadBeginAllowanceMs = 10000;

// The error names a ledger of the disk pass is given.
constexpr const char* kRefused = "refused";
constexpr const char* kNoFile = "no file";

// The ledger of one pass, shared by the engine's callbacks, the run on the GUI thread and the
// thread that waits for the answer.
struct PassRecord {
  explicit PassRecord(const PassSetup& setup)
      : ledger(recordedForm(setup.page), setup.maxAddresses) {}
  std::mutex mutex;
  OfflineLedger ledger;
  std::string stoppedEarly;
  PagePicture picture;
  std::string document;

  // From disk, a file the rules let through loads when it is there to be read; through the
  // preview, the server's answers decide afterwards.
  // False once the ledger is full.
  bool note(const std::string& address, RequestRecorder::Fate fate, bool fromDisk) {
    std::lock_guard lock(mutex);
    noteLocked(address, fate, fromDisk);
    return !ledger.full();
  }

  void noteLocked(const std::string& address, RequestRecorder::Fate fate, bool fromDisk) {
    using Fate = RequestRecorder::Fate;
    if (fate == Fate::Network) return ledger.requested(address, OfflineLedger::Kind::Online);
    if (fate == Fate::RefusedLocally) return ledger.failed(address, kRefused);
    ledger.requested(address, OfflineLedger::Kind::Local);
    if (!fromDisk) return;
    // A folder loads too: the browser shows its listing.
    const QFileInfo file(QUrl(QString::fromStdString(address)).toLocalFile());
    if (file.exists() && file.isReadable())
      ledger.finished(address);
    else
      ledger.failed(address, kNoFile);
  }
};

// Shared by the waiting thread and the run, so a late answer lands in memory that is still
// there.
struct PendingPass {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;

  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    answered.notify_all();
  }

  bool isDone() {
    std::lock_guard lock(mutex);
    return done;
  }

  bool waitAtMost(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return answered.wait_for(lock, timeout, [this] { return done; });
  }
};

QString seconds(int milliseconds) { return QString::number(milliseconds / 1000.0, 'g', 3); }

// Why a pass ended when its page tried to go elsewhere; the address as sent (no control
// characters), cut to a line's length.
QString leftFor(const QUrl& address) {
  constexpr qsizetype kMostShown = 300;
  QString shown = QString::fromLatin1(address.toEncoded());
  if (shown.size() > kMostShown) shown = shown.left(kMostShown) + QStringLiteral("…");
  return QStringLiteral("页面要跳转到 %1, 已阻止; 这次加载到此为止").arg(shown);
}

// One pass on the GUI thread: made, loaded, and gone once it has reported.
class OfflineRun : public QObject {
 public:
  using Done = std::function<void()>;

  OfflineRun(const PassSetup& setup, std::shared_ptr<PassRecord> record, Done done)
      : setup_(setup),
        record_(std::move(record)),
        done_(std::move(done)),
        requests_(setup.live ? RequestRecorder::Policy::RecordWebRequests
                             : RequestRecorder::Policy::BlockNetwork),
        profile_(new QWebEngineProfile(this)),
        page_(new HiddenPage(profile_, this)),
        scroll_(page_, [this] { requests_.activity(); }, [this] { requests_.activity(); }) {
    layOut();
    // The site as the user sees it once logged in (the login window); the copy needs none.
    if (setup_.live) lendLoginCookies(profile_);
    const bool fromDisk = setup_.allowedOrigin.isEmpty() && !setup_.live;
    // The engine's own switch refuses every local file to a local page, or none; the
    // recorder applies a desktop browser's finer rules instead (local_file_rules.h).
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    if (fromDisk)
      requests_.applyLocalFileRules(
          corsModeAddresses(setup_.page.toLocalFile(), setup_.page));
    else if (!setup_.live)
      requests_.allowOrigin(setup_.allowedOrigin);
    if (setup_.live) requests_.limitWebRequests(setup_.maxAddresses);
    closeRecordingIn(setup_.limitMs);
    profile_->setUrlRequestInterceptor(&requests_);
    keepPageWhereOpened(*page_, [this](const QUrl& address) { finish(leftFor(address)); });
    page_->setResourceFinishedHandler(
        [this](const QUrl& address) { requests_.resourceFinished(address); });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
      requests_.documentLoading();
      startLimit();
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { documentCompleted(); });
    connect(&quietCheck_, &QTimer::timeout, this, [this] {
      if (ledgerFull())
        finish(QStringLiteral("页面请求的不同地址超过 %1 个, 其余未计入")
                   .arg(setup_.maxAddresses));
      else if (requests_.webLimitReached())
        finish(QStringLiteral("页面请求的不同地址超过 %1 个, 其余未加载")
                   .arg(setup_.maxAddresses));
      else if (scroll_.running())
        return;  // what the walk down the page starts is still to come
      else if (requests_.quiet())
        finish({});
      else if (!idleQuestionOpen_ && requests_.quietIfIdle())
        askWhetherIdle();
    });
    // The limit counts from the page's load: several passes start at once, and on a busy
    // machine the engine may take seconds to begin one. A load that never begins ends the
    // pass all the same.
    QTimer::singleShot(setup_.limitMs + kLoadBeginAllowanceMs, this, [this] { limitReached(); });
    // The cap is watched from the start: a page of very many references may reach it long
    // before it has finished loading.
    quietCheck_.start(kQuietCheckMs);
    page_->load(setup_.page);
  }

  ~OfflineRun() override {
    scroll_.cancel();
    delete view_;
    delete page_;
    delete profile_;
  }

 private:
  // The page is laid out in a window of the settings' size, never on screen; a pass that
  // takes a picture is as wide, and as high as the picture's first screens. Only an
  // application with widgets can have one; without, the page has no size and the pass takes
  // no picture.
  void layOut() {
    const QSize size = setup_.picture ? QSize(setup_.size.width(), kPictureHeight) : setup_.size;
    view_ = layOutOffscreen(page_, size);
  }

  // From disk and through the preview, the engine's requests are recorded (and let through)
  // for `limitMs` from now; later ones are blocked at once.
  void closeRecordingIn(int limitMs) {
    if (setup_.live) return;
    const bool fromDisk = setup_.allowedOrigin.isEmpty();
    requests_.setLocalRequestHandler(
        [record = record_, fromDisk](const std::string& address, RequestRecorder::Fate fate) {
          return record->note(address, fate, fromDisk);
        },
        RequestRecorder::Clock::now() + std::chrono::milliseconds(limitMs));
  }

  void startLimit() {
    if (limitStarted_) return;
    limitStarted_ = true;
    closeRecordingIn(setup_.limitMs);
    QTimer::singleShot(setup_.limitMs, this, [this] { limitReached(); });
  }

  void limitReached() {
    finish(QStringLiteral("页面在 %1 秒内没有加载完, 之后的加载未计入").arg(seconds(setup_.limitMs)));
  }

  bool ledgerFull() {
    std::lock_guard lock(record_->mutex);
    return record_->ledger.full();
  }

  void documentCompleted() {
    requests_.documentComplete();
    if (scrolled_) return;
    scrolled_ = true;
    scroll_.start();
    // A desktop browser loads the icons a page declares for its tab; the engine's own icon
    // loading stays off, as it would also guess a "/favicon.ico" the page never names.
    page_->requestDeclaredIcons();
    requests_.activity();
  }

  // A page that says nothing of its own is pending ends its pass after the shorter stillness
  // (see PreprocessController); the answer comes later, and the rule is asked again then.
  void askWhetherIdle() {
    idleQuestionOpen_ = true;
    page_->askWhetherIdle([this](bool idle) {
      if (ended_ || finished_) return;
      idleQuestionOpen_ = false;
      if (idle && !scroll_.running() && !ledgerFull() && requests_.quietIfIdle()) finish({});
    });
  }

  void finish(const QString& stoppedEarly) {
    if (finished_) return;
    finished_ = true;
    if (setup_.clock) setup_.clock->loaded(EngineClock::millisecondsSince(made_));
    quietCheck_.stop();
    scroll_.cancel();
    requests_.stopRecording();
    page_->triggerAction(QWebEnginePage::Stop);
    {
      std::lock_guard lock(record_->mutex);
      record_->stoppedEarly = stoppedEarly.toStdString();
    }
    // A renderer that never answers must not hold the pass: it ends regardless, later.
    QTimer::singleShot(view_ && setup_.picture ? kPictureAnswerWaitMs : kAnswerWaitMs, this, [this] { end(); });
    if (!view_ || !setup_.picture) return serialiseThen([this] { end(); });
    // The document is read once the page has drawn itself at the top, so snapshot and picture
    // show one moment.
    scrollToTopThen([this] {
      serialiseThen([this] {
        grabThen([this](PagePicture picture) {
          {
            std::lock_guard lock(record_->mutex);
            record_->picture = std::move(picture);
          }
          end();
        });
      });
    });
  }

 public:
  // Another picture of the page this pass has open, at the top, as the first one was taken;
  // `done` gets it, or why there is none. A pass that takes no pictures has none.
  void pictureAgain(std::function<void(PictureOutcome)> done) {
    if (!view_ || !setup_.picture) return done({{}, "该页面不截图"});
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    view_->show();
    scrollToTopThen([this, done = std::move(done)] {
      grabThen([done](PagePicture picture) { done({std::move(picture), {}}); });
    });
  }

 private:
  void scrollToTopThen(std::function<void()> next, int round = 0) {
    if (round == 0) pictureStarted_ = EngineClock::Clock::now();
    page_->runJavaScript(
        QString::fromLatin1(kScrollToTopScript).arg(round == 0 ? "true" : "false"),
        QWebEngineScript::ApplicationWorld,
        [this, next = std::move(next), round](const QVariant& drawnAtTop) mutable {
          // Still at the top and drawn there since: the picture shows what it should.
          if (drawnAtTop.toBool()) return next();
          if (round + 1 >= kScrollRounds) return next();
          QTimer::singleShot(kPaintWaitMs, this, [this, next = std::move(next), round]() mutable {
            scrollToTopThen(std::move(next), round + 1);
          });
        });
  }

  // Grabs the view; a picture of one colour only (nothing drawn yet, under load) is taken
  // again after another wait, a few times, before it is given as it is.
  void grabThen(std::function<void(PagePicture)> next, int triesLeft = kBlankRetries) {
    PagePicture picture = grabPicture(*view_);
    if (triesLeft > 0 && isBlank(picture)) {
      QTimer::singleShot(kPaintWaitMs, this, [this, next = std::move(next), triesLeft]() mutable {
        grabThen(std::move(next), triesLeft - 1);
      });
      return;
    }
    if (setup_.clock) setup_.clock->pictured(EngineClock::millisecondsSince(pictureStarted_));
    next(std::move(picture));
  }

  // Reads the serialised document when the pass asks for it, then goes on with `next`.
  void serialiseThen(std::function<void()> next) {
    if (ended_) return;
    if (!setup_.document) return next();
    page_->runJavaScript(snapshotScript(), QWebEngineScript::ApplicationWorld,
                         [this, next = std::move(next)](const QVariant& answer) {
                           if (ended_) return;
                           const QString text = answer.toString();
                           if (text.size() <= kMaxSnapshotChars) {
                             std::lock_guard lock(record_->mutex);
                             record_->document = text.toStdString();
                           }
                           next();
                         });
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    done_();
    if (!setup_.keepOpen) return deleteLater();
    // Kept for another picture: frozen meanwhile, so that its scripts and animations take no
    // time from the passes that run now (a frozen page must not be visible).
    if (view_) view_->hide();
    page_->setVisible(false);
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
  }

  PassSetup setup_;
  std::shared_ptr<PassRecord> record_;
  Done done_;
  bool finished_ = false;
  bool ended_ = false;
  bool scrolled_ = false;
  bool idleQuestionOpen_ = false;
  bool limitStarted_ = false;
  RequestRecorder requests_;
  QWebEngineProfile* profile_;
  HiddenPage* page_;
  ScrollThrough scroll_;
  QWebEngineView* view_ = nullptr;
  QTimer quietCheck_;
  EngineClock::Clock::time_point made_ = EngineClock::Clock::now();
  EngineClock::Clock::time_point pictureStarted_{};
};

bool onGuiThread() {
  QCoreApplication* application = QCoreApplication::instance();
  return application && QThread::currentThread() == application->thread();
}

// Runs `work` on the GUI thread: at once when called there, later otherwise.
void onGuiThreadDo(std::function<void()> work) {
  if (onGuiThread()) return work();
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Waits at most `limitMs` for `answer`: on the GUI thread by serving its events meanwhile.
bool awaitAnswer(const std::shared_ptr<PendingPass>& answer, int limitMs) {
  if (!onGuiThread()) return answer->waitAtMost(std::chrono::milliseconds(limitMs));
  if (answer->isDone()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (answer->isDone()) loop.quit();
  });
  poll.start(kQuietCheckMs);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return answer->isDone();
}

// Runs one pass on the GUI thread and waits for it; nullptr when there is no GUI application
// or no answer came in time.
std::shared_ptr<PassRecord> runPass(const PassSetup& setup) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  auto record = std::make_shared<PassRecord>(setup);
  auto answer = std::make_shared<PendingPass>();
  onGuiThreadDo([setup, record, answer] {
    new OfflineRun(setup, record, [answer] { answer->finish(); });
  });
  if (!awaitAnswer(answer, setup.limitMs + kOfflineAnswerAllowanceMs)) return nullptr;
  return record;
}

// A page made once so that the engine starts before the run's first pass needs it; kept
// (with its profile) while the checker lives, so the engine stays up.
class EngineWarmthRun : public QObject {
 public:
  explicit EngineWarmthRun(std::shared_ptr<EngineClock> clock)
      : clock_(std::move(clock)),
        profile_(new QWebEngineProfile(this)),
        page_(new HiddenPage(profile_, this)) {
    ++engineStarts;
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
      if (!answered_) clock_->started(EngineClock::millisecondsSince(made_));
      answered_ = true;
    });
    page_->load(QUrl(QStringLiteral("about:blank")));
  }
  ~EngineWarmthRun() override {
    delete page_;
    delete profile_;
  }

 private:
  std::shared_ptr<EngineClock> clock_;
  EngineClock::Clock::time_point made_ = EngineClock::Clock::now();
  QWebEngineProfile* profile_;
  HiddenPage* page_;
  bool answered_ = false;
};

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
}

// The folders a file of the copy lies in: the capture folder as found (links resolved) and as
// the stored page's own path spells it.
std::vector<QString> captureFolders(const std::string& storedPagePath) {
  std::vector<QString> folders;
  PreviewSite site;
  std::string reason;
  if (locatePreviewSite(storedPagePath, site, reason)) {
    folders.push_back(fromUtf8(site.captureFolder));
    const std::string below = "/" + site.hostFolder + "/" + site.pagePath;
    if (storedPagePath.ends_with(below))
      folders.push_back(fromUtf8(storedPagePath.substr(0, storedPagePath.size() - below.size())));
  } else {
    folders.push_back(QFileInfo(fromUtf8(storedPagePath)).absolutePath());
  }
  return folders;
}

bool insideAny(const QString& path, const std::vector<QString>& folders) {
  const QString clean = QDir::cleanPath(path);
  for (const QString& folder : folders)
    if (clean.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'))) return true;
  return false;
}

std::string diskCause(const std::string& address, const std::string& error,
                      const std::vector<QString>& folders) {
  if (error == kRefused) return kCauseLocalRules;
  if (!insideAny(QUrl(fromUtf8(address)).toLocalFile(), folders)) return kCauseDiskRoot;
  if (error == kNoFile) return kCauseMissing;
  return kCauseUnfinished;
}

std::string shown(const std::string& recorded) {
  return QUrl(fromUtf8(recorded)).toString().toStdString();
}

// The report's addresses as a person reads them (decoded where that is unambiguous).
OfflineReport readable(OfflineReport report) {
  for (OfflineFailure& failure : report.failed) failure.address = shown(failure.address);
  for (std::string& address : report.online) address = shown(address);
  return report;
}

bool answeredInFull(const ServedRequest& request) {
  return request.complete &&
         (request.status == 200 || request.status == 206 || request.status == 304);
}

std::string servedError(const ServedRequest& request) {
  if (!answeredInFull(request) && request.status >= 200 && request.status < 400)
    return "incomplete";
  return "HTTP " + std::to_string(request.status);
}

std::string previewCause(const std::string& error) {
  if (error.empty()) return kCauseUnfinished;
  if (error == "HTTP 404") return kCauseMissing;
  if (error == "incomplete") return "传输未完成";
  if (error.starts_with("HTTP ")) return "服务器回答 " + error.substr(5);
  return "被浏览器拒绝 (" + error + ")";
}

}  // namespace

void PageOfflineChecker::setLayout(const PageLayout& layout) {
  std::lock_guard lock(sizeMutex_);
  size_ = layout.firstSize();
}

void PageOfflineChecker::setLayoutSource(std::function<PageLayout()> layout) {
  std::lock_guard lock(sizeMutex_);
  layoutSource_ = std::move(layout);
}

QSize PageOfflineChecker::pageSize() const {
  std::lock_guard lock(sizeMutex_);
  return layoutSource_ ? layoutSource_().firstSize() : size_;
}

// The live page of a run: loaded once, kept open for a second picture.
class LiveSlot {
 public:
  std::string address;
  std::shared_ptr<PassRecord> record;
  std::shared_ptr<PendingPass> answer = std::make_shared<PendingPass>();
  QPointer<OfflineRun> run;  // GUI thread only
};

PageOfflineChecker::PageOfflineChecker(int settleLimitMs, std::size_t maxAddresses)
    : settleLimitMs_(settleLimitMs),
      maxAddresses_(maxAddresses),
      clock_(std::make_shared<EngineClock>()) {}

PageOfflineChecker::~PageOfflineChecker() {
  endLive();
  // Pages go before their profiles and before the engine ends with the application: what
  // was handed to the GUI thread to close (the live page, ended passes) is closed now, as no
  // event loop may run again before the application ends.
  if (onGuiThread()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete warmth_;
  } else if (warmth_) {
    warmth_->deleteLater();
  }
}

void PageOfflineChecker::startEngine() {
  if (warmth_ || !onGuiThread() ||
      !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return;
  warmth_ = new EngineWarmthRun(clock_);
}

int PageOfflineChecker::enginesStarted() { return engineStarts.load(); }

EngineTimes PageOfflineChecker::engineTimes() const { return clock_->times(); }

// One pass at a time. Each page is laid out and drawn at a desktop window's size; on two cores
// two or three of them drawn side by side (the live page, the copy from disk, the copy through
// the preview) each took longer than the pass's limit and ended having counted nothing, so a
// pass runs alone and keeps its whole limit.
bool PageOfflineChecker::passesRunTogether() const { return false; }

std::optional<OfflineReport> PageOfflineChecker::check(const std::string& storedPagePath) {
  PassSetup setup{QUrl::fromLocalFile(fromUtf8(storedPagePath)), QUrl(), settleLimitMs_,
                  maxAddresses_};
  setup.size = pageSize();
  setup.clock = clock_;
  const std::shared_ptr<PassRecord> record = runPass(setup);
  if (!record) return std::nullopt;
  const std::vector<QString> folders = captureFolders(storedPagePath);
  std::lock_guard lock(record->mutex);
  OfflineReport report = record->ledger.report(
      [&](const std::string& address, const std::string& error) {
        return diskCause(address, error, folders);
      });
  report.stoppedEarly = record->stoppedEarly;
  return readable(std::move(report));
}

PictureOutcome PageOfflineChecker::renderStored(const std::string& storedPagePath) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return {{}, "程序没有可截图的界面"};
  PassSetup setup{QUrl::fromLocalFile(fromUtf8(storedPagePath)), QUrl(), settleLimitMs_,
                  maxAddresses_};
  setup.picture = true;
  setup.size = pageSize();
  setup.clock = clock_;
  const std::shared_ptr<PassRecord> record = runPass(setup);
  if (!record) return {{}, "浏览器引擎没有及时回答"};
  std::lock_guard lock(record->mutex);
  return {std::move(record->picture), {}};
}

// The live page is not loaded beside the capture's transfers: drawn at the desktop size beside
// the passes it would slow them past their limits (see passesRunTogether). It is loaded once,
// when the report first asks for it, and kept for its second picture.
void PageOfflineChecker::beginLive(const std::string&) {}

void PageOfflineChecker::startLive(const std::string& address) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  endLive();
  PassSetup setup{QUrl(fromUtf8(address)), QUrl(), settleLimitMs_, maxAddresses_};
  setup.picture = setup.live = setup.document = setup.keepOpen = true;
  setup.size = pageSize();
  setup.clock = clock_;
  auto slot = std::make_shared<LiveSlot>();
  slot->address = address;
  slot->record = std::make_shared<PassRecord>(setup);
  {
    std::lock_guard lock(liveMutex_);
    live_ = slot;
  }
  onGuiThreadDo([slot, setup] {
    slot->run = new OfflineRun(setup, slot->record, [answer = slot->answer] { answer->finish(); });
  });
}

std::optional<LiveRendering> PageOfflineChecker::renderLive(const std::string& address,
                                                          bool withDocument) {
  std::shared_ptr<LiveSlot> slot;
  {
    std::lock_guard lock(liveMutex_);
    slot = live_;
  }
  if (!slot || slot->address != address) {
    startLive(address);
    std::lock_guard lock(liveMutex_);
    slot = live_;
  }
  if (!slot || !awaitAnswer(slot->answer, settleLimitMs_ + kOfflineAnswerAllowanceMs))
    return std::nullopt;
  std::lock_guard lock(slot->record->mutex);
  return LiveRendering{slot->record->picture,
                       withDocument ? slot->record->document : std::string(),
                       slot->record->stoppedEarly};
}

PictureOutcome PageOfflineChecker::liveAgain() {
  std::shared_ptr<LiveSlot> slot;
  {
    std::lock_guard lock(liveMutex_);
    slot = live_;
  }
  if (!slot || !slot->answer->isDone()) return {{}, "实时页面没有打开"};
  auto answer = std::make_shared<PendingPass>();
  auto outcome = std::make_shared<PictureOutcome>();
  onGuiThreadDo([slot, answer, outcome] {
    if (!slot->run) {
      outcome->whyNone = "实时页面已关闭";
      return answer->finish();
    }
    slot->run->pictureAgain([answer, outcome](PictureOutcome taken) {
      *outcome = std::move(taken);
      answer->finish();
    });
  });
  if (!awaitAnswer(answer, kPictureAnswerWaitMs)) return {{}, "浏览器引擎没有及时给出截图"};
  return *outcome;
}

void PageOfflineChecker::endLive() {
  std::shared_ptr<LiveSlot> slot;
  {
    std::lock_guard lock(liveMutex_);
    slot.swap(live_);
  }
  if (!slot || !QCoreApplication::instance()) return;
  onGuiThreadDo([slot] { delete slot->run.data(); });
}

std::optional<OfflineReport> PageOfflineChecker::checkThroughPreview(
    const std::string& storedPagePath, bool withPicture) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  std::string reason;
  const std::unique_ptr<PreviewServer> server = PreviewServer::start(storedPagePath, reason);
  if (!server) {
    OfflineReport report;
    report.stoppedEarly = "本地预览无法启动: " + reason;
    return report;
  }
  const QUrl page(fromUtf8(server->pageAddress()));
  const QUrl origin(QStringLiteral("http://127.0.0.1:%1").arg(server->port()));
  PassSetup setup{page, origin, settleLimitMs_, maxAddresses_};
  setup.size = pageSize();
  setup.picture = withPicture;
  setup.clock = clock_;
  const std::shared_ptr<PassRecord> record = runPass(setup);
  if (!record) return std::nullopt;

  // Each distinct address's last answer: a later complete one makes up for an earlier broken
  // one, as the engine then has the file.
  std::map<std::string, std::string> errors;
  std::lock_guard lock(record->mutex);
  for (const ServedRequest& request : server->served()) {
    const std::string address =
        recordedForm(QUrl(origin.toString() + fromUtf8(request.target)));
    if (answeredInFull(request)) {
      record->ledger.finished(address);
    } else {
      record->ledger.failed(address, servedError(request));
      if (errors.size() < OfflineLedger::kMaxKeptAddresses) errors.emplace(address, servedError(request));
    }
  }
  OfflineReport report =
      record->ledger.report([&](const std::string& address, const std::string& error) {
        const auto served = errors.find(address);
        return previewCause(served != errors.end() ? served->second : error);
      });
  report.stoppedEarly = record->stoppedEarly;
  report.picture = std::move(record->picture);
  if (server->droppedRecords() > 0 && report.stoppedEarly.empty())
    report.stoppedEarly = "服务器的回答超过 " + std::to_string(PreviewServer::kMostRecords) +
                          " 个, 其余未计入";
  return readable(std::move(report));
}

}  // namespace qz
