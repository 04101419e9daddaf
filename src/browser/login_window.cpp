#include "browser/login_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser/engine_cookies.h"

namespace qz {
namespace {

// A page of the login profile that opens what it would open in a new window in itself (a
// login in a popup), and whose file choices stay empty: nothing of the user's disk is sent
// from this window.
class LoginPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  QWebEnginePage* createWindow(WebWindowType) override { return this; }
  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
    return {};
  }
};

}  // namespace

LoginWindow::LoginWindow(const QString& address, QWidget* parent)
    : QDialog(parent),
      addressBox_(new QLineEdit(this)),
      hint_(new QLabel(this)),
      doneButton_(new QPushButton(QStringLiteral("完成"), this)),
      view_(new QWebEngineView(this)) {
  setWindowTitle(QStringLiteral("登录"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(kWidth, kHeight);
  hint_->setText(QStringLiteral(
      "在这里登录网站或接受它的提示, 之后的下载会带上这里的登录信息。完成后关闭本窗口。"));
  hint_->setWordWrap(true);
  addressBox_->setReadOnly(true);

  auto* top = new QHBoxLayout;
  top->addWidget(addressBox_, 1);
  top->addWidget(doneButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(hint_);
  layout->addWidget(view_, 1);

  LoginProfile* login = LoginProfile::get(true);
  auto* page = new LoginPage(login->profile(), view_);
  view_->setPage(page);
  connect(view_, &QWebEngineView::urlChanged, this,
          [this](const QUrl& url) { addressBox_->setText(url.toDisplayString()); });
  connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
  view_->load(QUrl::fromUserInput(address));
}

// The page goes before the profile can: it belongs to the view, a child of this window.
LoginWindow::~LoginWindow() = default;

}  // namespace qz
