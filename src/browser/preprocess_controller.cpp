#include "browser/preprocess_controller.h"

#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <utility>

#include "browser/engine_cookies.h"
#include "browser/hidden_page.h"
#include "platform/log_line.h"

namespace qz {
namespace {

// As a browser's address bar takes it: a typed address without a scheme goes over http.
QUrl addressAsTyped(const std::string& address) {
  return QUrl::fromUserInput(
      QString::fromUtf8(address.c_str(), static_cast<qsizetype>(address.size())));
}

}  // namespace

void setTimerPeriod(QTimer& timer, int periodMs) {
  if (periodMs <= 0) {
    timer.stop();
    return;
  }
  const int currentPeriod = timer.isActive() ? timer.interval() : 0;
  if (periodMs == currentPeriod) return;
  timer.start(periodMs);
}

PreprocessController::PreprocessController(StartCapture startCapture, int loadWaitMs,
                                           QObject* parent, bool endWhenQuiet)
    : QObject(parent),
      startCapture_(std::move(startCapture)),
      loadWaitMs_(loadWaitMs),
      endWhenQuiet_(endWhenQuiet),
      profile_(new QWebEngineProfile(this)),
      page_(new HiddenPage(profile_, this)),
      view_(layOutOffscreen(page_, layout_.firstSize())),
      scroll_(
          page_, [this] { requests_.activity(); }, [this] { requests_.activity(); }) {
  profile_->setUrlRequestInterceptor(&requests_);
  connect(profile_->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
          [this](const QNetworkCookie& cookie) {
            if (cookieDestination_) cookieDestination_->offer(cookieRecordOf(cookie));
          });
  // Exact periods: the countdown is compared with the period it already has.
  loadWaitTimer_.setTimerType(Qt::PreciseTimer);
  page_->setResourceFinishedHandler([this](const QUrl& address) {
    requests_.resourceFinished(address);
  });
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { requests_.documentLoading(); });
  connect(page_, &QWebEnginePage::loadFinished, this,
          [this](bool loaded) { documentCompleted(loaded); });
  connect(&loadWaitTimer_, &QTimer::timeout, this, [this] { loadWaitElapsed(); });
  connect(&quietCheck_, &QTimer::timeout, this, [this] { checkQuiet(); });
}

// The page goes first, while its profile, the timer and the callbacks it might reach still
// exist; the profile then closes the connections the page kept open.
PreprocessController::~PreprocessController() {
  destroying_ = true;  // an answer the page gives as it goes is not heard
  scroll_.cancel();
  delete view_;
  delete page_;
  delete profile_;
}

QWebEnginePage* PreprocessController::page() const { return page_; }

void PreprocessController::setLayout(const PageLayout& layout) {
  layout_ = layout;
  if (layout_.widths.empty()) layout_.widths = PageLayout().widths;
}

void PreprocessController::resizeTo(int width) {
  if (view_) view_->resize(width, layout_.height);
}

void PreprocessController::handOff(const std::string& address, LogWriter& log) {
  log_ = &log;
  log.add("预处理模式启动,等待目标网页载入...", LogColour::Pink);
  // A window hands off one capture after another to the same page: each records its own
  // requests and is scrolled and awaited afresh.
  startLoading(address, PreprocessState::Waiting);
}

bool PreprocessController::awaiting() const {
  return state_ == PreprocessState::Waiting || state_ == PreprocessState::Opening;
}

void PreprocessController::openAnother(const std::string& address, PageOpened done) {
  // The handed-off page's own wait is never taken over.
  if (state_ == PreprocessState::Waiting) {
    if (done) done(false);
    return;
  }
  // The countdown of the earlier page must not end this one's wait.
  pageOpened_ = std::move(done);
  startLoading(address, PreprocessState::Opening);
}

void PreprocessController::startLoading(const std::string& address, PreprocessState state) {
  setTimerPeriod(loadWaitTimer_, 0);
  quietCheck_.stop();
  requests_.restartRecording();
  scrolled_ = false;
  // A login made after this page was made counts from the next load on.
  if (!loginLent_) loginLent_ = lendLoginCookies(profile_);
  scroll_.cancel();
  widthIndex_ = 0;
  resizeTo(layout_.widths.front());
  ++waitNumber_;
  idleQuestionOpen_ = false;
  state_ = state;
  page_->load(addressAsTyped(address));
}

void PreprocessController::abandonOpening() {
  if (state_ != PreprocessState::Opening) return;
  pageOpened_ = nullptr;
  page_->triggerAction(QWebEnginePage::Stop);
  finishOpening(false);
}

void PreprocessController::documentCompleted(bool loaded) {
  setTimerPeriod(loadWaitTimer_, loadWaitMs_);
  requests_.documentComplete();
  // The first page goes on to the capture even so (it reports its own fetch failing); a later
  // one falls back to its source text.
  if (state_ == PreprocessState::Opening && !loaded) return finishOpening(false);
  if (!awaiting()) return;
  if (!scrolled_) {
    scrolled_ = true;
    scroll_.start();
    page_->requestManifests();
    requests_.activity();
  }
  if (endWhenQuiet_ && !quietCheck_.isActive()) quietCheck_.start(kQuietCheckMs);
  if (state_ == PreprocessState::Waiting && firstDocument_) std::exchange(firstDocument_, {})();
}

void PreprocessController::checkQuiet() {
  if (!awaiting()) return quietCheck_.stop();
  // What the walk down the page starts is still to come.
  if (scroll_.running()) return;
  if (requests_.quiet()) return beginCapture();
  if (!idleQuestionOpen_ && requests_.quietIfIdle()) askWhetherIdle();
}

// The answer comes later, on this thread; the page may have moved on by then, and the rule is
// asked again before it counts.
void PreprocessController::askWhetherIdle() {
  idleQuestionOpen_ = true;
  const unsigned asked = waitNumber_;
  page_->askWhetherIdle([this, asked](bool idle) {
    if (destroying_) return;
    idleQuestionOpen_ = false;
    if (!idle || asked != waitNumber_ || !awaiting() || scroll_.running()) return;
    if (requests_.quietIfIdle()) beginCapture();
  });
}

void PreprocessController::loadWaitElapsed() {
  setTimerPeriod(loadWaitTimer_, 0);
  if (state_ == PreprocessState::Opening) return finishOpening(true);
  if (state_ != PreprocessState::Waiting) return;
  beginCapture(false);
}

void PreprocessController::finishOpening(bool opened) {
  scroll_.cancel();
  setTimerPeriod(loadWaitTimer_, 0);
  quietCheck_.stop();
  state_ = PreprocessState::Started;
  requests_.stopRecording();
  page_->setVisible(false);
  PageOpened done = std::move(pageOpened_);
  pageOpened_ = nullptr;
  if (done) done(opened);
}

bool PreprocessController::takeNextWidth() {
  if (widthIndex_ + 1 >= layout_.widths.size()) return false;
  ++widthIndex_;
  resizeTo(layout_.widths[widthIndex_]);
  // An answer about the page at the earlier width is not one about this width.
  ++waitNumber_;
  idleQuestionOpen_ = false;
  setTimerPeriod(loadWaitTimer_, 0);
  setTimerPeriod(loadWaitTimer_, loadWaitMs_);
  requests_.activity();
  scroll_.start();
  return true;
}

void PreprocessController::beginCapture(bool mayWiden) {
  if (mayWiden && takeNextWidth()) return;
  if (state_ == PreprocessState::Opening) return finishOpening(true);
  scroll_.cancel();
  setTimerPeriod(loadWaitTimer_, 0);
  quietCheck_.stop();
  state_ = PreprocessState::Started;
  requests_.stopRecording();
  // The document stays for the capture's queries; hidden, its timers slow down.
  page_->setVisible(false);
  if (log_) log_->add("目标网页载入完成,开始分析", LogColour::Pink);
  if (startCapture_) startCapture_();
}

}  // namespace qz
