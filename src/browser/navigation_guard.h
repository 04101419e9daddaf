#pragma once
// Keeps a pass of the check or the report on the page it opened. A page may send the browser
// elsewhere (a script setting location.href, a refresh, a form sent by script, its frame
// moving the top); the picture, the snapshot and the count of loads would then be of another
// page, even of another site. Such a navigation is refused, and the pass is told, so it ends
// with a line that says where the page wanted to go.
#include <QUrl>
#include <QWebEngineNavigationRequest>
#include <functional>

class QWebEnginePage;

namespace qz {

class NavigationGuard {
 public:
  // Whether a navigation may go on: the first main-frame navigation (the pass's own load) and
  // its server's redirects, a move to a fragment of the same document, and every frame's own;
  // no other main-frame navigation, which would replace the page.
  bool allows(const QUrl& url, QWebEngineNavigationRequest::NavigationType type,
              bool mainFrame);
  // The page's document is now the one at `url` (the engine's address change).
  void committed(const QUrl& url);

 private:
  QUrl current_;  // the address of the page the pass opened, after its redirects
  bool opened_ = false;
  bool committed_ = false;
};

// Refuses every navigation of `page` the guard does not allow, and calls `refused` with its
// address (on the page's thread).
void keepPageWhereOpened(QWebEnginePage& page, std::function<void(const QUrl&)> refused);

}  // namespace qz
