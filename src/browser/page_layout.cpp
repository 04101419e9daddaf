/*
 * pageLayoutOf turns the settings into a layout, and layOutOffscreen gives a hidden page its size.
 * ScrollThrough drives the walk by chaining asynchronous runJavaScript answers and QTimer polls.
 * Every callback compares the walk number it captured with walk_, so a cancel or a new start
 * silences all pending callbacks of the earlier walk.
 */
#include "browser/page_layout.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "settings/settings_store.h"

namespace qz {
namespace {

// Scrolls one screen down at once (a page's smooth scrolling would leave the position where it
// was when the answer is read) and answers whether the end is reached; marks the frames.
QString stepScript(const QString& flag) {
  // The flag starts at 0, and the inner requestAnimationFrame callback sets it to 2 only after a
  // frame has passed. The answer is true when the scroll moved nothing or reached the bottom, and
  // also when there is no root.
  return QStringLiteral(
             "(function (flag) {"
             "  const root = document.scrollingElement || document.documentElement;"
             "  const before = window.scrollY;"
             "  window[flag] = 0;"
             "  requestAnimationFrame(() => requestAnimationFrame(() => { window[flag] = 2; }));"
             "  if (!root) return true;"
             "  window.scrollBy({top: Math.max(window.innerHeight, 1), behavior: 'instant'});"
             "  return window.scrollY === before ||"
             "         window.scrollY + window.innerHeight >= root.scrollHeight;"
             "})('%1')")
      .arg(flag);
}

// No answer is read from this script: it only resets the flag, starts the frame count and scrolls
// to the top.
QString topScript(const QString& flag) {
  return QStringLiteral(
             "(function (flag) {"
             "  window[flag] = 0;"
             "  requestAnimationFrame(() => requestAnimationFrame(() => { window[flag] = 2; }));"
             "  window.scrollTo({top: 0, left: 0, behavior: 'instant'});"
             "})('%1')")
      .arg(flag);
}

}  // namespace

PageLayout pageLayoutOf(const Settings& settings) {
  PageLayout layout;
  layout.widths = settings.layoutWidths();
  // Keeps the layout's rule that widths is never empty when the settings give none.
  if (layout.widths.empty()) layout.widths = {kDefaultPageWidth};
  layout.height = settings.pageHeight;
  return layout;
}

QWebEngineView* layOutOffscreen(QWebEnginePage* page, QSize size) {
  // Only a QApplication has widgets; under a bare QGuiApplication, or with no application at all,
  // the page keeps no size.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  auto* view = new QWebEngineView();
  // Set before show(), so the view gets its size and paints without a window ever appearing.
  view->setAttribute(Qt::WA_DontShowOnScreen, true);
  view->resize(size);
  view->setPage(page);
  view->show();
  return view;
}

ScrollThrough::ScrollThrough(QWebEnginePage* page, std::function<void()> stepped,
                             std::function<void()> done, QObject* parent)
    : QObject(parent), page_(page), stepped_(std::move(stepped)), done_(std::move(done)) {}

void ScrollThrough::start() {
  // Bumping walk_ first makes every callback still pending from an earlier walk return.
  ++walk_;
  steps_ = 0;
  running_ = true;
  // A fresh random name for each walk, so a frame mark left by an earlier walk's script cannot be
  // read as this walk's.
  flag_ = QStringLiteral("__quenzilFrames%1")
              .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
  step();
}

void ScrollThrough::cancel() {
  // The page is not touched: pending answers and timers still arrive, but they see the changed
  // walk_ and return.
  ++walk_;
  running_ = false;
}

void ScrollThrough::step() {
  const unsigned walk = walk_;
  // steps_ is counted before the script runs, so with kMaxSteps 50 the 50th answer ends the walk
  // whatever it says: at most 50 screens down.
  ++steps_;
  page_->runJavaScript(
      stepScript(flag_), QWebEngineScript::ApplicationWorld, [this, walk](const QVariant& atEnd) {
        if (walk != walk_) return;
        // A page that cannot answer has no end to find.
        const bool last = !atEnd.isValid() || atEnd.toBool() || steps_ >= kMaxSteps;
        waitForFrames([this, last] {
          if (stepped_) stepped_();
          if (!last) return step();
          // topScript resets the flag to 0, so the wait below measures drawing after the return to
          // the top.
          page_->runJavaScript(topScript(flag_), QWebEngineScript::ApplicationWorld);
          waitForFrames([this] {
            // running_ is cleared before the callbacks run, so a callback that asks running() sees
            // the walk as over.
            running_ = false;
            if (stepped_) stepped_();
            if (done_) done_();
          });
        });
      });
}

void ScrollThrough::waitForFrames(std::function<void()> then) {
  pollFrames(walk_, std::move(then), 0);
}

// Asks every kFramePollMs whether the page drew twice since the step; a page that draws
// nothing (never shown, or busy) is given kStepLimitMs.
void ScrollThrough::pollFrames(unsigned walk, std::function<void()> then, int waitedMs) {
  QTimer::singleShot(kFramePollMs, this, [this, walk, then = std::move(then), waitedMs]() mutable {
    if (walk != walk_) return;
    // With 25 ms polls and a 1000 ms limit, the 40th tick reaches 1000 and calls then() without
    // asking the page, so at most 39 questions are sent.
    const int waited = waitedMs + kFramePollMs;
    if (waited >= kStepLimitMs) return then();
    page_->runJavaScript(QStringLiteral("window['%1'] === 2").arg(flag_),
                         QWebEngineScript::ApplicationWorld,
                         [this, walk, then = std::move(then), waited](const QVariant& drawn) mutable {
                           if (walk != walk_) return;
                           // An invalid answer reads as false, so a page that cannot answer is
                           // simply polled until the limit.
                           if (drawn.toBool()) return then();
                           pollFrames(walk, std::move(then), waited);
                         });
  });
}

}  // namespace qz
