#pragma once
// A page that is loaded and never shown, on a profile of its own: the preprocessing page and
// the offline check's page.
//
// - Its console is nobody's business: messages a page writes are dropped, not printed.
// - Each frame reports every resource it finished (a performance observer in the
//   application's own script world, where the page's scripts cannot reach it) as a console
//   message that starts with a marker made anew for each page, so no page can forge one. The
//   page hands the addresses to `onResourceFinished`.
// - It counts as visible while it loads: a hidden page's timers fire once a second at most and
//   its animation frames and scroll events never come, which would delay or hide what its
//   scripts request. Viewless, it draws nothing of size.
// - It asks for no icon of its own (a browser's guess at "/favicon.ico" is no material of the
//   page; the offline check loads the declared ones itself) and lets a local document's requests for remote addresses reach the interceptor,
//   which decides about them.
// - Its main frame keeps count, in the page's own script world (where the page's timers live),
//   of what may still make the page ask for more: timers due within kShortTimerMs, animation
//   and idle callbacks, and (for good) workers, frames of its own and timers given as text,
//   whose later requests cannot be foreseen. askWhetherIdle reads it; a page may lie about it,
//   which only changes when its own capture starts (the quiet rule's period still bounds it).
// - A renderer that ends abnormally is reported as a warning: it is an engine error, not
//   chatter.
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

class QWebEngineProfile;

namespace qz {

class HiddenPage : public QWebEnginePage {
  Q_OBJECT

 public:
  HiddenPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  void setResourceFinishedHandler(std::function<void(const QUrl&)> handler) {
    onResourceFinished_ = std::move(handler);
  }

  // Scrolls the document to its end, so that what loads when it comes into view loads.
  void scrollToEnd();
  // Fetches the web-app manifests the document names, as a desktop browser does to learn
  // whether the page can be installed; the request interceptor sees the requests.
  void requestManifests();
  // Loads the icon the document declares (the first `<link rel="icon">`: a tab shows one, and a
  // desktop browser fetches one of the candidates), and never a guess at "/favicon.ico" for a
  // document that declares none. Loaded as a picture, so a local page's icon loads from disk.
  void requestDeclaredIcons();

  // Calls `answer` (on this object's thread, later) with true when the main frame's document
  // is complete and nothing it counts is pending (see above); false otherwise, also when the
  // page cannot be asked. The answer never comes when the page goes first.
  void askWhetherIdle(std::function<void(bool idle)> answer);

  static constexpr int kMaxDeclaredIcons = 1;
  // A timer due later than this is left to the quiet rule's period, which would not wait for
  // it either.
  static constexpr int kShortTimerMs = 500;

 protected:
  // No page may open a dialog: nobody would answer it, and a view that shows the page for its
  // picture would wait in the dialog's own event loop while the pass ends around it. Alerts
  // are dropped, questions answered "no", prompts cancelled, file choices left empty.
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                        const QString& defaultValue, QString* result) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceId) override;

 private:
  void installResourceReporter();
  void installIdleWatcher();

  QString marker_;
  QString idleProbe_;  // the name the page's idle state is read under, made anew per page
  std::function<void(const QUrl&)> onResourceFinished_;
};

}  // namespace qz
