#include "app/main_window.h"

#include <QAbstractItemView>
#include <QBitmap>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdlib>

#include "address/address_tools.h"
#include "app/address_history.h"
#include "app/address_history_box.h"
#include "app/artwork.h"
#include "app/asker.h"
#include "app/desktop_opener.h"
#include "app/log_box.h"
#include "app/picture_button.h"
#include "app/progress_row.h"
#include "app/settings_window.h"
#include "app/settings_tab.h"
#include "app/login_service.h"
#include "app/ui_text.h"
#include "capture/browser_cookies.h"
#include "capture/offline_check.h"
#include "platform/files.h"
#include "platform/places.h"
#include "preview/preview_server.h"
#include "settings/settings_store.h"

namespace qz {
namespace {

// The log box fills its card until a capture shows its progress; then it gives the row below
// it the height the row needs.
constexpr QRect kLogBoxPlace{31, 111, 694, 271};
constexpr int kProgressGap = 6;
constexpr QRect kLogBoxAbovePlace{31, 111, 694, 271 - ProgressRow::kHeight - kProgressGap};
constexpr QRect kProgressRowPlace{31, 111 + 271 - ProgressRow::kHeight, 694, ProgressRow::kHeight};

// The address box leaves room for the login button beside the download button; while a capture
// runs the stop button takes the login button's place (no login is opened during a capture).
constexpr QRect kAddressComboPlace{92, 16, 446, 20};
constexpr QRect kLoginButtonPlace{548, 14, 72, 24};
constexpr QRect kStopButtonPlace = kLoginButtonPlace;
// Under the preview button, to the window's right edge: room for any loopback address.
constexpr QRect kPreviewLinkPlace{369, 437, 376, 17};

QString captionText() { return toQt(std::string(kCaptionStem) + kVersionText); }

// The hint text ends in a line break meant for a multi-line edit control; a label shows it
// without the empty line it would add.
QString hintShown() { return MainWindow::tr(kHintText).trimmed(); }

QLabel* makeLabel(const QString& text, const QRect& place, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
  label->setFont(interfaceFont());
  return label;
}

}  // namespace

AppPlaces placesIn(const std::string& settingsFile, const std::string& appDataFolder) {
  return {settingsFile, appDataFolder, appDataFolder + kHistoryFileName};
}

AppPlaces resolveAppPlaces() {
  const std::string settingsFile = resolveSettingsFile();
  return placesIn(settingsFile, resolveDataRoot() + kProgramName + "/");
}

MainWindow::MainWindow(Asker& asker, const AppPlaces& places, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint),
      asker_(asker),
      settings_(std::make_unique<SettingsStore>(places.settingsFile)),
      background_(art::mainWindowBackground()),
      sink_(*this, *this),
      endProcess_([] { std::_Exit(0); }),
      folderOpener_([this](const QString& folder) {
        const auto failed = [this, folder](const QString& why) {
          sayOpenerFailed(tr("无法打开文件夹, 请手动打开: ") + folder, why);
        };
        return openWithDesktop(QUrl::fromLocalFile(folder), this, failed);
      }),
      urlOpener_([this](const QUrl& address) {
        const QString shown = address.isLocalFile() ? address.toLocalFile() : address.toString();
        return openWithDesktop(address, this, [this, shown](const QString& why) {
          sayOpenerFailed(tr("无法打开浏览器, 请手动打开: ") + shown, why);
        });
      }) {
  setFixedSize(art::kWindowWidth, art::kWindowHeight);
  move(50, 50);
  setFont(interfaceFont());
  setWindowIcon(QIcon(QPixmap::fromImage(art::programIcon(64))));
  buildTitleRow();
  buildAddressRow();
  buildLogArea();
  buildBottomRow();
  runStartUpSequence(places);
}

MainWindow::~MainWindow() {
  // The capture may be waiting for this window to show a line: serve it until it has ended.
  captureThread_.stopAndWaitServingEvents();
}

void MainWindow::buildTitleRow() {
  titleLabel_ = makeLabel(QString(), QRect(32, 7, 424, 16), this);
  titleLabel_->setFont(interfaceFont(9, true));
  titleLabel_->setStyleSheet(QStringLiteral("color: #f2f4f8;"));
  // Pressing on the title does nothing of its own; the press reaches the window, which moves.
  titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

  minimiseButton_ = new PictureButton(art::ButtonLook::TitleMinimise, tr("最小化"), this);
  minimiseButton_->setGeometry(662, 1, 26, 17);
  minimiseButton_->setToolTip(tr("最小化"));
  connect(minimiseButton_, &QAbstractButton::clicked, this, &QWidget::showMinimized);

  closeButton_ = new PictureButton(art::ButtonLook::TitleClose, QString(), this);
  closeButton_->setGeometry(712, 1, 43, 17);
  closeButton_->setToolTip(tr("关闭"));
  connect(closeButton_, &QAbstractButton::clicked, this, &QWidget::close);
}

void MainWindow::buildAddressRow() {
  addressPanel_ = new QWidget(this);  // its card is part of the background picture
  addressPanel_->setGeometry(art::kAddressPanel);

  addressLabel_ = makeLabel(tr("输入网页地址"), QRect(10, 10, 79, 32), addressPanel_);
  addressLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

  addressCombo_ = new QComboBox(addressPanel_);
  addressCombo_->setEditable(true);
  addressCombo_->setInsertPolicy(QComboBox::NoInsert);
  addressCombo_->setGeometry(kAddressComboPlace);
  // Suggestions from the history appear below the box; the typed text itself never changes.
  addressCombo_->completer()->setCompletionMode(QCompleter::PopupCompletion);
  addressCombo_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  // Enter while the suggestions are shown reaches their list, not the box (see eventFilter).
  addressCombo_->completer()->popup()->installEventFilter(this);

  plainAddressBox_ = new QLineEdit(addressPanel_);
  plainAddressBox_->setGeometry(92, 15, 446, 22);
  plainAddressBox_->hide();

  downloadButton_ = new PictureButton(art::ButtonLook::Accent, tr("下载"), addressPanel_);
  downloadButton_->setGeometry(630, 14, 59, 24);
  // Beside the address: a site that wants a login or a consent first gets it in a visible
  // browser, and the captures then send what it set.
  loginButton_ = new PictureButton(art::ButtonLook::Plain, tr("登录…"), addressPanel_);
  loginButton_->setGeometry(kLoginButtonPlace);
  loginButton_->setEnabled(false);
  connect(loginButton_, &QAbstractButton::clicked, this, &MainWindow::openLogin);
  connect(downloadButton_, &QAbstractButton::clicked, this, &MainWindow::startCapture);
  stopButton_ = new PictureButton(art::ButtonLook::Plain, tr("停止"), addressPanel_);
  stopButton_->setGeometry(kStopButtonPlace);
  stopButton_->hide();
  connect(stopButton_, &QAbstractButton::clicked, this, &MainWindow::stopCapture);
  connect(this, &MainWindow::captureEnded, this, &MainWindow::captureHasEnded);
  // Enter in either address box does what the button does (see eventFilter).
  addressCombo_->installEventFilter(this);
  plainAddressBox_->installEventFilter(this);
}

void MainWindow::buildLogArea() {
  logPanel_ = new QWidget(this);  // its card is part of the background picture
  logPanel_->setGeometry(art::kLogPanel);
  logBox_ = new LogBox(this);
  logBox_->setGeometry(kLogBoxPlace);
  logBox_->setFrameShape(QFrame::NoFrame);
  logBox_->raise();
  progressRow_ = new ProgressRow(this);
  progressRow_->setGeometry(kProgressRowPlace);
  progressRow_->raise();
}

void MainWindow::buildBottomRow() {
  settingsButton_ = new PictureButton(art::ButtonLook::Plain, tr("设置"), this);
  settingsButton_->setGeometry(141, 410, 96, 24);
  connect(settingsButton_, &QAbstractButton::clicked, this, &MainWindow::openSettingsWindow);

  openFolderButton_ = new PictureButton(art::ButtonLook::Plain, tr("打开文件夹"), this);
  openFolderButton_->setGeometry(255, 410, 96, 24);
  openFolderButton_->hide();
  connect(openFolderButton_, &QAbstractButton::clicked, this, &MainWindow::openLastCaptureFolder);

  // Beside the folder button, shown with it; usable once the capture has stored its page as it
  // stays (the local view rewrites it after every page), while the check and report go on.
  previewButton_ = new PictureButton(art::ButtonLook::Plain, tr("本地预览"), this);
  previewButton_->setGeometry(369, 410, 96, 24);
  previewButton_->hide();
  previewButton_->setEnabled(false);
  connect(previewButton_, &QAbstractButton::clicked, this, &MainWindow::openPreview);

  // The preview's address where the user can select and copy it, or open it again.
  previewLink_ = makeLabel(QString(), kPreviewLinkPlace, this);
  previewLink_->setTextFormat(Qt::RichText);
  previewLink_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  previewLink_->setOpenExternalLinks(false);
  previewLink_->hide();
  connect(previewLink_, &QLabel::linkActivated, this, [this](const QString& link) {
    openInBrowserOrSay(QUrl(link, QUrl::StrictMode), link);
  });

  // Shown once the capture has written its report, just before its summary.
  reportButton_ = new PictureButton(art::ButtonLook::Plain, tr("查看报告"), this);
  reportButton_->setGeometry(483, 410, 96, 24);
  reportButton_->hide();
  connect(reportButton_, &QAbstractButton::clicked, this, &MainWindow::openReport);

  hintLabel_ = makeLabel(hintShown(), QRect(256, 416, 469, 45), this);
  hintLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  hintLabel_->setWordWrap(true);
  hintLabel_->setStyleSheet(QStringLiteral("color: #5b6578;"));
}

void MainWindow::runStartUpSequence(const AppPlaces& places) {
  setMask(background_.createMaskFromColor(QColor(art::kCutAwayColour), Qt::MaskInColor));
  setWindowTitle(captionText());
  titleLabel_->setText(captionText());
  createDirectoryTree(places.appDataFolder);

  const std::string lastPlain =
      settings_->read(keys::kLastPlainAddress, fromQt(plainAddressBox_->text()));
  plainAddressBox_->setText(toQt(reduceToSiteRoot(lastPlain)));

  history_ = new AddressHistoryBox(*addressCombo_, *settings_, places.historyFile, asker_);
  history_->load();
  reloadSettings();
  addressCombo_->setFocus();
  plainAddressBox_->selectAll();
}

void MainWindow::reloadSettings() {
  settings_->load();
  addressCombo_->show();
  plainAddressBox_->hide();
}

QString MainWindow::typedAddress() const {
  return plainAddressBox_->isHidden() ? addressCombo_->currentText() : plainAddressBox_->text();
}

void MainWindow::setOfflineChecker(OfflineChecker* checker) {
  offlineChecker_ = checker;
  QTimer::singleShot(0, this, [this, checker] {
    if (checker && offlineChecker_ == checker) checker->startEngine();
  });
}

void MainWindow::startCapture() {
  // One capture at a time: the button is disabled while one runs, this guards Enter as well.
  if (captureThread_.running() || !downloadButton_->isEnabled()) return;
  // Blanks around a pasted address are no part of it; blanks alone are no address.
  const std::string address = trimBlanks(fromQt(typedAddress()));
  if (address.empty()) {
    asker_.inform(this, tr("请输入要下载的网页的网址"), tr("提示"));
    const bool plainShown = !plainAddressBox_->isHidden();
    (plainShown ? static_cast<QWidget*>(plainAddressBox_) : addressCombo_)->setFocus();
    return;
  }
  prepareForNextCapture();
  job_.pageAddress = address;
  if (settings_->current()->rememberAddressesOption) history_->add(job_.pageAddress);
  downloadButton_->setEnabled(false);
  // No capture runs now: the cookies of the one before are no longer read.
  captureCookies_ = std::make_unique<BrowserCookies>();
  if (loginService_) loginService_->offerCookies(*captureCookies_);
  if (settings_->current()->preprocessOption && preprocessHandOff_) {
    preprocessHandOff_->handOff(job_.pageAddress, *this);
    return;
  }
  launchCapture(nullptr);
}

// What the capture before left in the window belongs to its own folder: the next one starts
// with its own log section, no report or preview of the last one, and a new numbered folder
// (the open-folder button keeps the last folder until the new one exists).
void MainWindow::prepareForNextCapture() {
  if (capturesStarted_++ > 0) logBox_->appendSectionBreak();
  reportPath_.clear();
  reportButton_->hide();
  storedPage_.clear();
  preview_.reset();
  previewButton_->setEnabled(false);
  previewButton_->setToolTip(QString());
  previewLink_->clear();
  previewLink_->hide();
}

void MainWindow::setLoginService(LoginService* service) {
  loginService_ = service;
  loginButton_->setEnabled(service != nullptr);
}

void MainWindow::openLogin() {
  if (!loginService_) return;
  const std::string address = trimBlanks(fromQt(typedAddress()));
  if (address.empty()) {
    asker_.inform(this, tr("请先输入要登录的网页的网址"), tr("提示"));
    return;
  }
  loginService_->openLogin(toQt(address), this);
}

void MainWindow::launchCapture(MaterialCollector* documentCollector, CaptureSink* sink) {
  CaptureSink& shownThrough = sink ? *sink : sink_;
  loginButton_->hide();
  stopButton_->setEnabled(true);
  stopButton_->show();
  captureThread_.start(
      [this, documentCollector, &shownThrough] {
        CaptureServices services{*settings_, shownThrough, &captureThread_.stopFlag(),
                                 documentCollector, offlineChecker_};
        services.browserCookies = captureCookies_.get();
        runCapture(job_, services);
      },
      [this] {
        QMetaObject::invokeMethod(this, [this] { emit captureEnded(); }, Qt::QueuedConnection);
      });
}

void MainWindow::stopCapture() {
  if (!captureThread_.running()) return;
  captureThread_.requestStop();
  stopButton_->setEnabled(false);  // pressed once is enough; the capture ends when it can
}

// The window is ready for the next address.
void MainWindow::captureHasEnded() {
  stopButton_->hide();
  loginButton_->show();
  downloadButton_->setEnabled(true);
}

void MainWindow::appendLogLine(const std::string& stamp, const std::string& message,
                               LogColour colour) {
  logBox_->appendLine(stamp, message, colour);
}

void MainWindow::showCaptureMessage(const std::string& text, const std::string& caption) {
  asker_.inform(this, toQt(text), toQt(caption));
}

void MainWindow::setDownloadEnabled(bool enabled) { downloadButton_->setEnabled(enabled); }

void MainWindow::showOpenFolderButton(const std::string& folder) {
  lastCaptureFolder_ = folder;
  openFolderButton_->show();
  previewButton_->show();
  hintLabel_->hide();
}

void MainWindow::showReportButton(const std::string& reportPath) {
  reportPath_ = reportPath;
  reportButton_->show();
  hintLabel_->hide();
}

void MainWindow::showStoredPage(const std::string& pagePath) {
  storedPage_ = pagePath;
  previewButton_->setEnabled(true);
}

void MainWindow::openReport() {
  if (reportPath_.empty()) return;
  openInBrowserOrSay(QUrl::fromLocalFile(toQt(reportPath_)), toQt(reportPath_));
}

// Without a browser the press would do nothing at all: the log box says so and gives what to
// open by hand (the box's text can be selected and copied). The line reaches the box only,
// not the log file of a capture.
void MainWindow::openInBrowserOrSay(const QUrl& address, const QString& shown) {
  if (urlOpener_(address)) return;
  sayOpenerFailed(tr("无法打开浏览器, 请手动打开: ") + shown, QString());
}

void MainWindow::sayOpenerFailed(const QString& line, const QString& why) {
  guiLog_.add(fromQt(line), LogColour::Orange);
  if (!why.isEmpty()) guiLog_.add(fromQt(tr("原因: ") + why), LogColour::Grey);
}

void MainWindow::showCaptureProgress(const CaptureProgress& progress) {
  if (progressRow_->isHidden()) {
    logBox_->setGeometry(kLogBoxAbovePlace);
    logBox_->verticalScrollBar()->setValue(logBox_->verticalScrollBar()->maximum());
  }
  progressRow_->showProgress(progress);
}

void MainWindow::openLastCaptureFolder() {
  if (lastCaptureFolder_.empty()) return;
  const QString folder = toQt(lastCaptureFolder_);
  // Without a file manager the press would do nothing at all: the log box gives the path.
  if (!folderOpener_(folder))
    sayOpenerFailed(tr("无法打开文件夹, 请手动打开: ") + folder, QString());
}

void MainWindow::openPreview() {
  if (storedPage_.empty()) return;
  if (!preview_) {
    std::string reason;
    preview_ = PreviewServer::start(storedPage_, reason);
    if (!preview_) {
      asker_.inform(this, tr("无法开始本地预览:\n") + toQt(reason),
                    tr("提示"));
      return;
    }
    const QString address = toQt(preview_->pageAddress());
    previewButton_->setToolTip(address);
    guiLog_.add("本地预览: " + preview_->pageAddress(), LogColour::Black);
    previewLink_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
    previewLink_->show();
  }
  const QString address = toQt(preview_->pageAddress());
  openInBrowserOrSay(QUrl(address, QUrl::StrictMode), address);
}

void MainWindow::openSettingsWindow() {
  // A second press brings the open window forward instead of opening another one.
  if (!settingsWindow_) {
    settingsWindow_ = new SettingsWindow(*settings_, asker_, [this] { reloadSettings(); }, this);
    if (loginService_)
      settingsWindow_->settingsTab()->setLoginClearer(
          [service = loginService_] { return service->clearLogin(); });
  }
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

SettingsWindow* MainWindow::settingsWindow() const { return settingsWindow_; }

void MainWindow::storeAddressTexts() {
  settings_->write(keys::kLastPlainAddress, fromQt(plainAddressBox_->text()));
  settings_->write(keys::kLastComboAddress, fromQt(addressCombo_->currentText()));
}

// Enter in an address box is taken here and does only what the download button does. The
// combo box holds the keyboard focus for its edit field and hands keys on to it; a key sent to
// the field directly comes back to the combo box when the field ignores it, as it does Enter.
// Either way Enter passes the combo box once, and stops there: the box adds no item of its
// own. While the history's suggestions are shown, their list has the keys; Enter there takes
// the suggestion the user moved to, if any, closes the list and starts the capture as well, so
// one Enter always starts it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    QCompleter* completer = addressCombo_->completer();
    if (enter && completer && watched == completer->popup()) {
      const QModelIndex chosen = completer->popup()->currentIndex();
      if (chosen.isValid())
        addressCombo_->setEditText(chosen.data(completer->completionRole()).toString());
      completer->popup()->hide();
      startCapture();
      return true;
    }
    if (enter && (watched == addressCombo_ || watched == plainAddressBox_)) {
      startCapture();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);
}

// Without a frame, the window is moved by dragging its background.
void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
  QWidget::mousePressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (captureThread_.running() && !leaveRunningCapture()) {
    event->ignore();
    return;
  }
  storeAddressTexts();
  // The settings window's own closing stores what was typed into it.
  if (settingsWindow_) settingsWindow_->close();
  if (captureThread_.running()) stopCaptureBeforeLeaving();
  preview_.reset();  // the copy is served for as long as the window is open
  event->accept();
}

// Closing would stop the capture: the user is asked first.
bool MainWindow::leaveRunningCapture() {
  return asker_.askYesNo(this, tr("正在下载, 是否停止下载并关闭窗口?"),
                         tr("询问"), AskIcon::Question);
}

// The window goes at once. The capture is asked to stop, which cuts its transfer off, and is
// given a moment to end, so that it removes its hidden unfinished files itself; only a
// capture that does not end in that time is left to the end of the process.
void MainWindow::stopCaptureBeforeLeaving() {
  hide();
  if (!captureThread_.stopAndWaitServingEvents(stopPatience_)) endProcess_();
}

}  // namespace qz
