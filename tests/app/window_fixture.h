#pragma once
// A main window of its own for each test: its own settings file, history file and save root,
// scripted dialogs, and a process end, folder opener and browser opener that only record what
// they were asked (the openers report whatever the test says the desktop would).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/picture_button.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/test_environment.h"
#include "scripted_asker.h"

namespace qz::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { useFreshFiles(); }

  // A settings file, history file and save root never used before; the window of the test, if
  // one was open, is closed first.
  void useFreshFiles() {
    window_.reset();
    const std::string folder = makeScratchFolder("app");
    places_ = placesIn(folder + "Pirnexsoft.p", folder + "Quenzil/");
    createDirectoryTree(places_.appDataFolder);
    saveRoot_ = makeScratchFolder("saves");
  }

  void TearDown() override { window_.reset(); }

  // Options a test wants in the file before the window reads it.
  void store(const char* key, const std::string& value) {
    writeSetting(places_.settingsFile, key, value);
  }
  void storeSaveRoot(const std::string& root) {
    store(keys::kCustomSaveRoot, kTrueText);
    store(keys::kSaveRootPath, root);
  }
  std::string stored(const char* key) const {
    return readSetting(places_.settingsFile, key, "<missing>");
  }

  MainWindow& openWindow() {
    window_ = std::make_unique<MainWindow>(asker_, places_);
    window_->setEndProcess([this] {
      processEnded_ = true;
      // What was stored by the moment the process would have ended.
      storedAtEnd_ = {stored(keys::kLastPlainAddress), stored(keys::kLastComboAddress)};
    });
    if (desktopOpeners_) return *window_;  // the real ones, xdg-open from the PATH
    window_->setFolderOpener([this](const QString& folder) {
      openedFolders_.push_back(folder);
      return desktopOpensFolders_;
    });
    window_->setUrlOpener([this](const QUrl& address) {
      openedUrls_.push_back(address);
      return desktopOpensFolders_;
    });
    return *window_;
  }

  void typeAddress(const QString& address) {
    window_->addressCombo()->setEditText(address);
  }

  // Serves the window's events until its capture has ended (the capture waits for the GUI
  // thread to show every line). The generous limit only turns a hang into a failure.
  // The window has taken the end when its download button is usable again.
  void waitForCaptureEnd() {
    if (!window_->captureStarted()) return;
    ASSERT_TRUE(serveEventsUntil([&] {
      return !window_->captureRunning() && window_->downloadButton()->isEnabled();
    })) << "the capture did not end";
  }

  // Serves the window's events until `condition` holds; false when it never did. The limit
  // only turns a hang into a failure.
  template <typename Condition>
  static bool serveEventsUntil(Condition condition) {
    return QTest::qWaitFor(condition, 180000);
  }

  AppPlaces places_;
  std::string saveRoot_;
  ScriptedAsker asker_;
  std::unique_ptr<MainWindow> window_;
  bool processEnded_ = false;
  std::vector<std::string> storedAtEnd_;
  std::vector<QString> openedFolders_;
  std::vector<QUrl> openedUrls_;  // what the browser was asked to open
  bool desktopOpensFolders_ = true;
  bool desktopOpeners_ = false;  // keep the window's own openers
};

}  // namespace qz::test
