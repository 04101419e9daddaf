#include "browser/hidden_page.h"

#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtGlobal>

namespace qz {
namespace {

QString freshMarker() {
  return QStringLiteral("quenzil-finished-%1-%2 ")
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Resource entries of every kind the frame loads (scripts, styles, images, fonts, fetches,
// workers, ...) and the frame's own navigation entry, those from before the observer too.
QString reporterScript(const QString& marker) {
  return QStringLiteral(
             "(function (marker) {"
             "  const report = list => {"
             "    for (const entry of list.getEntries()) console.debug(marker + entry.name);"
             "  };"
             "  for (const type of ['resource', 'navigation']) {"
             "    try { new PerformanceObserver(report).observe({type: type, buffered: true}); }"
             "    catch (e) {}"
             "  }"
             "})('%1');")
      .arg(marker);
}

}  // namespace

HiddenPage::HiddenPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), marker_(freshMarker()) {
  setAudioMuted(true);
  settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  installResourceReporter();
  // Visibility given before the first load does not hold; each load sets it again.
  connect(this, &QWebEnginePage::loadStarted, this, [this] {
    if (!isVisible()) setVisible(true);
  });
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          [](RenderProcessTerminationStatus status, int exitCode) {
            if (status != NormalTerminationStatus)
              qWarning("quenzil: the hidden page's renderer ended abnormally (status %d, exit "
                       "code %d)",
                       static_cast<int>(status), exitCode);
          });
}

void HiddenPage::installResourceReporter() {
  QWebEngineScript reporter;
  reporter.setName(QStringLiteral("quenzil-resource-reporter"));
  reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
  reporter.setWorldId(QWebEngineScript::ApplicationWorld);
  reporter.setRunsOnSubFrames(true);
  reporter.setSourceCode(reporterScript(marker_));
  scripts().insert(reporter);
}

void HiddenPage::scrollToEnd() {
  runJavaScript(QStringLiteral("(function () {"
                               "  const root = document.scrollingElement || document.documentElement;"
                               "  if (root) window.scrollTo(0, root.scrollHeight);"
                               "})()"),
                QWebEngineScript::ApplicationWorld);
}

void HiddenPage::requestManifests() {
  runJavaScript(QStringLiteral(
                    "(function () {"
                    "  for (const link of document.querySelectorAll('link[rel~=\"manifest\" i]'))"
                    "    if (link.href)"
                    "      fetch(link.href, {mode: 'no-cors', credentials: 'omit'}).catch(() => {});"
                    "})()"),
                QWebEngineScript::ApplicationWorld);
}

void HiddenPage::requestDeclaredIcons() {
  runJavaScript(QStringLiteral(
                    "(function (most) {"
                    "  const links = document.querySelectorAll('link[rel~=\"icon\" i]');"
                    "  for (const link of Array.from(links).slice(0, most))"
                    "    if (link.href) new Image().src = link.href;"
                    "})(%1)")
                    .arg(kMaxDeclaredIcons),
                QWebEngineScript::ApplicationWorld);
}

void HiddenPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                          int, const QString&) {
  if (!onResourceFinished_ || !message.startsWith(marker_)) return;
  onResourceFinished_(QUrl(message.mid(marker_.size())));
}

void HiddenPage::javaScriptAlert(const QUrl&, const QString&) {}

bool HiddenPage::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool HiddenPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  return false;
}

QStringList HiddenPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
  return {};
}

}  // namespace qz
