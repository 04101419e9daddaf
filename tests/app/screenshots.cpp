// Renders the pictures of docs/: the main window before, during (with its stop button) and
// after a capture of the fixture site (served on 127.0.0.1, the local preview started), both
// tabs of the settings window, and the login window on the login fixture's page.
//   quenzil-screenshots <folder>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>
#include <thread>

#include <httplib.h>

#include "app/browser_login.h"
#include "app/main_window.h"
#include "app/picture_button.h"
#include "app/progress_row.h"
#include "app/replace_tab.h"
#include "app/settings_window.h"
#include "app/ui_text.h"
#include "browser/headless_capture.h"
#include "capture/progress_reporter.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "scripted_asker.h"
#include "settings/settings_store.h"
#include "support/fixture_server.h"
#include "support/gate.h"
#include "support/test_environment.h"

namespace {

// The window as the desktop shows it: the cut-away outside is transparent.
QImage shaped(QWidget& widget) {
  QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = widget.mask();
  if (shape.isEmpty()) return image;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!shape.contains(QPoint(x, y))) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return image;
}

bool save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + "/" + name;
  const bool saved = image.save(path);
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write",
               qPrintable(path));
  return saved;
}

void settle() {
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
}

// Serves events until `condition` holds or 30 s have passed.
template <typename Condition>
bool serveUntil(Condition condition) {
  for (int waited = 0; !condition() && waited < 30000; waited += 10) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return condition();
}

// A capture caught halfway: the gallery page's last picture is held back by the server until
// the window shows the materials half done, then the picture is taken and the capture let go.
// The files before it come slowly enough for the throttled figures to reach the window (from
// a fast server they all finish within one interval and the bar would lag behind the log).
bool saveDuringCapture(qz::test::FixtureServer& server, qz::test::ScriptedAsker& asker,
                       const qz::AppPlaces& places, qz::LoginService& login,
                       const QString& folder) {
  qz::test::Gate held(std::chrono::seconds(30));
  server.serveText("/gallery.html",
                   "<link rel=\"stylesheet\" href=\"css/main.css\"><script src=\"js/app.js\">"
                   "</script><img src=\"img/logo.gif\"><img src=\"img/root.gif\">"
                   "<img src=\"img/held.gif\"><img src=\"img/bg.png\">");
  server.serveHandler("/img/root.gif", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(2 * qz::ProgressReporter::kInterval);
    response.set_content("GIF89a", "image/gif");
  });
  server.serveHandler("/img/held.gif", [&held](const httplib::Request&, httplib::Response& response) {
    held.wait();
    response.set_content("GIF89a", "image/gif");
  });
  qz::MainWindow window(asker, places);
  window.setLoginService(&login);
  window.addressCombo()->setEditText(QString::fromStdString("http://" + server.hostAndPort() + "/gallery.html"));
  window.show();
  window.startCapture();
  const QProgressBar* bar = window.progressRow()->bar();
  const bool halfway = serveUntil([&] {
    return !window.progressRow()->isHidden() && bar->value() >= 4 && bar->maximum() > bar->value();
  });
  settle();
  const bool saved = halfway && save(shaped(window), folder, "main-window-progress.png");
  held.open();
  QEventLoop loop;
  QObject::connect(&window, &qz::MainWindow::captureEnded, &loop, &QEventLoop::quit);
  if (window.captureRunning()) loop.exec();
  window.setEndProcess([] {});
  return saved;
}

// The login window over the main window, on the login fixture's page once it has loaded.
bool saveLoginWindow(qz::MainWindow& window, qz::BrowserLogin& login, const QString& folder) {
  qz::test::FixtureServer loginSite("login");
  window.addressCombo()->setEditText(
      QString::fromStdString("http://" + loginSite.hostAndPort() + "/login.html"));
  window.loginButton()->click();
  qz::LoginWindow* dialog = login.window();
  if (!dialog) return false;
  bool loaded = false;
  QObject::connect(dialog->view(), &QWebEngineView::loadFinished, dialog,
                   [&](bool ok) { loaded = ok; });
  if (!serveUntil([&] { return loaded; })) return false;
  // The page draws itself a moment after it has loaded.
  for (int i = 0; i < 20; ++i) settle();
  const bool saved = save(dialog->grab().toImage(), folder, "login-window.png");
  dialog->close();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quenzil-screenshots FOLDER\n", stderr);
    return 2;
  }
  qz::test::isolateHomeForTests();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qz::prepareHeadlessEnvironment();
  qz::initialiseFetching();
  QApplication application(argc, argv);
  QApplication::setFont(qz::interfaceFont());
  const QString folder = QString::fromLocal8Bit(argv[1]);

  qz::test::FixtureServer server("site");
  const std::string data = qz::test::makeScratchFolder("quenzil");
  const qz::AppPlaces places = qz::placesIn(data + "Pirnexsoft.p", data + "Quenzil/");
  qz::createDirectoryTree(places.appDataFolder);
  qz::writeFileAtomically(places.historyFile,
                          "http://studio.example/portfolio/\r\nhttp://" + server.hostAndPort() +
                              "/about.html\r\n");
  qz::test::ScriptedAsker asker;
  int failures = 0;
  // The program's own login window, as the desktop program has it.
  qz::BrowserLogin login;
  {
    qz::MainWindow window(asker, places);
    window.setLoginService(&login);
    window.addressCombo()->setEditText(
        QString::fromStdString("http://" + server.hostAndPort() + "/index.html"));
    window.show();
    settle();
    failures += !save(shaped(window), folder, "main-window.png");

    QEventLoop loop;
    QObject::connect(&window, &qz::MainWindow::captureEnded, &loop, &QEventLoop::quit);
    window.startCapture();
    if (window.captureRunning()) loop.exec();
    // The preview started, its address under its button; no browser is asked to open it.
    window.setUrlOpener([](const QUrl&) { return true; });
    window.openPreview();
    settle();
    failures += !save(shaped(window), folder, "main-window-after-capture.png");

    window.openSettingsWindow();
    qz::SettingsWindow* settings = window.settingsWindow();
    settle();
    failures += !save(settings->grab().toImage(), folder, "settings-tab.png");

    qz::ReplaceTab* replace = settings->replaceTab();
    settings->tabs()->setCurrentWidget(replace);
    replace->fileEdit()->setText(QStringLiteral("/home/ana/captures/studio_1/css/main.css"));
    replace->patternEdit()->setPlainText(QStringLiteral("(\\d+)px"));
    replace->replacementEdit()->setPlainText(QStringLiteral("$1rem"));
    settle();
    failures += !save(settings->grab().toImage(), folder, "replace-tab.png");
    settings->close();

    failures += !saveLoginWindow(window, login, folder);
    window.setEndProcess([] {});
  }
  failures += !saveDuringCapture(server, asker, places, login, folder);
  qz::test::removeIsolatedHome();
  return failures == 0 ? 0 : 1;
}
