#pragma once
// Preprocessing mode on the GUI thread: the hidden browser page, the load-wait timer and the
// state that decides when the capture may start.
//
// A front end rarely uses it alone: HiddenBrowser (hidden_browser.h) puts it together with
// the document and collector the capture thread needs.
//
// The page is loaded, never shown. Every completed load sets the timer's period to the load
// wait, so the first one starts the countdown and later ones while it runs leave it alone;
// when it fires the capture starts, once. A failed load completes too: the engine shows its
// error page, as a browser would, and the capture then reports the page's own fetch failing
// (the error page itself yields no elements, see BrowserDocument).
//
// Most pages settle long before the wait is over, so the capture starts earlier when the page
// has gone quiet: the document is complete, and no request of the page has been in flight
// and nothing has started or ended for 500 ms (QuietRule, fed by the page's RequestRecorder);
// or for 100 ms already when the page also says nothing of its own is pending that could ask
// for more later (no timer due within those 500 ms, no animation frame, no worker: see
// HiddenPage::askWhetherIdle). A page that keeps something pending waits the full period, as
// every page did before.
// The page is laid out at a desktop window's size (PageLayout, page_layout.h). After the first
// completed document it is scrolled through, one screen at a time, to its end and back (the
// quiet rule waits while it is), and its web-app manifests are requested, as a browser would,
// so what loads on view and the manifest are requested too. With several widths, the page
// that went quiet is laid out at the next width, scrolled through and awaited again, each
// width within the load wait of its own; the record keeps what every width asked for. The
// timer stays the upper bound for pages that never go quiet: when it fires, the widths not
// yet taken are left out.
//
// Its profile is off the record; the login window's cookies are lent to it (engine_cookies.h),
// and every cookie it gets (from the login, the site or the page's scripts) is offered to the
// capture's BrowserCookies when one is given.
//
// From the hand-off until the capture starts, every http and https request of the page is
// recorded (requests()); the capture takes those the document walk did not name.
//
// A capture of several pages brings each later page into the same hidden page (openAnother):
// the record starts anew and the page is awaited by the same rule, without the hand-off's log
// lines; the capture thread is told the outcome instead of being started.
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

#include "browser/page_layout.h"
#include "browser/request_recorder.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace qz {

class BrowserCookies;
class HiddenPage;
class LogWriter;

inline constexpr int kLoadWaitMs = 5000;
// How often a waiting controller asks whether the page has gone quiet.
inline constexpr int kQuietCheckMs = 50;

// Waiting: the first page is awaited (the hand-off). Opening: a later page of the running
// capture is awaited.
enum class PreprocessState { Idle, Waiting, Opening, Started };

// The load-wait timer's period rule. A stopped timer's period counts as 0. Writing the period
// it already has changes nothing (a running countdown goes on), a different non-zero period
// starts the countdown anew with it, 0 (or less) stops it.
void setTimerPeriod(QTimer& timer, int periodMs);

class PreprocessController : public QObject {
 public:
  using StartCapture = std::function<void()>;

  // `loadWaitMs` is the wait after the first completed document; the programs use 5000 ms.
  // `endWhenQuiet` false leaves the start to the timer alone (the benchmark's comparison).
  explicit PreprocessController(StartCapture startCapture, int loadWaitMs = kLoadWaitMs,
                                QObject* parent = nullptr, bool endWhenQuiet = true);
  ~PreprocessController() override;

  // The download handler's branch for preprocessing mode: logs the hand-off in pink, waits
  // and directs the hidden page to `address` as a browser's address bar would take it (a
  // typed address without a scheme is loaded over http). `log` is written on the GUI thread,
  // now and when the capture starts, and must outlive the controller's wait; its sink must
  // therefore show lines directly, not by a blocking call to the GUI thread.
  void handOff(const std::string& address, LogWriter& log);

  // A later page of the running capture, on the GUI thread: loads `address` with the record
  // restarted and the load wait and quiet rule of the first page. `done` is called once, on
  // the GUI thread, with true when the page settled and false when its document failed to
  // load; never when abandonOpening (or another openAnother) came first. A page still loading
  // another document is taken away from it.
  using PageOpened = std::function<void(bool opened)>;
  void openAnother(const std::string& address, PageOpened done);
  // Ends a wait of openAnother that its caller gave up: the load stops, nothing more is
  // recorded, `done` is never called. Nothing happens when no such wait is on.
  void abandonOpening();

  // Called once, on the GUI thread, when the handed-off page first completes a document: from
  // then on the capture can be sure to start within the load wait.
  void setFirstDocumentHandler(std::function<void()> handler) {
    firstDocument_ = std::move(handler);
  }

  // The size the page is laid out at from the next load on.
  void setLayout(const PageLayout& layout);
  // Where the cookies the page's profile gets go (null: nowhere); thread-safe on its side.
  void setCookieDestination(BrowserCookies* cookies) { cookieDestination_ = cookies; }

  PreprocessState state() const { return state_; }
  QWebEnginePage* page() const;
  const QTimer& loadWaitTimer() const { return loadWaitTimer_; }
  // The page's requests; thread-safe.
  RequestRecorder& requests() { return requests_; }

 private:
  // Loads `address` as a new wait in `state`: the earlier page's timers, record of requests,
  // scroll and pending idle question are let go.
  void startLoading(const std::string& address, PreprocessState state);
  void documentCompleted(bool loaded);
  bool awaiting() const;
  void finishOpening(bool opened);
  void loadWaitElapsed();
  void checkQuiet();
  void askWhetherIdle();
  // `mayWiden` false: the load wait is over, and the widths not yet taken are left out.
  void beginCapture(bool mayWiden = true);
  // Lays the page out at the next width and walks it again; false when all were taken.
  bool takeNextWidth();
  void resizeTo(int width);

  StartCapture startCapture_;
  int loadWaitMs_;
  bool endWhenQuiet_;
  PreprocessState state_ = PreprocessState::Idle;
  LogWriter* log_ = nullptr;
  bool scrolled_ = false;
  PageOpened pageOpened_;
  std::function<void()> firstDocument_;
  PageLayout layout_;  // before the view, which is made at its first size
  // Outlives the profile that calls it: members go after the destructor's body.
  RequestRecorder requests_{RequestRecorder::Policy::RecordWebRequests};
  // The page's own profile: off the record (nothing of the visited page is kept on disk) and
  // shared with no other page, so its connections end with the controller.
  QWebEngineProfile* profile_;  // a child of this object
  HiddenPage* page_;            // a child of this object
  QWebEngineView* view_;        // holds the page at its size; nullptr without widgets
  ScrollThrough scroll_;
  std::size_t widthIndex_ = 0;
  BrowserCookies* cookieDestination_ = nullptr;
  bool loginLent_ = false;  // the login profile's cookies are lent to this page's profile
  QTimer loadWaitTimer_;  // 等待载入完整时钟
  QTimer quietCheck_;
  // Each wait for a page has its own number, so that an answer about an earlier page is
  // never taken for this one; one question is open at a time.
  unsigned waitNumber_ = 0;
  bool idleQuestionOpen_ = false;
  bool destroying_ = false;
};

}  // namespace qz
