#pragma once
// The login window: a visible browser view on the login profile (engine_cookies.h), opened at
// the typed address, where the user logs in or accepts a consent banner; what the site sets
// stays in the profile for later captures. "完成" (or closing) ends it.
//
// The page may not open dialogs of its own or windows: a popup login opens in the same view.
#include <QDialog>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineView;

namespace qz {

class LoginWindow : public QDialog {
 public:
  // Opens `address` (typed as in the address box; without a scheme it goes over http) on the
  // login profile, which is made for it if needed.
  explicit LoginWindow(const QString& address, QWidget* parent = nullptr);
  ~LoginWindow() override;

  QWebEngineView* view() const { return view_; }
  QLineEdit* addressBox() const { return addressBox_; }
  QPushButton* doneButton() const { return doneButton_; }

  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 720;

 private:
  QLineEdit* addressBox_;
  QLabel* hint_;
  QPushButton* doneButton_;
  QWebEngineView* view_;
};

}  // namespace qz
