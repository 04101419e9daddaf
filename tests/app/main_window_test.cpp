// The main window driven for real: start-up and closing, the address box with its history, and
// whole captures of a fixture site on 127.0.0.1 started with the download button.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

#include <cerrno>
#include <cstring>

#include "app/log_box.h"
#include "app/progress_row.h"
#include "app/settings_window.h"
#include "app/settings_tab.h"
#include "browser/offline_checker.h"
#include "capture/offline_check.h"
#include "platform/files.h"
#include "preview/preview_client.h"
#include "preview/preview_server.h"
#include "store/fetch_ledger.h"
#include "support/fixture_server.h"
#include "support/gate.h"
#include "support/scripted_server.h"
#include "layout_checks.h"
#include "window_fixture.h"

namespace qz::test {
namespace {

// One line of the log box as the user sees it: the stamp and the message with their formats.
// (Neighbouring pieces of one format merge in the document, so formats are read by position.)
struct ShownLine {
  QString stamp;
  QString message;
  QColor stampColour;
  QColor messageColour;
  QTextCharFormat messageFormat;
};

QTextCharFormat formatOfCharacterAt(const QTextDocument& document, int position) {
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  cursor.setPosition(position + 1);  // a cursor reports the format of the character before it
  return cursor.charFormat();
}

std::vector<ShownLine> shownLines(const LogBox& box) {
  std::vector<ShownLine> lines;
  const QTextDocument& document = *box.document();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    if (text.isEmpty()) continue;
    const qsizetype stampEnd = text.indexOf(QStringLiteral("】")) + 1;
    ShownLine line;
    line.stamp = text.left(stampEnd);
    line.message = text.mid(stampEnd);
    line.stampColour = formatOfCharacterAt(document, block.position()).foreground().color();
    if (!line.message.isEmpty()) {
      line.messageFormat = formatOfCharacterAt(document, block.position() + static_cast<int>(stampEnd));
      line.messageColour = line.messageFormat.foreground().color();
    }
    lines.push_back(line);
  }
  return lines;
}

const ShownLine* findLine(const std::vector<ShownLine>& lines, const QString& start) {
  for (const ShownLine& line : lines)
    if (line.message.startsWith(start)) return &line;
  return nullptr;
}

const QColor kRed(255, 0, 0), kBlack(0, 0, 0), kGrey(128, 128, 128), kPink(255, 128, 192),
    kOrange(255, 128, 0);

// A loopback port that accepts connections and never answers: a page that never arrives.
class SilentServer {
 public:
  SilentServer() {
    fd_ = test::listenOnLoopback(8, port_);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, FirstStartShowsTheEmptyWindowWithItsCaption) {
  MainWindow& window = openWindow();
  EXPECT_EQ(window.titleLabel()->text(), QStringLiteral("Sorvane v22.1"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Sorvane v22.1"));
  EXPECT_EQ(window.addressCombo()->currentText(), QString());
  EXPECT_EQ(window.addressCombo()->count(), 0);
  EXPECT_FALSE(window.addressCombo()->isHidden());
  EXPECT_TRUE(window.plainAddressBox()->isHidden());
  EXPECT_TRUE(window.openFolderButton()->isHidden());
  EXPECT_FALSE(window.hintLabel()->isHidden());
  EXPECT_TRUE(window.downloadButton()->isEnabled());
  QWidget* focused = window.focusWidget();
  EXPECT_TRUE(focused == window.addressCombo() || focused == window.addressCombo()->lineEdit());
  EXPECT_TRUE(pathExists(places_.appDataFolder));
}

TEST_F(MainWindowTest, ControlsHaveTheirDesignedSizesInsideTheirAreaWithoutOverlapping) {
  MainWindow& window = openWindow();
  EXPECT_EQ(window.size(), QSize(762, 458));
  EXPECT_EQ(window.pos(), QPoint(50, 50));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  struct Case {
    const char* name;
    QWidget* control;
    QWidget* parent;
    QSize size;
  };
  const std::vector<Case> cases = {
      {"title label", window.titleLabel(), &window, {424, 16}},
      {"minimise", window.minimiseButton(), &window, {26, 17}},
      {"close", window.closeButton(), &window, {43, 17}},
      {"address panel", window.addressPanel(), &window, {703, 48}},
      {"address label", window.addressLabel(), window.addressPanel(), {79, 32}},
      {"address combo", window.addressCombo(), window.addressPanel(), {446, 20}},
      {"plain address box", window.plainAddressBox(), window.addressPanel(), {446, 22}},
      {"login", window.loginButton(), window.addressPanel(), {72, 24}},
      {"download", window.downloadButton(), window.addressPanel(), {59, 24}},
      {"stop", window.stopButton(), window.addressPanel(), {72, 24}},
      {"log box", window.logBox(), &window, {694, 271}},
      {"log panel", window.logPanel(), &window, {723, 307}},
      {"settings", window.settingsButton(), &window, {96, 24}},
      {"open folder", window.openFolderButton(), &window, {96, 24}},
      {"preview", window.previewButton(), &window, {96, 24}},
      {"report", window.reportButton(), &window, {96, 24}},
      {"preview link", window.previewLink(), &window, {376, 17}},
      {"hint", window.hintLabel(), &window, {469, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->parentWidget(), c.parent);
    EXPECT_EQ(c.control->size(), c.size);
    EXPECT_TRUE(c.parent->rect().contains(shownPlace(c.control, c.parent)));
  }

  // The log box lies on its card; the plain address box, shown instead of the combo box,
  // takes its place.
  EXPECT_TRUE(window.logPanel()->geometry().contains(window.logBox()->geometry()));
  EXPECT_EQ(window.plainAddressBox()->geometry().center(), window.addressCombo()->geometry().center());

  // What is shown together never overlaps: the hint gives way to the open-folder button, the
  // combo box to the plain address box.
  const std::vector<NamedControl> windowRow = {
      {"title label", window.titleLabel()},       {"minimise", window.minimiseButton()},
      {"close", window.closeButton()},            {"address panel", window.addressPanel()},
      {"log panel", window.logPanel()},           {"settings", window.settingsButton()}};
  struct Shown {
    const char* name;
    std::vector<NamedControl> controls;
    QWidget* frame;
  };
  auto plus = [](std::vector<NamedControl> controls, NamedControl more) {
    controls.push_back(more);
    return controls;
  };
  const std::vector<NamedControl> addressRow = {{"address label", window.addressLabel()},
                                                {"login", window.loginButton()},
                                                {"download", window.downloadButton()}};
  const std::vector<Shown> together = {
      {"at start", plus(windowRow, {"hint", window.hintLabel()}), &window},
      {"after a capture",
       plus(plus(plus(windowRow, {"open folder", window.openFolderButton()}),
                 {"preview", window.previewButton()}),
            {"report", window.reportButton()}),
       &window},
      {"address row with the combo box", plus(addressRow, {"combo", window.addressCombo()}),
       window.addressPanel()},
      {"address row with the plain box", plus(addressRow, {"plain", window.plainAddressBox()}),
       window.addressPanel()},
  };
  for (const Shown& shown : together) {
    SCOPED_TRACE(shown.name);
    EXPECT_EQ(overlappingPairs(shown.controls, shown.frame), std::vector<std::string>{});
  }

  EXPECT_EQ(window.addressLabel()->text(), QStringLiteral("输入网页地址"));
  EXPECT_EQ(window.downloadButton()->text(), QStringLiteral("下载"));
  EXPECT_TRUE(window.stopButton()->isHidden());
  EXPECT_TRUE(window.previewLink()->isHidden());
  EXPECT_EQ(window.settingsButton()->text(), QStringLiteral("设置"));
  EXPECT_EQ(window.openFolderButton()->text(), QStringLiteral("打开文件夹"));
  EXPECT_EQ(window.previewButton()->text(), QStringLiteral("本地预览"));
  EXPECT_TRUE(window.previewButton()->isHidden());
  EXPECT_EQ(window.reportButton()->text(), QStringLiteral("查看报告"));
  EXPECT_TRUE(window.reportButton()->isHidden());
  EXPECT_TRUE(window.hintLabel()->text().startsWith(
      QStringLiteral("提示:本软件可以下载您指定的单个页面以及网页内包含的素材")));
}

TEST_F(MainWindowTest, TheCutAwayColourLiesOutsideTheWindowShape) {
  MainWindow& window = openWindow();
  const QRegion shape = window.mask();
  EXPECT_FALSE(shape.isEmpty());
  EXPECT_TRUE(shape.contains(QPoint(381, 229)));
  EXPECT_TRUE(shape.contains(QPoint(381, 1)));
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(761, 457)));
}

TEST_F(MainWindowTest, MinimiseButtonMinimisesAndRestoringShowsTheSameWindow) {
  MainWindow& window = openWindow();
  window.show();
  window.minimiseButton()->click();
  EXPECT_TRUE(window.isMinimized());
  window.showNormal();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(window.size(), QSize(762, 458));
}

TEST_F(MainWindowTest, AddressTextsComeBackAtTheNextStart) {
  store(keys::kLastPlainAddress, "HTTPS://Shop.Example.com/cart/item.html");
  store(keys::kLastComboAddress, "http://example.org/last.html");
  writeFileAtomically(places_.historyFile, "http://a.com/\r\n\r\nb.org\r\nhttp://a.com/\r\n");
  MainWindow& window = openWindow();
  EXPECT_EQ(window.plainAddressBox()->text(), QStringLiteral("https://Shop.Example.com"));
  EXPECT_EQ(window.addressCombo()->currentText(), QStringLiteral("http://example.org/last.html"));
  QStringList listed;
  for (int i = 0; i < window.addressCombo()->count(); ++i)
    listed << window.addressCombo()->itemText(i);
  EXPECT_EQ(listed, (QStringList{"http://a.com/", "http://b.org", "http://a.com/"}));
  // Loading never rewrites the file.
  EXPECT_EQ(readWholeFile(places_.historyFile), "http://a.com/\r\n\r\nb.org\r\nhttp://a.com/\r\n");

  typeAddress(QStringLiteral("typed.example/never-captured"));
  window.close();
  EXPECT_EQ(stored(keys::kLastComboAddress), "typed.example/never-captured");
  EXPECT_EQ(stored(keys::kLastPlainAddress), "https://Shop.Example.com");
  EXPECT_FALSE(processEnded_);
}

// The ways to start a capture: the download button, and Enter in the address box. The
// keyboard's keys reach the combo box, which holds the focus for its edit field; a key sent
// to the edit field itself takes another way through the box.
enum class Start { Button, ReturnKey, KeypadEnterKey, ReturnKeyInTheEditField };

void pressToStart(MainWindow& window, Start start) {
  switch (start) {
    case Start::Button: window.downloadButton()->click(); break;
    case Start::ReturnKey: QTest::keyClick(window.addressCombo(), Qt::Key_Return); break;
    case Start::KeypadEnterKey:
      QTest::keyClick(window.addressCombo(), Qt::Key_Enter, Qt::KeypadModifier);
      break;
    case Start::ReturnKeyInTheEditField:
      QTest::keyClick(window.addressCombo()->lineEdit(), Qt::Key_Return);
      break;
  }
}

TEST_F(MainWindowTest, AnEmptyOrBlankAddressIsRefusedWithAMessage) {
  MainWindow& window = openWindow();
  struct Case {
    const char* name;
    QString typed;
    Start start;
  };
  const std::vector<Case> cases = {
      {"empty, button", QString(), Start::Button},
      {"empty, Return", QString(), Start::ReturnKey},
      {"empty, Return in the edit field", QString(), Start::ReturnKeyInTheEditField},
      {"spaces, button", QStringLiteral("      "), Start::Button},
      {"tab and line break, keypad Enter", QStringLiteral("\t \r\n"), Start::KeypadEnterKey},
      {"ideographic and no-break spaces, Return", QStringLiteral("\u3000 \u00a0"),
       Start::ReturnKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asker_.asked.clear();
    typeAddress(c.typed);
    pressToStart(window, c.start);
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0].kind, "inform");
    EXPECT_EQ(asker_.asked[0].text, QStringLiteral("请输入要下载的网页的网址"));
    EXPECT_EQ(asker_.asked[0].caption, QStringLiteral("提示"));
    EXPECT_TRUE(window.downloadButton()->isEnabled());
    EXPECT_FALSE(window.captureStarted());
    EXPECT_FALSE(pathExists(places_.historyFile));
    EXPECT_EQ(window.addressCombo()->count(), 0);
    QWidget* focused = window.focusWidget();
    EXPECT_TRUE(focused == window.addressCombo() || focused == window.addressCombo()->lineEdit());
  }
}

TEST_F(MainWindowTest, DoubleClickEmptiesTheHistoryOnlyOnYes) {
  writeFileAtomically(places_.historyFile, "http://a.com\r\nhttp://b.com\r\n");
  store(keys::kLastComboAddress, "http://stored.example");
  MainWindow& window = openWindow();
  typeAddress(QStringLiteral("http://typed.example"));

  asker_.yesNoAnswers = {false};
  QTest::mouseDClick(window.addressCombo()->lineEdit(), Qt::LeftButton);
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].text, QStringLiteral("是否清空列表?"));
  EXPECT_EQ(asker_.asked[0].caption, QStringLiteral("询问"));
  EXPECT_EQ(asker_.asked[0].icon, AskIcon::Question);
  EXPECT_EQ(window.addressCombo()->count(), 2);
  EXPECT_EQ(readWholeFile(places_.historyFile), "http://a.com\r\nhttp://b.com\r\n");

  asker_.yesNoAnswers = {true};
  QTest::mouseDClick(window.addressCombo()->lineEdit(), Qt::LeftButton);
  EXPECT_EQ(window.addressCombo()->count(), 0);
  EXPECT_TRUE(pathExists(places_.historyFile));
  EXPECT_EQ(readWholeFile(places_.historyFile), "");
  // The text goes back to the stored one, since that key exists.
  EXPECT_EQ(window.addressCombo()->currentText(), QStringLiteral("http://stored.example"));
}

class CaptureFromWindow : public WindowTest {
 protected:
  void SetUp() override { useFreshCaptureFiles(); }

  void useFreshCaptureFiles() {
    useFreshFiles();
    saveRoot_ = makeScratchFolder("saves") + "my captures";  // a folder name with a blank
    storeSaveRoot(saveRoot_);
  }
};

// The hidden files and folders in which captures keep what they have not finished, anywhere
// below `root`.
std::vector<std::string> unfinishedBelow(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error))
    if (entry->path().filename().string().rfind(kStagingPrefix, 0) == 0)
      found.push_back(entry->path().string());
  return found;
}

// The progress row under the log box: hidden before a capture, full with the capture's
// totals after it, on the log box's card and clear of the log box.
TEST_F(CaptureFromWindow, TheProgressBarIsHiddenBeforeACaptureAndFullAfterIt) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  window.show();
  EXPECT_TRUE(window.progressRow()->isHidden());
  const QRect fullLogBox = window.logBox()->geometry();
  typeAddress(QString::fromStdString(server.hostAndPort() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();

  ProgressRow& row = *window.progressRow();
  ASSERT_FALSE(row.isHidden());
  EXPECT_GT(row.bar()->maximum(), 1);
  EXPECT_EQ(row.bar()->value(), row.bar()->maximum());
  const QString total = QString::number(row.bar()->maximum());
  const QString text = row.label()->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("全部批次 ") + total + "/" + total + " 个文件"))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("失败 0 · 全部完成"))) << text.toStdString();
  EXPECT_LE(row.label()->fontMetrics().horizontalAdvance(text), row.label()->width());

  EXPECT_TRUE(window.logPanel()->geometry().contains(row.geometry()));
  EXPECT_FALSE(window.logBox()->geometry().intersects(row.geometry()));
  EXPECT_EQ(window.logBox()->geometry().top(), fullLogBox.top());
  EXPECT_EQ(row.geometry().bottom(), fullLogBox.bottom());
}

// The text under the bar is never cut off, even with the widest figures a capture can reach
// at any stage, pages included.
TEST_F(MainWindowTest, TheWidestProgressTextFitsUnderTheBar) {
  MainWindow& window = openWindow();
  ProgressRow& row = *window.progressRow();
  constexpr std::int64_t kMany = 9'999'999;
  for (CaptureStage stage : {CaptureStage::Page, CaptureStage::Materials,
                             CaptureStage::Stylesheets, CaptureStage::Scripts,
                             CaptureStage::Check, CaptureStage::Report, CaptureStage::Done,
                             CaptureStage::Stopped}) {
    row.showProgress({kMany, kMany, 999LL << 40, kMany, stage, kMaxPageCap, kMaxPageCap});
    const QString text = row.label()->text();
    SCOPED_TRACE(text.toStdString());
    EXPECT_LE(row.label()->fontMetrics().horizontalAdvance(text), row.label()->width());
    EXPECT_TRUE(row.rect().contains(row.label()->geometry()));
    EXPECT_TRUE(row.rect().contains(row.bar()->geometry()));
    EXPECT_FALSE(row.label()->geometry().intersects(row.bar()->geometry()));
  }
}

TEST_F(CaptureFromWindow, DownloadCapturesTheSiteAndShowsColouredLines) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  const QString typed = QString::fromStdString(server.hostAndPort() + "/index.html");
  typeAddress(typed);
  window.downloadButton()->click();
  EXPECT_FALSE(window.downloadButton()->isEnabled());
  waitForCaptureEnd();

  EXPECT_EQ(window.pageAddress(), server.hostAndPort() + "/index.html");  // as typed
  const std::vector<ShownLine> lines = shownLines(*window.logBox());
  ASSERT_FALSE(lines.empty());
  for (const ShownLine& line : lines) {
    SCOPED_TRACE((line.stamp + line.message).toStdString());
    EXPECT_TRUE(line.stamp.startsWith(QStringLiteral("【")) && line.stamp.endsWith("】"));
    EXPECT_EQ(line.stampColour, kGrey);
    EXPECT_TRUE(line.messageFormat.fontFamilies().toStringList().startsWith(QStringLiteral("宋体")));
    EXPECT_EQ(line.messageFormat.fontPointSize(), 9);
    EXPECT_FALSE(line.messageFormat.fontItalic() || line.messageFormat.fontUnderline() ||
                 line.messageFormat.fontStrikeOut());
  }
  const std::string folder = window.lastCaptureFolder();
  struct Expected {
    QString start;
    QColor colour;
  };
  const std::vector<Expected> expected = {
      {QStringLiteral("创建了本地保存目录  ") + QString::fromStdString(folder), kRed},
      {QStringLiteral("开始下载页面源代码 "), kBlack},
      {QStringLiteral("一共有 "), kBlack},
      {QStringLiteral("文件总大小:"), kRed},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.start.toStdString());
    const ShownLine* line = findLine(lines, e.start);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->messageColour, e.colour);
  }
  EXPECT_EQ(lines.back().message, QStringLiteral("所有任务完成!"));
  EXPECT_EQ(lines.back().messageColour, kRed);

  // The button takes the next address; the folder button replaces the hint.
  EXPECT_TRUE(window.downloadButton()->isEnabled());
  EXPECT_TRUE(window.stopButton()->isHidden());
  EXPECT_FALSE(window.openFolderButton()->isHidden());
  EXPECT_TRUE(window.hintLabel()->isHidden());
  EXPECT_EQ(folder.rfind(saveRoot_ + "/", 0), 0u) << folder;
  EXPECT_TRUE(pathExists(folder + kLogFileName));
  EXPECT_NE(findLine(lines, QStringLiteral("您要求下载的网页已被保存在 ") +
                                QString::fromStdString(folder)),
            nullptr);

  window.openFolderButton()->click();
  ASSERT_EQ(openedFolders_.size(), 1u);
  EXPECT_EQ(openedFolders_[0].toStdString(), folder);

  // The address was remembered with its scheme; the typed text stayed as typed.
  EXPECT_EQ(readWholeFile(places_.historyFile), "http://" + server.hostAndPort() + "/index.html\r\n");
  ASSERT_EQ(window.addressCombo()->count(), 1);
  EXPECT_EQ(window.addressCombo()->currentText(), typed);
  EXPECT_TRUE(asker_.asked.empty());
}

TEST_F(CaptureFromWindow, NoCaptureFolderMeansAMessageTheCaptureWaitsFor) {
  const std::string blocker = makeScratchFolder("blocked") + "a-file";
  writeFileAtomically(blocker, "not a folder");
  storeSaveRoot(blocker + "/below");
  MainWindow& window = openWindow();
  std::size_t linesWhileOpen = 99;
  asker_.whileOpen = [&] { linesWhileOpen = shownLines(*window.logBox()).size(); };
  typeAddress(QStringLiteral("example.invalid/page.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();

  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].text, QStringLiteral("无法创建保存目录!"));
  EXPECT_EQ(asker_.asked[0].caption, QStringLiteral("信息："));
  EXPECT_EQ(linesWhileOpen, 0u);  // the capture waited for the box to close
  const std::vector<ShownLine> lines = shownLines(*window.logBox());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message,
            QStringLiteral("无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!"));
  EXPECT_EQ(lines[0].messageColour, kBlack);
  EXPECT_EQ(lines[1].message.toStdString(),
            "原因: " + blocker + "/below/invalid_100: " + std::strerror(ENOTDIR));
  EXPECT_EQ(lines[1].messageColour, kGrey);
  EXPECT_TRUE(window.openFolderButton()->isHidden());
  EXPECT_FALSE(window.hintLabel()->isHidden());
  EXPECT_TRUE(window.downloadButton()->isEnabled());  // the user may choose another folder
}

TEST_F(CaptureFromWindow, OpenFolderGivesThePathWhenTheDesktopCannotOpenIt) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();
  ASSERT_FALSE(window.openFolderButton()->isHidden());
  const QString folder = QString::fromStdString(window.lastCaptureFolder());

  desktopOpensFolders_ = false;
  asker_.asked.clear();
  window.openFolderButton()->click();
  ASSERT_EQ(openedFolders_.size(), 1u);
  EXPECT_EQ(openedFolders_[0], folder);
  // Said in the log box, where the path can be copied; no box to dismiss.
  EXPECT_TRUE(asker_.asked.empty());
  const ShownLine last = shownLines(*window.logBox()).back();
  EXPECT_EQ(last.message, QStringLiteral("无法打开文件夹, 请手动打开: ") + folder);
  EXPECT_EQ(last.messageColour, kOrange);
  // Only the box: the capture's log file ends with its own last line.
  EXPECT_EQ(readWholeFile(window.lastCaptureFolder() + kLogFileName).find("无法打开"),
            std::string::npos);
}

// The report button appears once the report is written and opens it in the browser as a local
// file.
TEST_F(CaptureFromWindow, TheReportButtonOpensTheCapturesReport) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();
  ASSERT_FALSE(window.reportButton()->isHidden());
  window.reportButton()->click();
  ASSERT_EQ(openedUrls_.size(), 1u);
  EXPECT_EQ(openedUrls_[0],
            QUrl::fromLocalFile(QString::fromStdString(window.lastCaptureFolder() + "捕获报告.html")));
  EXPECT_TRUE(asker_.asked.empty());
}

// The preview button serves the copy just stored and opens its page in the browser; a second
// press opens the same address again; the copy is served until the window closes.
TEST_F(CaptureFromWindow, PreviewServesTheStoredPageAndOpensItInTheBrowser) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  EXPECT_FALSE(window.previewButton()->isEnabled());  // not while the capture runs
  waitForCaptureEnd();
  ASSERT_FALSE(window.previewButton()->isHidden());
  ASSERT_TRUE(serveEventsUntil([&] { return window.previewButton()->isEnabled(); }));
  EXPECT_EQ(window.previewServer(), nullptr);  // nothing is served before the press

  window.previewButton()->click();
  ASSERT_EQ(openedUrls_.size(), 1u) << (asker_.asked.empty() ? "" : asker_.asked[0].text.toStdString());
  const QUrl address = openedUrls_[0];
  EXPECT_EQ(address.scheme(), QStringLiteral("http"));
  EXPECT_EQ(address.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(address.path(), QStringLiteral("/index.html"));
  const HttpReply page = fetchUrl(address.toString().toStdString());
  EXPECT_EQ(page.status, 200);
  const std::string host = "127.0.0.1_" + std::to_string(server.port());
  EXPECT_EQ(page.body, readWholeFile(window.lastCaptureFolder() + host + "/index.html"));
  EXPECT_EQ(window.previewButton()->toolTip(), address.toString());

  window.previewButton()->click();
  ASSERT_EQ(openedUrls_.size(), 2u);
  EXPECT_EQ(openedUrls_[1], address);
  EXPECT_TRUE(asker_.asked.empty());

  window.close();
  EXPECT_EQ(window.previewServer(), nullptr);
  EXPECT_EQ(fetchUrl(address.toString().toStdString()).status, 0);  // nobody answers now
}

TEST_F(CaptureFromWindow, PreviewNeedsAStoredPageAndABrowser) {
  FixtureServer server("site");
  {
    MainWindow& window = openWindow();
    typeAddress(QString::fromStdString(server.baseUrl() + "/missing.html"));
    window.downloadButton()->click();
    waitForCaptureEnd();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.previewButton()->isHidden());  // the folder exists, the page does not
    EXPECT_FALSE(window.previewButton()->isEnabled());
  }
  useFreshCaptureFiles();
  MainWindow& window = openWindow();
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();
  ASSERT_TRUE(serveEventsUntil([&] { return window.previewButton()->isEnabled(); }));
  desktopOpensFolders_ = false;
  window.previewButton()->click();
  ASSERT_EQ(openedUrls_.size(), 1u);
  EXPECT_TRUE(asker_.asked.empty());
  EXPECT_EQ(shownLines(*window.logBox()).back().message,
            QStringLiteral("无法打开浏览器, 请手动打开: ") + openedUrls_[0].toString());
}

TEST_F(CaptureFromWindow, ClosingDuringACaptureStopsItAndLeavesNoUnfinishedFile) {
  SilentServer silent;
  FixtureServer server;
  server.serveDribble("/slow.html");
  struct Case {
    const char* name;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"a page that never answers", silent.url("/never.html")},
      {"a page that arrives a byte at a time", server.baseUrl() + "/slow.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFreshCaptureFiles();
    asker_.asked.clear();
    MainWindow& window = openWindow();
    // Far more than a stop takes, so that a slow machine cannot turn the wait into the forced
    // end this test checks is not needed.
    window.setStopPatience(std::chrono::minutes(2));
    window.show();
    typeAddress(QString::fromStdString(c.address));
    window.downloadButton()->click();
    ASSERT_TRUE(serveEventsUntil([&] { return !unfinishedBelow(saveRoot_).empty(); }));

    asker_.yesNoAnswers = {true};
    window.close();
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0].kind, "yesno");
    EXPECT_EQ(asker_.asked[0].caption, QStringLiteral("询问"));
    // The stop request cut the transfer off and the capture removed what it had begun, before
    // the window was gone; the process may end as usual.
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.captureRunning());
    EXPECT_FALSE(processEnded_);
    EXPECT_EQ(unfinishedBelow(saveRoot_), std::vector<std::string>{});
    EXPECT_EQ(stored(keys::kLastComboAddress), c.address);
    EXPECT_EQ(stored(keys::kLastPlainAddress), "");
    // A stopped capture writes no summary, says it was stopped, and its folder stays.
    EXPECT_EQ(findLine(shownLines(*window.logBox()), "所有任务完成!"), nullptr);
    EXPECT_TRUE(shownLines(*window.logBox()).back().message.startsWith(QStringLiteral("已停止: ")));
    EXPECT_TRUE(pathExists(window.lastCaptureFolder()));
  }
}

// An offline check that holds the capture until the test lets it go, whatever a stop request
// says: a capture that cannot stop in time.
class HeldOfflineCheck : public OfflineChecker {
 public:
  std::optional<OfflineReport> check(const std::string&) override {
    entered = true;
    gate.wait();
    return std::nullopt;
  }
  std::atomic<bool> entered{false};
  Gate gate;
};

TEST_F(CaptureFromWindow, ACaptureThatCannotStopInTimeIsLeftToTheEndOfTheProcess) {
  FixtureServer server("site");
  HeldOfflineCheck held;
  MainWindow& window = openWindow();
  window.setOfflineChecker(&held);
  window.setStopPatience(std::chrono::milliseconds(0));
  const QString address = QString::fromStdString(server.baseUrl() + "/index.html");
  typeAddress(address);
  window.downloadButton()->click();
  ASSERT_TRUE(serveEventsUntil([&] { return held.entered.load(); }));

  asker_.yesNoAnswers = {true};
  window.close();
  EXPECT_TRUE(processEnded_);
  EXPECT_FALSE(window.isVisible());
  // The address texts were stored by the time the process would have ended.
  ASSERT_EQ(storedAtEnd_.size(), 2u);
  EXPECT_EQ(storedAtEnd_[1], address.toStdString());
  EXPECT_EQ(storedAtEnd_[0], "");

  held.gate.open();
  waitForCaptureEnd();
}

// The engine starts in the background once the window serves events, before any capture, and
// the capture's check and report use that engine: it is not started again.
TEST_F(CaptureFromWindow, TheEngineStartsWhenTheWindowOpensAndTheCaptureUsesIt) {
  FixtureServer server("site");
  store(keys::kOfflineCheck, kTrueText);
  PageOfflineChecker checker;
  const int startsBefore = PageOfflineChecker::enginesStarted();
  MainWindow& window = openWindow();
  window.setOfflineChecker(&checker);
  window.show();
  ASSERT_TRUE(serveEventsUntil([&] { return checker.engineTimes().startMs > 0; }));
  EXPECT_EQ(PageOfflineChecker::enginesStarted(), startsBefore + 1);
  EXPECT_EQ(checker.engineTimes().loads, 0);

  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();
  const std::vector<ShownLine> lines = shownLines(*window.logBox());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message, QStringLiteral("所有任务完成!"));
  ASSERT_NE(findLine(lines, QStringLiteral("离线检查: ")), nullptr);
  EXPECT_GE(checker.engineTimes().loads, 2);  // the check's passes ran in that engine
  EXPECT_EQ(PageOfflineChecker::enginesStarted(), startsBefore + 1);
  // Setting the same checker again, as a window reopened over it would, starts nothing.
  window.setOfflineChecker(&checker);
  QTest::qWait(50);
  EXPECT_EQ(PageOfflineChecker::enginesStarted(), startsBefore + 1);
  window_.reset();
}

// A preprocessing mode stand-in: records the hand-off and starts the capture when told.
class RecordingHandOff : public PreprocessHandOff {
 public:
  void handOff(const std::string& pageAddress, CaptureLauncher& captureLauncher) override {
    address = pageAddress;
    launcher = &captureLauncher;
    ++handOffs;
    captureLauncher.guiLog().add("预处理模式启动,等待目标网页载入...", LogColour::Pink);
  }
  std::string address;
  CaptureLauncher* launcher = nullptr;
  int handOffs = 0;
};

TEST_F(CaptureFromWindow, PreprocessingModeHandsTheStartOver) {
  FixtureServer server("site");
  store(keys::kPreprocess, kTrueText);
  MainWindow& window = openWindow();
  RecordingHandOff handOff;
  window.setPreprocessHandOff(&handOff);
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();

  EXPECT_EQ(handOff.address, server.baseUrl() + "/index.html");
  EXPECT_FALSE(window.captureStarted());
  EXPECT_FALSE(window.downloadButton()->isEnabled());
  std::vector<ShownLine> lines = shownLines(*window.logBox());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].messageColour, kPink);

  ASSERT_NE(handOff.launcher, nullptr);
  handOff.launcher->launchCapture(nullptr);
  waitForCaptureEnd();
  lines = shownLines(*window.logBox());
  EXPECT_EQ(lines.back().message, QStringLiteral("所有任务完成!"));
}

TEST_F(CaptureFromWindow, EnterStartsAsTheButtonDoesWithoutTheBlanksAroundTheAddress) {
  const QString typed = QStringLiteral(" \u3000127.0.0.1:9/page.html\t ");
  const std::string address = "127.0.0.1:9/page.html";
  struct Case {
    const char* name;
    Start start;
  };
  const std::vector<Case> cases = {
      {"button", Start::Button},
      {"Return", Start::ReturnKey},
      {"keypad Enter", Start::KeypadEnterKey},
      {"Return in the edit field", Start::ReturnKeyInTheEditField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFreshCaptureFiles();
    store(keys::kPreprocess, kTrueText);  // the hand-off records the start; nothing is fetched
    MainWindow& window = openWindow();
    RecordingHandOff handOff;
    window.setPreprocessHandOff(&handOff);
    typeAddress(typed);
    pressToStart(window, c.start);

    EXPECT_TRUE(asker_.asked.empty());
    EXPECT_EQ(handOff.address, address);
    EXPECT_EQ(handOff.handOffs, 1);
    EXPECT_FALSE(window.downloadButton()->isEnabled());
    EXPECT_EQ(readWholeFile(places_.historyFile), "http://" + address + "\r\n");
    // The list holds the remembered address once: the combo box added no item of its own.
    ASSERT_EQ(window.addressCombo()->count(), 1);
    EXPECT_EQ(window.addressCombo()->itemText(0).toStdString(), "http://" + address);

    // Pressed again while the first waits for its page, nothing more starts.
    pressToStart(window, c.start);
    EXPECT_EQ(handOff.handOffs, 1);
    EXPECT_EQ(window.addressCombo()->count(), 1);
    window_.reset();
  }
}

// Lines of the log box after the last grey rule: those of the latest capture.
std::vector<ShownLine> linesOfLastSection(const LogBox& box, int* sections = nullptr) {
  std::vector<ShownLine> lines = shownLines(box);
  const auto isRule = [](const ShownLine& line) {
    return line.stamp.isEmpty() && line.message.startsWith(QChar(0x2500));
  };
  if (sections) *sections = 1 + static_cast<int>(std::count_if(lines.begin(), lines.end(), isRule));
  const auto rule = std::find_if(lines.rbegin(), lines.rend(), isRule);
  return std::vector<ShownLine>(rule.base(), lines.end());
}

std::string lastLineOfFile(const std::string& path) {
  const std::string text = readWholeFile(path);
  const std::size_t end = text.rfind("\r\n");
  if (end == std::string::npos) return {};
  const std::size_t start = text.rfind("\r\n", end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 2,
                     end - (start == std::string::npos ? 0 : start + 2));
}

// The window takes one address after another: each capture gets its own numbered folder, its
// own section of the log box, its own report, and the preview and folder buttons follow the
// latest one.
TEST_F(CaptureFromWindow, TwoCapturesInARowEachInItsOwnFolderAndLogSection) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  window.show();
  const std::vector<std::string> pages = {"/index.html", "/about.html"};
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i]);
    typeAddress(QString::fromStdString(server.baseUrl() + pages[i]));
    ASSERT_TRUE(window.downloadButton()->isEnabled());
    window.downloadButton()->click();
    EXPECT_FALSE(window.downloadButton()->isEnabled());
    EXPECT_FALSE(window.previewButton()->isEnabled());  // not the page of the capture before
    EXPECT_TRUE(window.reportButton()->isHidden());
    waitForCaptureEnd();
    ASSERT_TRUE(serveEventsUntil([&] { return window.downloadButton()->isEnabled(); }));

    folders.push_back(window.lastCaptureFolder());
    int sections = 0;
    const std::vector<ShownLine> lines = linesOfLastSection(*window.logBox(), &sections);
    EXPECT_EQ(sections, static_cast<int>(i + 1));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().message.toStdString(), "创建了本地保存目录  " + folders.back());
    EXPECT_EQ(lines.back().message, QStringLiteral("所有任务完成!"));
    EXPECT_NE(findLine(lines, QString::fromStdString("您要求下载的网页已被保存在 " + folders.back())),
              nullptr);

    window.reportButton()->click();
    EXPECT_EQ(openedUrls_.back(),
              QUrl::fromLocalFile(QString::fromStdString(folders.back() + "捕获报告.html")));
    window.openFolderButton()->click();
    EXPECT_EQ(openedFolders_.back().toStdString(), folders.back());
    ASSERT_TRUE(window.previewButton()->isEnabled());
    window.previewButton()->click();
    EXPECT_TRUE(openedUrls_.back().path().endsWith(QString::fromStdString(pages[i])));
    EXPECT_EQ(fetchUrl(openedUrls_.back().toString().toStdString()).body,
              readWholeFile(folders.back() + "127.0.0.1_" + std::to_string(server.port()) +
                            pages[i]));
  }
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_TRUE(folders[1].ends_with("_2/")) << folders[1];
  EXPECT_EQ(readWholeFile(places_.historyFile),
            server.baseUrl() + "/index.html\r\n" + server.baseUrl() + "/about.html\r\n");
  EXPECT_TRUE(asker_.asked.empty());
}

// The stop button stands beside the download button while a capture runs (where the login
// button stands otherwise), and ends it as a signal ends the command line's: no summary, a last
// line that says so in the box and the log file, a report marked incomplete; then the window
// takes the next address.
TEST_F(CaptureFromWindow, TheStopButtonEndsTheCaptureWhichSaysItWasStopped) {
  SilentServer silent;
  FixtureServer server;
  server.serveText("/page.html", "<img src=\"slow.gif\">");
  server.serveDribble("/slow.gif");
  struct Case {
    const char* name;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"while the page never arrives", silent.url("/never.html")},
      {"while a picture arrives a byte at a time", server.baseUrl() + "/page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFreshCaptureFiles();
    MainWindow& window = openWindow();
    window.show();
    EXPECT_TRUE(window.stopButton()->isHidden());
    typeAddress(QString::fromStdString(c.address));
    window.downloadButton()->click();
    ASSERT_TRUE(serveEventsUntil([&] { return !unfinishedBelow(saveRoot_).empty(); }));

    // Beside the download button, in the address row, clear of the address box.
    ASSERT_FALSE(window.stopButton()->isHidden());
    EXPECT_TRUE(window.stopButton()->isEnabled());
    EXPECT_TRUE(window.loginButton()->isHidden());
    EXPECT_EQ(window.stopButton()->parentWidget(), window.downloadButton()->parentWidget());
    EXPECT_EQ(window.stopButton()->geometry().top(), window.downloadButton()->geometry().top());
    EXPECT_FALSE(window.stopButton()->geometry().intersects(window.downloadButton()->geometry()));
    EXPECT_FALSE(window.stopButton()->geometry().intersects(window.addressCombo()->geometry()));
    EXPECT_EQ(window.stopButton()->text(), QStringLiteral("停止"));

    window.stopButton()->click();
    waitForCaptureEnd();
    ASSERT_TRUE(serveEventsUntil([&] { return window.downloadButton()->isEnabled(); }));
    EXPECT_TRUE(window.stopButton()->isHidden());
    EXPECT_FALSE(window.loginButton()->isHidden());  // back in the place the stop button took

    const std::string folder = window.lastCaptureFolder();
    const ShownLine last = shownLines(*window.logBox()).back();
    EXPECT_TRUE(last.message.startsWith(QStringLiteral("已停止: 捕获未完成 (文件总大小:")))
        << last.message.toStdString();
    EXPECT_EQ(last.messageColour, kRed);
    EXPECT_EQ(findLine(shownLines(*window.logBox()), "所有任务完成!"), nullptr);
    EXPECT_TRUE(lastLineOfFile(folder + kLogFileName).ends_with(last.message.toStdString()));
    const std::string report = readWholeFile(folder + "捕获报告.html");
    EXPECT_NE(report.find("捕获已停止, 内容不完整"), std::string::npos);
    EXPECT_TRUE(window.progressRow()->label()->text().endsWith(QStringLiteral("已停止")));
    EXPECT_LT(window.progressRow()->bar()->value(), window.progressRow()->bar()->maximum());
    EXPECT_EQ(unfinishedBelow(saveRoot_), std::vector<std::string>{});
    EXPECT_TRUE(asker_.asked.empty());
  }
}

// Closing the window while a capture runs asks first; No keeps the window and the capture.
// Closing with no capture running asks nothing.
TEST_F(CaptureFromWindow, ClosingDuringACaptureAsksFirstAndNoKeepsItRunning) {
  SilentServer silent;
  MainWindow& window = openWindow();
  window.setStopPatience(std::chrono::minutes(2));
  window.show();
  typeAddress(QString::fromStdString(silent.url("/never.html")));
  window.downloadButton()->click();
  ASSERT_TRUE(serveEventsUntil([&] { return !unfinishedBelow(saveRoot_).empty(); }));

  asker_.yesNoAnswers = {false};
  window.close();
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].kind, "yesno");
  EXPECT_EQ(asker_.asked[0].icon, AskIcon::Question);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.captureRunning());
  EXPECT_EQ(stored(keys::kLastComboAddress), "<missing>");  // nothing of the closing ran

  window.stopButton()->click();
  waitForCaptureEnd();
  asker_.asked.clear();
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(asker_.asked.empty());
  EXPECT_FALSE(processEnded_);
}

// The preview is usable as soon as the page is stored as it stays, while the check (held here)
// and the report still run; the bar is busy then, never full.
TEST_F(CaptureFromWindow, PreviewIsUsableWhileTheCheckRunsAndTheBarIsNotFull) {
  FixtureServer server("site");
  HeldOfflineCheck held;
  MainWindow& window = openWindow();
  window.setOfflineChecker(&held);
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  ASSERT_TRUE(serveEventsUntil([&] { return held.entered.load(); }));
  ASSERT_TRUE(serveEventsUntil([&] {
    return window.progressRow()->label()->text().endsWith(QStringLiteral("正在离线检查"));
  }));
  EXPECT_TRUE(window.captureRunning());
  const QProgressBar& bar = *window.progressRow()->bar();
  EXPECT_EQ(bar.maximum(), 0);  // busy: work it cannot count
  EXPECT_TRUE(window.previewButton()->isEnabled());
  window.previewButton()->click();
  ASSERT_EQ(openedUrls_.size(), 1u);
  EXPECT_EQ(fetchUrl(openedUrls_[0].toString().toStdString()).status, 200);

  held.gate.open();
  waitForCaptureEnd();
  EXPECT_EQ(bar.value(), bar.maximum());
  EXPECT_GT(bar.maximum(), 0);
}

// When the desktop cannot open what a button asks for, the log box says so with the path or
// address, and the preview's address stays under its button as a link to select and copy.
TEST_F(CaptureFromWindow, WhenTheOpenerFailsTheLogBoxSaysSoWithWhatToOpen) {
  FixtureServer server("site");
  MainWindow& window = openWindow();
  window.show();
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();
  ASSERT_TRUE(serveEventsUntil([&] { return window.previewButton()->isEnabled(); }));
  desktopOpensFolders_ = false;
  const QString folder = QString::fromStdString(window.lastCaptureFolder());
  const QString report = QString::fromStdString(window.lastCaptureFolder() + "捕获报告.html");

  struct Case {
    const char* name;
    PictureButton* button;
    QString said;  // the start of the line; what to open follows
  };
  const std::vector<Case> cases = {
      {"folder", window.openFolderButton(), QStringLiteral("无法打开文件夹, 请手动打开: ") + folder},
      {"report", window.reportButton(), QStringLiteral("无法打开浏览器, 请手动打开: ") + report},
      {"preview", window.previewButton(), QStringLiteral("无法打开浏览器, 请手动打开: http://127.0.0.1:")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.button->click();
    const ShownLine last = shownLines(*window.logBox()).back();
    EXPECT_TRUE(last.message.startsWith(c.said)) << last.message.toStdString();
    EXPECT_EQ(last.messageColour, kOrange);
  }
  EXPECT_TRUE(asker_.asked.empty());

  ASSERT_FALSE(openedUrls_.empty());
  const QString address = openedUrls_.back().toString();
  EXPECT_NE(findLine(shownLines(*window.logBox()), QStringLiteral("本地预览: ") + address), nullptr);
  QLabel& link = *window.previewLink();
  ASSERT_TRUE(link.isVisible());
  EXPECT_TRUE(link.text().contains(QStringLiteral("href=\"") + address + "\"")) << link.text().toStdString();
  EXPECT_TRUE(link.textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(QRect(QPoint(), window.size()).contains(link.geometry()));
  EXPECT_LE(link.fontMetrics().horizontalAdvance(address), link.width());
  EXPECT_FALSE(link.geometry().intersects(window.previewButton()->geometry()));
  EXPECT_FALSE(link.geometry().intersects(window.logPanel()->geometry()));

  // The link opens the preview again; the opener fails again and says so again.
  const std::size_t asked = openedUrls_.size();
  emit link.linkActivated(address);
  EXPECT_EQ(openedUrls_.size(), asked + 1);
  EXPECT_EQ(openedUrls_.back().toString(), address);
}

// The window's own openers run xdg-open; one that ends with a failure (no default browser,
// a browser that refuses to start) is told in the log box with its status, one that succeeds
// says nothing. A stand-in xdg-open on the PATH records its argument and ends as told.
TEST_F(CaptureFromWindow, TheDesktopOpenerEndingWithAFailureIsSaidInTheLogBox) {
  FixtureServer server("site");
  const std::string tools = makeScratchFolder("opener");
  const std::string asked = tools + "asked.txt";
  ScopedVariable path("PATH", tools + ":/usr/bin:/bin");
  desktopOpeners_ = true;
  MainWindow& window = openWindow();
  typeAddress(QString::fromStdString(server.baseUrl() + "/index.html"));
  window.downloadButton()->click();
  waitForCaptureEnd();
  const QString folder = QString::fromStdString(window.lastCaptureFolder());
  struct Case {
    const char* name;
    int status;
    QString said;  // empty: nothing is said
  };
  const std::vector<Case> cases = {
      {"the opener succeeds", 0, QString()},
      {"no program for folders", 3, QStringLiteral("无法打开文件夹, 请手动打开: ") + folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileAtomically(tools + "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + asked +
                                                "'\nexit " + std::to_string(c.status) + "\n");
    ::chmod((tools + "xdg-open").c_str(), 0755);
    ::unlink(asked.c_str());
    const std::size_t linesBefore = shownLines(*window.logBox()).size();
    window.openFolderButton()->click();
    ASSERT_TRUE(serveEventsUntil([&] { return pathExists(asked); }));
    EXPECT_EQ(readWholeFile(asked), folder.toStdString());
    if (c.said.isEmpty()) continue;  // checked at the end: no line came of it
    ASSERT_TRUE(serveEventsUntil([&] { return shownLines(*window.logBox()).size() >= linesBefore + 2; }));
    const std::vector<ShownLine> lines = shownLines(*window.logBox());
    EXPECT_EQ(lines[linesBefore].message, c.said);
    EXPECT_EQ(lines[linesBefore].messageColour, kOrange);
    EXPECT_TRUE(lines[linesBefore + 1].message.startsWith(QStringLiteral("原因: xdg-open 以状态 3 结束")))
        << lines[linesBefore + 1].message.toStdString();
  }
  const std::vector<ShownLine> lines = shownLines(*window.logBox());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const ShownLine& line) {
                            return line.message.startsWith(QStringLiteral("无法打开"));
                          }),
            1);
  EXPECT_TRUE(asker_.asked.empty());
}

// With the history's suggestions shown, the first Enter starts the capture (with the
// suggestion the user moved to, when there is one), and starts it once.
TEST_F(CaptureFromWindow, OneEnterStartsTheCaptureWhileTheHistorySuggests) {
  struct Case {
    const char* name;
    bool moveToSuggestion;
    std::string started;
  };
  const std::vector<Case> cases = {
      {"the typed text", false, "http://127.0.0.1:9/pa"},
      {"a suggestion moved to", true, "http://127.0.0.1:9/page-one.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFreshCaptureFiles();
    writeFileAtomically(places_.historyFile,
                        "http://127.0.0.1:9/page-one.html\r\nhttp://127.0.0.1:9/page-two.html\r\n");
    store(keys::kPreprocess, kTrueText);  // the hand-off records the start; nothing is fetched
    MainWindow& window = openWindow();
    RecordingHandOff handOff;
    window.setPreprocessHandOff(&handOff);
    window.show();
    window.activateWindow();
    QLineEdit& field = *window.addressCombo()->lineEdit();
    field.setFocus();
    field.clear();
    QTest::keyClicks(&field, "http://127.0.0.1:9/pa");
    QAbstractItemView* suggestions = window.addressCombo()->completer()->popup();
    ASSERT_TRUE(serveEventsUntil([&] { return suggestions->isVisible(); }));
    if (c.moveToSuggestion) QTest::keyClick(suggestions, Qt::Key_Down);

    QTest::keyClick(suggestions, Qt::Key_Return);
    EXPECT_EQ(handOff.handOffs, 1);
    EXPECT_EQ(handOff.address, c.started);
    EXPECT_FALSE(suggestions->isVisible());
    window_.reset();
  }
}

// With "记忆输入过的网址" unticked, a capture leaves the history as it was.
TEST_F(CaptureFromWindow, AddressesAreRememberedOnlyWhileTheOptionIsOn) {
  store(keys::kPreprocess, kTrueText);
  store(keys::kRememberAddresses, kFalseText);
  MainWindow& window = openWindow();
  RecordingHandOff handOff;
  window.setPreprocessHandOff(&handOff);
  typeAddress(QStringLiteral("127.0.0.1:9/page.html"));
  window.downloadButton()->click();
  EXPECT_EQ(handOff.handOffs, 1);
  EXPECT_FALSE(pathExists(places_.historyFile) && !readWholeFile(places_.historyFile).empty());
  EXPECT_EQ(window.addressCombo()->count(), 0);
}

TEST_F(MainWindowTest, SettingsButtonBringsTheOpenWindowForward) {
  MainWindow& window = openWindow();
  window.settingsButton()->click();
  SettingsWindow* first = window.settingsWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->parentWidget(), &window);
  EXPECT_FALSE(first->isModal());
  window.settingsButton()->click();
  EXPECT_EQ(window.settingsWindow(), first);
}

TEST_F(MainWindowTest, ClosingTheMainWindowStoresWhatWasTypedInTheSettingsWindow) {
  MainWindow& window = openWindow();
  window.settingsButton()->click();
  SettingsTab* tab = window.settingsWindow()->settingsTab();
  tab->skipSuffixEdit()->setText(QStringLiteral("|gif|"));
  tab->saveRootEdit()->setText(QStringLiteral("/tmp/typed-root"));
  window.close();
  EXPECT_EQ(stored(keys::kSkipSuffixes), "|gif|");
  EXPECT_EQ(stored(keys::kSaveRootPath), "/tmp/typed-root");
}

}  // namespace
}  // namespace qz::test
