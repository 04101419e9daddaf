/*
 * Modal dialogs for the window: message boxes with translated button texts, and folder and file
 * choosers. boxIcon turns the program's AskIcon into Qt's icon. inform waits for OK; askYesNo
 * reports the answer. The choosers return Qt's result as it is.
 */
#include "app/asker.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qz {
namespace {

// Information, and any value the switch does not name, fall through to the Information icon after
// the switch.
QMessageBox::Icon boxIcon(AskIcon icon) {
  switch (icon) {
    case AskIcon::Question: return QMessageBox::Question;
    case AskIcon::Warning: return QMessageBox::Warning;
    case AskIcon::Information: break;
  }
  return QMessageBox::Information;
}

}  // namespace

void DialogAsker::inform(QWidget* parent, const QString& text, const QString& caption,
                         AskIcon icon) {
  QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QCoreApplication::translate("qz::DialogAsker", "确定"));
  box.exec();
}

bool DialogAsker::askYesNo(QWidget* parent, const QString& text, const QString& caption,
                           AskIcon icon) {
  QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("qz::DialogAsker", "是(&Y)"));
  box.button(QMessageBox::No)->setText(QCoreApplication::translate("qz::DialogAsker", "否(&N)"));
  // Yes is the default button, so pressing Enter answers yes; askYesNo is true only when exec
  // reports Yes.
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

QString DialogAsker::chooseFolder(QWidget* parent, const QString& title,
                                  const QString& startFolder) {
  // Qt's own dialog: it has the edit field for typing a path on every desktop.
  return QFileDialog::getExistingDirectory(
      parent, title, startFolder, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

// Unlike chooseFolder, this may use the platform's native dialog; cancelling gives an empty
// string.
QString DialogAsker::chooseFile(QWidget* parent, const QString& title, const QString& startFolder,
                                const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
}

}  // namespace qz
