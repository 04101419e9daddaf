#include "app/settings_tab.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/asker.h"
#include "address/address_tools.h"
#include "app/ui_text.h"
#include "address/address_tools.h"
#include "platform/places.h"
#include "settings/settings_store.h"

namespace qz {

void couple(bool ticked, QLineEdit* edit, QPushButton* button) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, QColor(ticked ? kUsableBackground : kDisabledBackground));
  edit->setPalette(palette);
  edit->setEnabled(ticked);
  button->setEnabled(ticked);
}

SettingsTab::SettingsTab(SettingsStore& settings, Asker& asker,
                         std::function<void()> reloadSettings, QWidget* parent)
    : TabPage(parent), settings_(settings), asker_(asker), reloadSettings_(std::move(reloadSettings)) {
  build();

  connect(historyBox_, &QCheckBox::clicked, this,
          [this] { storeAndReload(historyBox_, keys::kRememberAddresses); });
  connect(preprocessBox_, &QCheckBox::clicked, this,
          [this] { storeAndReload(preprocessBox_, keys::kPreprocess); });
  connect(localViewBox_, &QCheckBox::clicked, this,
          [this] { storeAndReload(localViewBox_, keys::kLocalView); });
  connect(offlineCheckBox_, &QCheckBox::clicked, this,
          [this] { storeAndReload(offlineCheckBox_, keys::kOfflineCheck); });
  connect(customSaveRootBox_, &QCheckBox::clicked, this, [this] {
    couple(customSaveRootBox_->isChecked(), saveRootEdit_, chooseFolderButton_);
    storeAndReload(customSaveRootBox_, keys::kCustomSaveRoot);
  });
  connect(skipSuffixBox_, &QCheckBox::clicked, this, [this] {
    couple(skipSuffixBox_->isChecked(), skipSuffixEdit_, restoreDefaultsButton_);
    storeAndReload(skipSuffixBox_, keys::kSkipSuffixSwitch);
  });
  connect(reportBox_, &QCheckBox::clicked, this,
          [this] { storeAndReload(reportBox_, keys::kCaptureReport); });
  connect(followLinksBox_, &QCheckBox::clicked, this, [this] {
    coupleLinkControls();
    storeAndReload(followLinksBox_, keys::kFollowLinks);
  });
  connect(robotsBox_, &QCheckBox::clicked, this,
          [this] { storeAndReload(robotsBox_, keys::kObeyRobots); });
  connect(linkDepthBox_, &QSpinBox::valueChanged, this,
          [this] { storeNumberAndReload(linkDepthBox_, keys::kLinkDepth); });
  connect(maxPagesBox_, &QSpinBox::valueChanged, this,
          [this] { storeNumberAndReload(maxPagesBox_, keys::kMaxPages); });
  connect(pageWidthBox_, &QSpinBox::valueChanged, this,
          [this] { storeNumberAndReload(pageWidthBox_, keys::kPageWidth); });
  connect(pageHeightBox_, &QSpinBox::valueChanged, this,
          [this] { storeNumberAndReload(pageHeightBox_, keys::kPageHeight); });
  connect(clearLoginButton_, &QPushButton::clicked, this, &SettingsTab::clearLogin);
  connect(chooseFolderButton_, &QPushButton::clicked, this, &SettingsTab::chooseFolder);
  connect(restoreDefaultsButton_, &QPushButton::clicked, this,
          &SettingsTab::restoreDefaultSuffixes);
}

QCheckBox* SettingsTab::checkBox(const char* text, const QRect& place) {
  return this->place(new QCheckBox(tr(text), this), place);
}

QLabel* SettingsTab::note(const char* text, const QRect& place) {
  auto* label = this->place(new QLabel(tr(text), this), place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setStyleSheet(QStringLiteral("color: #5b6578;"));
  return label;
}

// The thin bars of the window's design are separator lines.
void SettingsTab::separator(const QRect& place) {
  auto* line = this->place(new QFrame(this), place);
  line->setFrameShape(QFrame::NoFrame);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor(0xd3, 0xd9, 0xe3));
  line->setPalette(palette);
}

void SettingsTab::build() {
  historyBox_ = checkBox(QT_TR_NOOP("记忆输入过的网址"), {24, 49, 133, 17});
  // On by default, as the history always was; a box that could not be unticked looked broken.
  note(QT_TR_NOOP("每次输入新网址下载,都保存在软件里,方便以后直接选择使用"), {165, 47, 344, 24});
  separator({12, 78, 483, 2});

  preprocessBox_ = checkBox(QT_TR_NOOP("目标网页打开预处理"), {24, 91, 151, 17});
  note(QT_TR_NOOP("预先在内置的Chromium引擎中打开网页,获取元素链接"), {181, 89, 320, 24});
  note(QT_TR_NOOP("勾选后能找到脚本加载的素材,分析更准确,但每个网页要等它加载完成,请根据需要勾选"),
       {22, 120, 484, 19});
  localViewBox_ = checkBox(QT_TR_NOOP("下载后支持本地查看"), {24, 148, 151, 17});
  note(QT_TR_NOOP("转化相对路径,让您在本地能正常双击查看下载的网页"), {181, 146, 320, 24});
  separator({8, 182, 483, 2});

  customSaveRootBox_ = checkBox(QT_TR_NOOP("指定下载后的存放目录"), {24, 196, 162, 17});
  saveRootHint_ = note(QT_TR_NOOP("如果不指定,下载后将默认存放在主目录中"), {196, 193, 344, 24});
  saveRootEdit_ = place(new QLineEdit(this), {24, 224, 399, 21});
  chooseFolderButton_ = place(new QPushButton(tr("浏览..."), this), {435, 223, 64, 23});
  separator({8, 264, 483, 2});

  skipSuffixBox_ = checkBox(QT_TR_NOOP("指定不下载的素材后缀"), {24, 274, 162, 17});
  note(QT_TR_NOOP("如果不指定,将下载目标网页内的所有元素"), {196, 271, 344, 24});
  skipSuffixEdit_ = place(new QLineEdit(this), {24, 303, 399, 21});
  restoreDefaultsButton_ = place(new QPushButton(tr("恢复默认"), this), {434, 302, 64, 23});
  separator({8, 338, 483, 2});

  // A row of its own below the window's original rows; the tab control grew by one row for it.
  offlineCheckBox_ = checkBox(QT_TR_NOOP("下载后离线检查"), {24, 348, 151, 17});
  note(QT_TR_NOOP("从磁盘打开保存的网页,报告缺失或仍指向网络的文件"), {181, 345, 320, 24});

  // The report sits under the offline check: both look at the copy once the capture is done,
  // and the report's pictures come from the check's loads.
  reportBox_ = checkBox(QT_TR_NOOP("生成捕获报告 (截图对比)"), {24, 380, 166, 17});
  note(QT_TR_NOOP("比较原网页与保存网页的截图,汇总文件与失败"), {196, 377, 306, 24});

  // One more row: following the page's links to further pages of its site.
  followLinksBox_ = checkBox(QT_TR_NOOP("同时下载本站链接页面"), {24, 412, 151, 17});
  // Wide enough for the English word as well; it ends where the number box begins.
  note(QT_TR_NOOP("深度"), {177, 409, 34, 24});
  linkDepthBox_ = numberBox(0, kMaxLinkDepth, {211, 410, 44, 21});
  note(QT_TR_NOOP("最多页面"), {263, 409, 52, 24});
  maxPagesBox_ = numberBox(1, kMaxPageCap, {317, 410, 64, 21});
  robotsBox_ = checkBox(QT_TR_NOOP("遵守robots.txt"), {391, 412, 108, 17});

  // One more row: the window the browser engine lays pages out in, and the login's profile.
  note(QT_TR_NOOP("浏览器页面"), {24, 441, 64, 24});
  pageWidthBox_ = numberBox(kMinPageSide, kMaxPageSide, {88, 442, 58, 21});
  note("×", {147, 441, 13, 24});
  pageHeightBox_ = numberBox(kMinPageSide, kMaxPageSide, {160, 442, 58, 21});
  note(QT_TR_NOOP("多个宽度"), {226, 441, 50, 24});
  pageWidthsEdit_ = place(new QLineEdit(this), {278, 442, 110, 21});
  pageWidthsEdit_->setPlaceholderText(QStringLiteral("375,768,1280"));
  clearLoginButton_ =
      place(new QPushButton(tr("清除登录信息"), this), {396, 441, 102, 23});
  clearLoginButton_->setEnabled(false);

  // One more row: the user's cookies (a cookies.txt) sent with every capture's requests.
  note(QT_TR_NOOP("Cookie文件"), {24, 475, 70, 24});
  cookiesFileEdit_ = place(new QLineEdit(this), {96, 476, 403, 21});
  cookiesFileEdit_->setPlaceholderText(tr("cookies.txt 的路径 (Netscape 格式), 留空则不使用"));
}

void SettingsTab::setLoginClearer(std::function<bool()> clearLogin) {
  clearLogin_ = std::move(clearLogin);
  clearLoginButton_->setEnabled(static_cast<bool>(clearLogin_));
}

void SettingsTab::clearLogin() {
  if (!clearLogin_) return;
  const bool cleared = clearLogin_();
  asker_.inform(window(),
                cleared ? tr("登录信息已清除")
                        : tr("登录信息未能全部清除"),
                tr("提示"));
}

QSpinBox* SettingsTab::numberBox(int low, int high, const QRect& place) {
  auto* box = this->place(new QSpinBox(this), place);
  box->setRange(low, high);
  return box;
}

void SettingsTab::storeNumberAndReload(QSpinBox* box, const char* key) {
  if (filling_) return;
  settings_.write(key, std::to_string(box->value()));
  reloadSettings_();
}

void SettingsTab::coupleLinkControls() {
  const bool following = followLinksBox_->isChecked();
  linkDepthBox_->setEnabled(following);
  maxPagesBox_->setEnabled(following);
}

void SettingsTab::fillFromSettings() {
  const auto options = settings_.current();
  historyBox_->setChecked(options->rememberAddressesOption);
  preprocessBox_->setChecked(options->preprocessOption);
  customSaveRootBox_->setChecked(options->customSaveRootOption);
  localViewBox_->setChecked(options->localViewOption);
  offlineCheckBox_->setChecked(options->offlineCheckOption);
  reportBox_->setChecked(options->reportOption);
  filling_ = true;
  followLinksBox_->setChecked(options->followLinksOption);
  linkDepthBox_->setValue(options->linkDepth);
  maxPagesBox_->setValue(options->maxPages);
  robotsBox_->setChecked(options->robotsOption);
  pageWidthBox_->setValue(options->pageWidth);
  pageHeightBox_->setValue(options->pageHeight);
  filling_ = false;
  pageWidthsEdit_->setText(toQt(pageWidthsText(options->pageWidths)));
  coupleLinkControls();
  // The stored directory is shown even while the option is off; an empty one (a file edited
  // by hand) shows the default it stands for.
  const std::string saveRoot = settings_.read(keys::kSaveRootPath, defaultSaveRoot());
  saveRootEdit_->setText(toQt(namesNoFolder(saveRoot) ? defaultSaveRoot() : saveRoot));
  couple(customSaveRootBox_->isChecked(), saveRootEdit_, chooseFolderButton_);

  cookiesFileEdit_->setText(toQt(options->cookiesFile));

  skipSuffixBox_->setChecked(options->skipSuffixOption);
  skipSuffixEdit_->setText(toQt(settings_.read(keys::kSkipSuffixes, kDefaultSkipSuffixes)));
  couple(skipSuffixBox_->isChecked(), skipSuffixEdit_, restoreDefaultsButton_);
}

void SettingsTab::storeTypedTexts() {
  // A save directory left empty keeps the stored one.
  const std::string saveRoot = fromQt(saveRootEdit_->text());
  if (!namesNoFolder(saveRoot)) settings_.write(keys::kSaveRootPath, saveRoot);
  settings_.write(keys::kSkipSuffixes, fromQt(skipSuffixEdit_->text()));
  // An empty box means the page's one width; anything that is no list keeps the stored one.
  const std::string widths = trimBlanks(fromQt(pageWidthsEdit_->text()));
  if (widths.empty()) settings_.write(keys::kPageWidths, widths);
  else if (const auto list = parsePageWidths(widths))
    settings_.write(keys::kPageWidths, pageWidthsText(*list));
  settings_.write(keys::kCookiesFile, trimBlanks(fromQt(cookiesFileEdit_->text())));
}

void SettingsTab::storeAndReload(QCheckBox* box, const char* key) {
  settings_.write(key, box->isChecked());
  reloadSettings_();
}

void SettingsTab::chooseFolder() {
  const QString typed = saveRootEdit_->text();
  // The user's home, not the one the browser engine is lent (platform/places.h).
  const QString start = QFileInfo(typed).isDir() ? typed : toQt(homeDirectory());
  const QString chosen =
      asker_.chooseFolder(window(), tr("选择下载后的存放目录"), start);
  if (namesNoFolder(fromQt(chosen))) return;
  saveRootEdit_->setText(chosen);
  settings_.write(keys::kSaveRootPath, fromQt(chosen));
  reloadSettings_();
}

void SettingsTab::restoreDefaultSuffixes() {
  // Only the box changes now; closing the window stores it.
  if (asker_.askYesNo(window(), tr("是否恢复成默认设置? ") + toQt(kDefaultSkipSuffixes),
                      tr("询问"), AskIcon::Information))
    skipSuffixEdit_->setText(toQt(kDefaultSkipSuffixes));
}

}  // namespace qz
