#include "browser/navigation_guard.h"

#include <QWebEnginePage>
#include <memory>

namespace qz {

bool NavigationGuard::allows(const QUrl& url, QWebEngineNavigationRequest::NavigationType type,
                             bool mainFrame) {
  if (!mainFrame) return true;
  // The engine calls a script's move made while the page loads a redirect too; only one that
  // comes before the page's first document is the server's answer to the opening load.
  if (!opened_ || (!committed_ && type == QWebEngineNavigationRequest::RedirectNavigation)) {
    opened_ = true;
    current_ = url;
    return true;
  }
  return url.hasFragment() &&
         url.adjusted(QUrl::RemoveFragment) == current_.adjusted(QUrl::RemoveFragment);
}

void NavigationGuard::committed(const QUrl& url) {
  if (!opened_ || url.isEmpty()) return;
  committed_ = true;
  current_ = url;
}

void keepPageWhereOpened(QWebEnginePage& page, std::function<void(const QUrl&)> refused) {
  auto guard = std::make_shared<NavigationGuard>();
  QObject::connect(&page, &QWebEnginePage::urlChanged, &page,
                   [guard](const QUrl& url) { guard->committed(url); });
  QObject::connect(&page, &QWebEnginePage::navigationRequested, &page,
                   [guard, refused = std::move(refused)](QWebEngineNavigationRequest& request) {
                     if (guard->allows(request.url(), request.navigationType(),
                                       request.isMainFrame()))
                       return;
                     request.reject();
                     refused(request.url());
                   });
}

}  // namespace qz
