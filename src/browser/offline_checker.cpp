#include "browser/offline_checker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "browser/hidden_page.h"
#include "browser/request_recorder.h"

namespace qz {
namespace {

// Shared by the waiting thread and the check, so a late answer lands in memory that is still
// there.
struct PendingReport {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  OfflineReport report;

  void finish(OfflineReport result) {
    {
      std::lock_guard lock(mutex);
      done = true;
      report = std::move(result);
    }
    answered.notify_all();
  }

  std::optional<OfflineReport> waitAtMost(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!answered.wait_for(lock, timeout, [this] { return done; })) return std::nullopt;
    return report;
  }
};

std::string shown(const std::string& recorded) {
  return QUrl(QString::fromStdString(recorded)).toString().toStdString();
}

OfflineReport reportFrom(const RequestRecorder& requests) {
  OfflineReport report;
  for (const std::string& address : requests.fileRequests()) {
    const QFileInfo file(QUrl(QString::fromStdString(address)).toLocalFile());
    if (file.isFile() && file.isReadable())
      ++report.loadedFromDisk;
    else
      report.failed.push_back(shown(address));
  }
  for (const std::string& address : requests.blockedRequests())
    report.online.push_back(shown(address));
  return report;
}

// One check on the GUI thread: made, loaded, and gone once it has reported.
class OfflineRun : public QObject {
 public:
  using Done = std::function<void(OfflineReport)>;

  OfflineRun(const QString& storedPage, int settleLimitMs, Done done)
      : done_(std::move(done)),
        profile_(new QWebEngineProfile(this)),
        page_(new HiddenPage(profile_, this)) {
    profile_->setUrlRequestInterceptor(&requests_);
    page_->setResourceFinishedHandler(
        [this](const QUrl& address) { requests_.resourceFinished(address); });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] { requests_.documentLoading(); });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { documentCompleted(); });
    connect(&quietCheck_, &QTimer::timeout, this, [this] {
      if (requests_.quiet()) finish();
    });
    QTimer::singleShot(settleLimitMs, this, [this] { finish(); });
    page_->load(QUrl::fromLocalFile(storedPage));
  }

  ~OfflineRun() override {
    delete page_;
    delete profile_;
  }

 private:
  void documentCompleted() {
    requests_.documentComplete();
    if (quietCheck_.isActive()) return;
    page_->scrollToEnd();
    requests_.activity();
    quietCheck_.start(kQuietCheckMs);
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    quietCheck_.stop();
    done_(reportFrom(requests_));
    deleteLater();
  }

  Done done_;
  bool finished_ = false;
  RequestRecorder requests_{RequestRecorder::Policy::BlockNetwork};
  QWebEngineProfile* profile_;
  HiddenPage* page_;
  QTimer quietCheck_;
};

}  // namespace

std::optional<OfflineReport> PageOfflineChecker::check(const std::string& storedPagePath) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!qobject_cast<QGuiApplication*>(application)) return std::nullopt;
  const QString page = QString::fromUtf8(storedPagePath.c_str(),
                                         static_cast<qsizetype>(storedPagePath.size()));
  const int limitMs = settleLimitMs_;

  if (QThread::currentThread() == application->thread()) {
    std::optional<OfflineReport> report;
    QEventLoop loop;
    new OfflineRun(page, limitMs, [&](OfflineReport result) {
      report = std::move(result);
      loop.quit();
    });
    if (!report) loop.exec();
    return report;
  }

  auto answer = std::make_shared<PendingReport>();
  QMetaObject::invokeMethod(
      application,
      [page, limitMs, answer] {
        new OfflineRun(page, limitMs, [answer](OfflineReport result) {
          answer->finish(std::move(result));
        });
      },
      Qt::QueuedConnection);
  return answer->waitAtMost(std::chrono::milliseconds(limitMs + kOfflineAnswerAllowanceMs));
}

}  // namespace qz
