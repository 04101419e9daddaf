// quenzil: the desktop program. One window, one capture after another.
#include <QApplication>
#include <cstdlib>
#include <unistd.h>

#include "app/asker.h"
#include "app/browser_hand_off.h"
#include "app/browser_login.h"
#include "app/main_window.h"
#include "app/ui_text.h"
#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  // Before Qt starts: the browser engine refuses to run as root with its sandbox on.
  qz::prepareBrowserEnvironment();
  qz::initialiseFetching();

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quenzil"));
  QApplication::setApplicationVersion(qz::toQt(qz::kVersionText));
  QApplication::setDesktopFileName(QStringLiteral(QUENZIL_APP_ID));
  QApplication::setFont(qz::interfaceFont());
  qz::installQtTranslation(application);
  qz::installProgramTranslation(application);

  qz::DialogAsker asker;
  // Both outlive the window and its capture thread.
  qz::BrowserHandOff browserHandOff;
  qz::PageOfflineChecker offlineChecker;
  qz::BrowserLogin login;
  qz::MainWindow window(asker, qz::resolveAppPlaces());
  const auto layout = [&window] { return qz::pageLayoutOf(*window.settings().current()); };
  browserHandOff.setLayoutSource(layout);
  offlineChecker.setLayoutSource(layout);
  window.setPreprocessHandOff(&browserHandOff);
  window.setOfflineChecker(&offlineChecker);
  window.setLoginService(&login);
  window.show();
  return application.exec();
}
