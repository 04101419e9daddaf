#pragma once
// How big the engine's hidden pages are, and the walk down a page that a reader's scrolling
// would make.
//
// A page without a view is laid out 0 pixels wide: a stylesheet's phone rules apply, its
// desktop pictures are never asked for, and nothing ever scrolls into view. So every hidden
// page is held by a view that is never shown on screen, of a desktop window's size (the
// settings' width and height, 1280×800 unless changed), and once loaded it is scrolled down
// one screen at a time to its end and back to the top, each step given time to draw twice so
// that what comes into view (pictures with loading=lazy, a script's IntersectionObserver)
// starts loading.
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QWebEnginePage;
class QWebEngineView;

namespace qz {

struct Settings;

struct PageLayout {
  std::vector<int> widths{1280};  // in turn; never empty
  int height = 800;

  QSize firstSize() const { return QSize(widths.front(), height); }
};

// The widths and height the settings give.
PageLayout pageLayoutOf(const Settings& settings);

// A view never shown on screen that holds `page` at `size`; nullptr without an application
// with widgets (the page then keeps no size). The caller owns the view and deletes it before
// the page.
QWebEngineView* layOutOffscreen(QWebEnginePage* page, QSize size);

// The walk down a page and back up. Each step scrolls one screen (the view's height) down and
// waits until the page has drawn twice, at most kStepLimitMs; it ends at the page's end or
// after kMaxSteps, then scrolls back to the top and waits once more. `stepped` is called after
// every step (what a step started is then under way), `done` once at the end; neither after
// cancel() or once the object is gone.
class ScrollThrough : public QObject {
 public:
  static constexpr int kMaxSteps = 50;
  static constexpr int kStepLimitMs = 1000;
  static constexpr int kFramePollMs = 25;

  ScrollThrough(QWebEnginePage* page, std::function<void()> stepped, std::function<void()> done,
                QObject* parent = nullptr);

  // Starts a walk from wherever the page is; one already under way is given up.
  void start();
  void cancel();
  bool running() const { return running_; }

 private:
  void step();
  void waitForFrames(std::function<void()> then);
  void pollFrames(unsigned walk, std::function<void()> then, int waitedMs);

  QWebEnginePage* page_;
  std::function<void()> stepped_;
  std::function<void()> done_;
  QString flag_;  // where the application's script world notes the frames drawn, per walk
  unsigned walk_ = 0;
  int steps_ = 0;
  bool running_ = false;
};

}  // namespace qz
