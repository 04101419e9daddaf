#pragma once
// The program's start window: a frameless window shaped by its background picture, the address
// row with its history, the log box, and the buttons for settings and the capture folder.
// Pressing download starts a capture on a thread of its own; once it has ended, the next
// address may be captured, into a new folder, as often as the user likes. A running capture
// can be stopped.
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/capture_thread.h"
#include "app/gui_thread_sink.h"
#include "app/preprocess_hand_off.h"
#include "capture/capture_job.h"
#include "platform/version.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QUrl;

namespace qz {

class AddressHistoryBox;
class Asker;
class BrowserCookies;
class LoginService;
class LogBox;
class PictureButton;
class PreviewServer;
class ProgressRow;
class SettingsStore;
class SettingsWindow;

inline constexpr const char* kCaptionStem = "Sorvane v";
inline constexpr const char* kHintText = QT_TRANSLATE_NOOP(
    "qz::MainWindow", "提示:本软件可以下载您指定的单个页面以及网页内包含的素材,做为您设计网页时的参考\r\n");

// A stop request cuts a running transfer off at once and the capture ends between two
// entries; the time allowed covers a slow disk removing the unfinished files.
inline constexpr std::chrono::milliseconds kStopPatience{5000};

// Where the program keeps its own files.
struct AppPlaces {
  std::string settingsFile;
  std::string appDataFolder;  // ends in "/"
  std::string historyFile;
};

// The settings file and DataRoot + "Quenzil/" (created), as start-up resolves them.
AppPlaces resolveAppPlaces();
AppPlaces placesIn(const std::string& settingsFile, const std::string& appDataFolder);

class MainWindow : public QWidget, private CaptureView, public CaptureLauncher {
  Q_OBJECT

 public:
  MainWindow(Asker& asker, const AppPlaces& places, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Preprocessing mode takes over the start of the capture when the option is on.
  void setPreprocessHandOff(PreprocessHandOff* handOff) { preprocessHandOff_ = handOff; }
  // Opens the login window and gives captures its cookies; without one the "登录…" button is
  // disabled. It must outlive the window.
  void setLoginService(LoginService* service);
  // Checks the stored page when the offline check is on; it must outlive the capture thread.
  // Its engine is started in the background as soon as the window serves events, and stays
  // up, so that no capture from the window waits for it to start.
  void setOfflineChecker(OfflineChecker* checker);
  // Closing during a capture asks it to stop and waits this long for it to end, so that it
  // removes its unfinished files itself.
  void setStopPatience(std::chrono::milliseconds patience) { stopPatience_ = patience; }
  // What closing does with a capture that has not ended within the patience: by default the
  // process ends at once, without waiting any longer.
  void setEndProcess(std::function<void()> endProcess) { endProcess_ = std::move(endProcess); }
  // Opens a folder in the desktop's file manager; false when nothing could open it. The
  // default (xdg-open) also says in the log box when the opener failed after it started.
  void setFolderOpener(std::function<bool(const QString&)> opener) {
    folderOpener_ = std::move(opener);
  }
  // Opens an address in the user's browser; false when nothing could open it. A failure of
  // either opener is said in the log box, with the path or address to open by hand.
  void setUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener_ = std::move(opener); }

  // The download button's work (and that of Enter in the address box): checks the address,
  // remembers it, starts the capture.
  void startCapture();
  // The "登录…" button's work: the login window at the typed address.
  void openLogin();
  void openSettingsWindow();
  // The preview button's work: serves the stored copy on 127.0.0.1 (started on the first press,
  // kept until the window closes) and opens the stored page's address in the browser.
  void openPreview();
  // The report button's work: opens the capture report in the user's browser (through the
  // address opener, as a local file).
  void openReport();
  // The stop button's work: asks the running capture to stop; it ends as soon as it can,
  // with a last line saying it was stopped.
  void stopCapture();
  // Re-reads every option from the settings file; shows the address combo box and hides the
  // plain address box, as every reload does.
  void reloadSettings();

  LogWriter& guiLog() override { return guiLog_; }
  CaptureSink& captureSink() override { return sink_; }
  void launchCapture(MaterialCollector* documentCollector, CaptureSink* sink = nullptr) override;
  BrowserCookies* captureCookies() override { return captureCookies_.get(); }

  SettingsStore& settings() { return *settings_; }
  Asker& asker() { return asker_; }
  bool captureStarted() const { return captureThread_.started(); }
  bool captureRunning() const { return captureThread_.running(); }
  // The address as typed for the capture; read it once the capture has ended.
  const std::string& pageAddress() const { return job_.pageAddress; }
  const std::string& lastCaptureFolder() const { return lastCaptureFolder_; }
  // The local preview once the preview button started it, else null.
  const PreviewServer* previewServer() const { return preview_.get(); }

  // The controls, named after their roles; the comments give the names of the window's form.
  QLabel* titleLabel() const { return titleLabel_; }
  PictureButton* minimiseButton() const { return minimiseButton_; }
  PictureButton* closeButton() const { return closeButton_; }
  QWidget* addressPanel() const { return addressPanel_; }
  QLabel* addressLabel() const { return addressLabel_; }
  QComboBox* addressCombo() const { return addressCombo_; }
  QLineEdit* plainAddressBox() const { return plainAddressBox_; }
  PictureButton* downloadButton() const { return downloadButton_; }
  // Beside the download button, shown while a capture runs.
  PictureButton* stopButton() const { return stopButton_; }
  QWidget* logPanel() const { return logPanel_; }
  LogBox* logBox() const { return logBox_; }
  // Under the log box, on its card; hidden until a capture sends its first figures.
  ProgressRow* progressRow() const { return progressRow_; }
  PictureButton* settingsButton() const { return settingsButton_; }
  PictureButton* openFolderButton() const { return openFolderButton_; }
  PictureButton* loginButton() const { return loginButton_; }
  PictureButton* previewButton() const { return previewButton_; }
  PictureButton* reportButton() const { return reportButton_; }
  // Under the preview button once the preview runs: its address, as a link that can be
  // selected and copied.
  QLabel* previewLink() const { return previewLink_; }
  QLabel* hintLabel() const { return hintLabel_; }
  SettingsWindow* settingsWindow() const;

 signals:
  // The capture thread has ended (emitted on the GUI thread).
  void captureEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTitleRow();
  void buildAddressRow();
  void buildLogArea();
  void buildBottomRow();
  void runStartUpSequence(const AppPlaces& places);
  QString typedAddress() const;
  void storeAddressTexts();
  void stopCaptureBeforeLeaving();
  void openLastCaptureFolder();
  void prepareForNextCapture();
  void captureHasEnded();
  void openInBrowserOrSay(const QUrl& address, const QString& shown);
  // The log box says the desktop could not open something, and why when it was told.
  void sayOpenerFailed(const QString& line, const QString& why);
  bool leaveRunningCapture();

  void appendLogLine(const std::string& stamp, const std::string& message,
                     LogColour colour) override;
  void showCaptureMessage(const std::string& text, const std::string& caption) override;
  void setDownloadEnabled(bool enabled) override;
  void showOpenFolderButton(const std::string& folder) override;
  void showReportButton(const std::string& reportPath) override;
  void showStoredPage(const std::string& pagePath) override;
  void showCaptureProgress(const CaptureProgress& progress) override;

  Asker& asker_;
  std::unique_ptr<SettingsStore> settings_;
  QPixmap background_;
  CaptureJob job_;
  GuiThreadSink sink_;
  ProgressLog guiLog_{&sink_};
  CaptureThread captureThread_;
  std::string lastCaptureFolder_;
  PreprocessHandOff* preprocessHandOff_ = nullptr;
  OfflineChecker* offlineChecker_ = nullptr;
  std::chrono::milliseconds stopPatience_ = kStopPatience;
  std::function<void()> endProcess_;
  std::function<bool(const QString&)> folderOpener_;
  std::function<bool(const QUrl&)> urlOpener_;
  std::unique_ptr<PreviewServer> preview_;

  QLabel* titleLabel_ = nullptr;              // 透明标签3
  PictureButton* minimiseButton_ = nullptr;   // 超级按钮4
  PictureButton* closeButton_ = nullptr;      // 超级按钮5
  QWidget* addressPanel_ = nullptr;           // 图片框1
  QLabel* addressLabel_ = nullptr;            // 透明标签1
  QComboBox* addressCombo_ = nullptr;         // 组合框1
  QLineEdit* plainAddressBox_ = nullptr;      // 编辑框1
  PictureButton* downloadButton_ = nullptr;   // 超级按钮3
  PictureButton* stopButton_ = nullptr;
  QWidget* logPanel_ = nullptr;               // 图片框2
  LogBox* logBox_ = nullptr;                  // 超级编辑框1
  ProgressRow* progressRow_ = nullptr;
  PictureButton* settingsButton_ = nullptr;   // 超级按钮1
  PictureButton* openFolderButton_ = nullptr; // 超级按钮6
  PictureButton* loginButton_ = nullptr;
  LoginService* loginService_ = nullptr;
  std::unique_ptr<BrowserCookies> captureCookies_;  // those of the latest capture
  PictureButton* previewButton_ = nullptr;
  PictureButton* reportButton_ = nullptr;
  std::string reportPath_;
  QLabel* previewLink_ = nullptr;
  std::string storedPage_;  // the page the capture has stored as it stays; what is previewed
  int capturesStarted_ = 0;
  QLabel* hintLabel_ = nullptr;               // 透明标签10
  AddressHistoryBox* history_ = nullptr;
  QPointer<SettingsWindow> settingsWindow_;
};

}  // namespace qz
