#include "browser/offline_checker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "browser/hidden_page.h"
#include "browser/local_file_rules.h"
#include "browser/navigation_guard.h"
#include "browser/offline_ledger.h"
#include "browser/page_picture_script.h"
#include "browser/request_recorder.h"
#include "preview/preview_server.h"
#include "preview/preview_site.h"

namespace qz {
namespace {

// What one pass opens and lets through, and what it brings back besides its ledger.
struct PassSetup {
  QUrl page;
  QUrl allowedOrigin;       // the preview's; empty from disk
  int limitMs;
  std::size_t maxAddresses;
  bool picture = false;     // the page's picture once the pass has ended
  bool live = false;        // nothing blocked: the page as loaded from its site
  bool document = false;    // the serialised document of the rendered snapshot
};

// How long a page that has ended its pass is given to draw itself at the top before its
// picture is taken.
constexpr int kPaintWaitMs = 300;
// How long the engine is given for the serialised document and the picture.
constexpr int kAnswerWaitMs = 5000;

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
        page_(new HiddenPage(profile_, this)) {
    showForPicture();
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
    if (!setup_.live)
      requests_.setLocalRequestHandler(
        [record = record_, fromDisk](const std::string& address, RequestRecorder::Fate fate) {
          return record->note(address, fate, fromDisk);
        },
        RequestRecorder::Clock::now() + std::chrono::milliseconds(setup_.limitMs));
    profile_->setUrlRequestInterceptor(&requests_);
    keepPageWhereOpened(*page_, [this](const QUrl& address) { finish(leftFor(address)); });
    page_->setResourceFinishedHandler(
        [this](const QUrl& address) { requests_.resourceFinished(address); });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] { requests_.documentLoading(); });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { documentCompleted(); });
    connect(&quietCheck_, &QTimer::timeout, this, [this] {
      if (ledgerFull())
        finish(QStringLiteral("页面请求的不同地址超过 %1 个, 其余未计入")
                   .arg(setup_.maxAddresses));
      else if (requests_.webLimitReached())
        finish(QStringLiteral("页面请求的不同地址超过 %1 个, 其余未加载")
                   .arg(setup_.maxAddresses));
      else if (requests_.quiet())
        finish({});
      else if (!idleQuestionOpen_ && requests_.quietIfIdle())
        askWhetherIdle();
    });
    QTimer::singleShot(setup_.limitMs, this, [this] {
      finish(QStringLiteral("页面在 %1 秒内没有加载完, 之后的加载未计入")
                 .arg(seconds(setup_.limitMs)));
    });
    // The cap is watched from the start: a page of very many references may reach it long
    // before it has finished loading.
    quietCheck_.start(kQuietCheckMs);
    page_->load(setup_.page);
  }

  ~OfflineRun() override {
    delete view_;
    delete page_;
    delete profile_;
  }

 private:
  // A picture needs a view that draws the page: one of the fixed size, never on screen. Only
  // an application with widgets can have one; without, the pass takes no picture.
  void showForPicture() {
    if (!setup_.picture || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    view_ = new QWebEngineView();
    view_->setAttribute(Qt::WA_DontShowOnScreen, true);
    view_->resize(kPictureWidth, kPictureHeight);
    view_->setPage(page_);
    view_->show();
  }

  bool ledgerFull() {
    std::lock_guard lock(record_->mutex);
    return record_->ledger.full();
  }

  void documentCompleted() {
    requests_.documentComplete();
    if (scrolled_) return;
    scrolled_ = true;
    page_->scrollToEnd();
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
      if (idle && !ledgerFull() && requests_.quietIfIdle()) finish({});
    });
  }

  void finish(const QString& stoppedEarly) {
    if (finished_) return;
    finished_ = true;
    quietCheck_.stop();
    requests_.stopRecording();
    page_->triggerAction(QWebEnginePage::Stop);
    {
      std::lock_guard lock(record_->mutex);
      record_->stoppedEarly = stoppedEarly.toStdString();
    }
    // A renderer that never answers must not hold the pass: it ends regardless, later.
    QTimer::singleShot(kAnswerWaitMs, this, [this] { end(); });
    if (!view_) return serialiseThen([this] { end(); });
    // Every picture shows the top of the page, whatever the pass scrolled to; the document is
    // read once the page has drawn itself there, so snapshot and picture show one moment.
    page_->runJavaScript(QStringLiteral("window.scrollTo(0, 0)"),
                         QWebEngineScript::ApplicationWorld);
    QTimer::singleShot(kPaintWaitMs, this, [this] {
      serialiseThen([this] {
        PagePicture picture = grabPicture(*view_);
        {
          std::lock_guard lock(record_->mutex);
          record_->picture = std::move(picture);
        }
        end();
      });
    });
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
    deleteLater();
  }

  PassSetup setup_;
  std::shared_ptr<PassRecord> record_;
  Done done_;
  bool finished_ = false;
  bool ended_ = false;
  bool scrolled_ = false;
  bool idleQuestionOpen_ = false;
  RequestRecorder requests_;
  QWebEngineProfile* profile_;
  HiddenPage* page_;
  QWebEngineView* view_ = nullptr;
  QTimer quietCheck_;
};

// Runs one pass on the GUI thread and waits for it; nullptr when there is no GUI application
// or no answer came in time.
std::shared_ptr<PassRecord> runPass(const PassSetup& setup) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!qobject_cast<QGuiApplication*>(application)) return nullptr;
  auto record = std::make_shared<PassRecord>(setup);

  if (QThread::currentThread() == application->thread()) {
    bool done = false;
    QEventLoop loop;
    new OfflineRun(setup, record, [&] {
      done = true;
      loop.quit();
    });
    if (!done) loop.exec();
    return record;
  }

  auto answer = std::make_shared<PendingPass>();
  QMetaObject::invokeMethod(
      application, [setup, record, answer] { new OfflineRun(setup, record, [answer] { answer->finish(); }); },
      Qt::QueuedConnection);
  if (!answer->waitAtMost(std::chrono::milliseconds(setup.limitMs + kOfflineAnswerAllowanceMs)))
    return nullptr;
  return record;
}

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

std::optional<OfflineReport> PageOfflineChecker::check(const std::string& storedPagePath) {
  PassSetup setup{QUrl::fromLocalFile(fromUtf8(storedPagePath)), QUrl(), settleLimitMs_,
                  maxAddresses_};
  setup.picture = picturesWanted_;
  const std::shared_ptr<PassRecord> record = runPass(setup);
  if (!record) return std::nullopt;
  const std::vector<QString> folders = captureFolders(storedPagePath);
  std::lock_guard lock(record->mutex);
  OfflineReport report = record->ledger.report(
      [&](const std::string& address, const std::string& error) {
        return diskCause(address, error, folders);
      });
  report.stoppedEarly = record->stoppedEarly;
  report.picture = std::move(record->picture);
  return readable(std::move(report));
}

std::optional<LiveRendering> PageOfflineChecker::renderLive(const std::string& address,
                                                          bool withDocument) {
  PassSetup setup{QUrl(fromUtf8(address)), QUrl(), settleLimitMs_, maxAddresses_};
  setup.picture = setup.live = true;
  setup.document = withDocument;
  const std::shared_ptr<PassRecord> record = runPass(setup);
  if (!record) return std::nullopt;
  std::lock_guard lock(record->mutex);
  if (record->picture.empty()) return std::nullopt;
  return LiveRendering{std::move(record->picture), std::move(record->document),
                       record->stoppedEarly};
}

std::optional<OfflineReport> PageOfflineChecker::checkThroughPreview(
    const std::string& storedPagePath) {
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
  const std::shared_ptr<PassRecord> record =
      runPass({page, origin, settleLimitMs_, maxAddresses_});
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
  if (server->droppedRecords() > 0 && report.stoppedEarly.empty())
    report.stoppedEarly = "服务器的回答超过 " + std::to_string(PreviewServer::kMostRecords) +
                          " 个, 其余未计入";
  return readable(std::move(report));
}

}  // namespace qz
