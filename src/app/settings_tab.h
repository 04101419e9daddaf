#pragma once
// The tab "设置": one check box per option, the save directory with its folder chooser, the
// list of suffixes never downloaded, the offline check and the capture report after a
// capture, and whether (how deep, how many pages, minding robots.txt) a capture follows the
// links of its pages to further pages of their site, the size of the browser engine's page
// (and the widths to load it at in turn), the action that empties the login window's profile,
// and the user's cookies file. A check box or number box writes its key and reloads the
// options at once; the edit boxes are stored when the window closes (a list of widths only
// when it is one).
#include <functional>
#include <string>

#include "app/tab_page.h"
#include "settings/settings_store.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qz {

class Asker;
class SettingsStore;

// Backgrounds of an edit box that is usable, and of one that is not.
inline constexpr QRgb kUsableBackground = qRgb(255, 255, 255);
inline constexpr QRgb kDisabledBackground = qRgb(251, 250, 248);

// The question shows the default list it would put back.
inline const std::string kRestoreDefaultsQuestion =
    std::string("是否恢复成默认设置? ") + kDefaultSkipSuffixes;

class SettingsTab : public TabPage {
  Q_OBJECT

 public:
  SettingsTab(SettingsStore& settings, Asker& asker, std::function<void()> reloadSettings,
              QWidget* parent = nullptr);

  // Opening: every control from the options and the settings file (no click handling runs).
  void fillFromSettings();
  // Closing: the save directory, the suffix list and the cookies file as typed, whether or not
  // their option is on; a save directory of blanks only is not stored.
  void storeTypedTexts();

  QCheckBox* historyBox() const { return historyBox_; }
  QCheckBox* preprocessBox() const { return preprocessBox_; }
  QCheckBox* localViewBox() const { return localViewBox_; }
  QCheckBox* offlineCheckBox() const { return offlineCheckBox_; }
  QCheckBox* reportBox() const { return reportBox_; }
  QCheckBox* customSaveRootBox() const { return customSaveRootBox_; }
  QLineEdit* saveRootEdit() const { return saveRootEdit_; }
  QPushButton* chooseFolderButton() const { return chooseFolderButton_; }
  QCheckBox* skipSuffixBox() const { return skipSuffixBox_; }
  QLineEdit* skipSuffixEdit() const { return skipSuffixEdit_; }
  QPushButton* restoreDefaultsButton() const { return restoreDefaultsButton_; }
  QLabel* saveRootHint() const { return saveRootHint_; }
  QCheckBox* followLinksBox() const { return followLinksBox_; }
  QSpinBox* linkDepthBox() const { return linkDepthBox_; }
  QSpinBox* maxPagesBox() const { return maxPagesBox_; }
  QCheckBox* robotsBox() const { return robotsBox_; }
  QSpinBox* pageWidthBox() const { return pageWidthBox_; }
  QSpinBox* pageHeightBox() const { return pageHeightBox_; }
  QLineEdit* pageWidthsEdit() const { return pageWidthsEdit_; }
  QPushButton* clearLoginButton() const { return clearLoginButton_; }

  // What "清除登录信息" does: true when the login information is gone. Without one the button
  // is disabled.
  void setLoginClearer(std::function<bool()> clearLogin);
  QLineEdit* cookiesFileEdit() const { return cookiesFileEdit_; }

 private:
  void build();
  QCheckBox* checkBox(const char* text, const QRect& place);
  QLabel* note(const char* text, const QRect& place);
  void separator(const QRect& place);
  void storeAndReload(QCheckBox* box, const char* key);
  QSpinBox* numberBox(int low, int high, const QRect& place);
  void storeNumberAndReload(QSpinBox* box, const char* key);
  // The depth and page cap are usable while following links is ticked.
  void coupleLinkControls();
  void chooseFolder();
  void restoreDefaultSuffixes();
  void clearLogin();

  SettingsStore& settings_;
  Asker& asker_;
  std::function<void()> reloadSettings_;

  QCheckBox* historyBox_ = nullptr;            // 选择框1
  QCheckBox* preprocessBox_ = nullptr;         // 选择框2
  QCheckBox* localViewBox_ = nullptr;          // 选择框7
  QCheckBox* customSaveRootBox_ = nullptr;     // 选择框3
  QLabel* saveRootHint_ = nullptr;             // 透明标签4
  QLineEdit* saveRootEdit_ = nullptr;          // 编辑框1
  QPushButton* chooseFolderButton_ = nullptr;  // 按钮2
  QCheckBox* skipSuffixBox_ = nullptr;         // 选择框6
  QLineEdit* skipSuffixEdit_ = nullptr;        // 编辑框5
  QPushButton* restoreDefaultsButton_ = nullptr;  // 按钮1
  QCheckBox* offlineCheckBox_ = nullptr;
  QCheckBox* reportBox_ = nullptr;
  QCheckBox* followLinksBox_ = nullptr;
  QSpinBox* linkDepthBox_ = nullptr;
  QSpinBox* maxPagesBox_ = nullptr;
  QCheckBox* robotsBox_ = nullptr;
  QSpinBox* pageWidthBox_ = nullptr;
  QSpinBox* pageHeightBox_ = nullptr;
  QLineEdit* pageWidthsEdit_ = nullptr;
  QPushButton* clearLoginButton_ = nullptr;
  std::function<bool()> clearLogin_;
  QLineEdit* cookiesFileEdit_ = nullptr;
  bool filling_ = false;  // the number boxes are being set from the settings, not by the user
};

// The coupling of a check box with its edit box and button: ticked, both usable and the box
// white; not ticked, both disabled and the box in the disabled background.
void couple(bool ticked, QLineEdit* edit, QPushButton* button);

}  // namespace qz
