/*
 * Sets up a web page that is loaded but never shown. At construction it draws two random names: a
 * console marker and a window property name. It builds two injected scripts from them. One script
 * reports finished resource entries through console.debug; the other wraps the page's scheduling
 * functions and exposes an idle probe under that property name. javaScriptConsoleMessage turns
 * marked console lines into URLs for the resource handler, askWhetherIdle calls the probe, and the
 * remaining helpers run short one-off scripts in the application's isolated world.
 */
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
  // Two 64-bit values from the system generator, each written as 16 zero-padded hex digits, give
  // 32 hex digits that a page cannot predict. The trailing space is part of the marker, so
  // javaScriptConsoleMessage strips it together with the rest and keeps only the entry name.
  return QStringLiteral("quenzil-finished-%1-%2 ")
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Resource entries of every kind the frame loads (scripts, styles, images, fonts, fetches,
// workers, ...) and the frame's own navigation entry, those from before the observer too.
QString reporterScript(const QString& marker) {
  // buffered: true hands the observer the entries recorded before observe() ran, so resources
  // loaded earlier are reported too. observe() can throw for an entry type the engine does not
  // support, and the catch keeps the other type working. The marker holds only letters, digits,
  // hyphens and a space, so it sits between the single quotes unchanged.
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

// In the page's own world, before its scripts: wraps the scheduling functions so that what is
// pending is known. A timer or callback counts from its scheduling until it ran or was
// cancelled (a repeating one until cancelled; timeouts and intervals share their numbers, as
// either clear function ends either). Anything whose later requests cannot be followed from
// here makes the page busy for good, and the quiet rule's full period decides for it.
QString idleWatcherScript(const QString& probe, int shortTimerMs) {
  // Each counted scheduling gets a key 'space:id', such as 'timer:7'. The wrapper deletes it when
  // a one-shot callback runs, and the clear wrapper deletes it by the same id. A delay counts
  // unless it exceeds shortMs: with 500, a delay of 500 or none counts (NaN compares false), but
  // 501 does not. A non-function callback, a worker construction or a service worker registration
  // sets busyForGood, and nothing clears it. The probe is defined without writable or
  // configurable, so assignment cannot replace it.
  return QStringLiteral(
             "(function (probe, shortMs) {"
             "  const w = window; let busyForGood = false; const pending = new Set();"
             "  const wrap = (setName, clearName, counts, repeats, space) => {"
             "    const set = w[setName], clear = w[clearName];"
             "    if (typeof set !== 'function') return;"
             "    w[setName] = function (callback, ...rest) {"
             "      if (!counts(callback, rest[0])) return set.call(w, callback, ...rest);"
             "      const key = {};"
             "      const id = set.call(w, function (...args) {"
             "        if (!repeats) pending.delete(key.id); return callback.apply(this, args);"
             "      }, ...rest);"
             "      key.id = space + ':' + id; pending.add(key.id); return id;"
             "    };"
             "    if (typeof clear === 'function')"
             "      w[clearName] = function (id) {"
             "        pending.delete(space + ':' + id); return clear.call(w, id);"
             "      };"
             "  };"
             "  const short = (callback, delay) => {"
             "    if (typeof callback !== 'function') { busyForGood = true; return false; }"
             "    return !(Number(delay) > shortMs);"
             "  };"
             "  const anyCallback = c => typeof c === 'function';"
             "  wrap('setTimeout', 'clearTimeout', short, false, 'timer');"
             "  wrap('setInterval', 'clearInterval', short, true, 'timer');"
             "  wrap('requestAnimationFrame', 'cancelAnimationFrame', anyCallback, false, 'frame');"
             "  wrap('requestIdleCallback', 'cancelIdleCallback', anyCallback, false, 'idle');"
             "  for (const name of ['Worker', 'SharedWorker']) {"
             "    const Original = w[name];"
             "    if (typeof Original !== 'function') continue;"
             "    w[name] = new Proxy(Original, {construct(target, args, newTarget) {"
             "      busyForGood = true; return Reflect.construct(target, args, newTarget); }});"
             "  }"
             "  try {"
             "    const container = navigator.serviceWorker;"
             "    const register = container && container.register;"
             "    if (register) container.register = function (...args) {"
             "      busyForGood = true; return register.apply(this, args); };"
             "  } catch (e) { busyForGood = true; }"
             "  Object.defineProperty(w, probe, {value: () => {"
             "    if (busyForGood || pending.size > 0) return false;"
             "    if (document.readyState !== 'complete') return false;"
             "    if (document.fonts && document.fonts.status === 'loading') return false;"
             "    return !document.querySelector('iframe, frame');"
             "  }});"
             "})('%1', %2);")
      .arg(probe)
      .arg(shortTimerMs);
}

}  // namespace

HiddenPage::HiddenPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent),
      marker_(freshMarker()),
      idleProbe_(QStringLiteral("__quenzilIdle%1")
                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))) {
  setAudioMuted(true);
  settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  // Both installs read marker_ and idleProbe_, so they run here, after the initializer list has
  // set those members.
  installResourceReporter();
  installIdleWatcher();
  // Visibility given before the first load does not hold; each load sets it again.
  connect(this, &QWebEnginePage::loadStarted, this, [this] {
    // The check skips a redundant call when an earlier load already made the page visible.
    if (!isVisible()) setVisible(true);
  });
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          [](RenderProcessTerminationStatus status, int exitCode) {
            // A normal exit stays silent; any other termination prints its status number and exit
            // code.
            if (status != NormalTerminationStatus)
              qWarning("quenzil: the hidden page's renderer ended abnormally (status %d, exit "
                       "code %d)",
                       static_cast<int>(status), exitCode);
          });
}

void HiddenPage::installResourceReporter() {
  QWebEngineScript reporter;
  reporter.setName(QStringLiteral("quenzil-resource-reporter"));
  // Injecting at document creation puts the observer in place before any page script runs. The
  // application world keeps page scripts away from the observer and the marker, and running on
  // sub-frames gives each frame its own reporter.
  reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
  reporter.setWorldId(QWebEngineScript::ApplicationWorld);
  reporter.setRunsOnSubFrames(true);
  reporter.setSourceCode(reporterScript(marker_));
  scripts().insert(reporter);
}

void HiddenPage::installIdleWatcher() {
  QWebEngineScript watcher;
  watcher.setName(QStringLiteral("quenzil-idle-watcher"));
  watcher.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world is needed because the wrappers must replace the very window functions the
  // page's scripts call. Sub-frames are not watched, since the probe answers false whenever the
  // document holds any iframe or frame element.
  watcher.setWorldId(QWebEngineScript::MainWorld);
  watcher.setRunsOnSubFrames(false);
  watcher.setSourceCode(idleWatcherScript(idleProbe_, kShortTimerMs));
  scripts().insert(watcher);
}

void HiddenPage::askWhetherIdle(std::function<void(bool idle)> answer) {
  // The probe is looked up by its per-page name. A missing or non-function property, or a probe
  // that throws, yields false, and only a strict true counts as idle.
  runJavaScript(QStringLiteral("(function () {"
                               "  const probe = window['%1'];"
                               "  try { return typeof probe === 'function' && probe() === true; }"
                               "  catch (e) { return false; }"
                               "})()")
                    .arg(idleProbe_),
                QWebEngineScript::MainWorld,
                [answer = std::move(answer)](const QVariant& result) {
                  // A failed evaluation yields a QVariant that is not a Bool, so it counts as not
                  // idle.
                  answer(result.typeId() == QMetaType::Bool && result.toBool());
                });
}

void HiddenPage::scrollToEnd() {
  // Without a document element root is null and nothing scrolls; otherwise scrolling to
  // scrollHeight puts the viewport at the document's end.
  runJavaScript(QStringLiteral("(function () {"
                               "  const root = document.scrollingElement || document.documentElement;"
                               "  if (root) window.scrollTo(0, root.scrollHeight);"
                               "})()"),
                QWebEngineScript::ApplicationWorld);
}

void HiddenPage::requestManifests() {
  // The ~= selector with the i flag matches manifest as one whitespace-separated rel token in any
  // letter case. Omitted credentials send no cookies, and the empty catch keeps a failed fetch
  // from becoming an unhandled rejection.
  runJavaScript(QStringLiteral(
                    "(function () {"
                    "  for (const link of document.querySelectorAll('link[rel~=\"manifest\" i]'))"
                    "    if (link.href)"
                    "      fetch(link.href, {mode: 'no-cors', credentials: 'omit'}).catch(() => {});"
                    "})()"),
                QWebEngineScript::ApplicationWorld);
}

void HiddenPage::requestDeclaredIcons() {
  // slice(0, most), with kMaxDeclaredIcons of 1, takes only the first icon link in document order.
  // Setting an Image's src starts the load without inserting the image anywhere.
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
  // All other console output ends here, since the base handler is never called. A marked line is
  // forwarded only while a handler is set.
  if (!onResourceFinished_ || !message.startsWith(marker_)) return;
  onResourceFinished_(QUrl(message.mid(marker_.size())));
}

void HiddenPage::javaScriptAlert(const QUrl&, const QString&) {}

// Returning false answers every confirm() with no.
bool HiddenPage::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool HiddenPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  // False cancels the prompt and leaves result untouched.
  return false;
}

QStringList HiddenPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
  // An empty list means no file was chosen.
  return {};
}

}  // namespace qz
