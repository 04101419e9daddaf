/*
 * Fills the log box. Each line is inserted as two text pieces, each with a full character format,
 * at the document's end. The view is then scrolled to the bottom. A section break is a grey rule
 * added the same way.
 */
#include "app/log_box.h"

#include <QScrollBar>
#include <QTextCursor>

#include "app/ui_text.h"

namespace qz {
namespace {

constexpr double kLogPointSize = 9;

// Every font attribute is set, not left unset, so a piece never takes on bold, italic or other
// styling from the text it follows.
QTextCharFormat pieceFormat(LogColour colour) {
  QTextCharFormat format;
  format.setFontFamilies(logFontFamilies());
  format.setFontPointSize(kLogPointSize);
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setFontStrikeOut(false);
  format.setForeground(qtColourOf(colour));
  return format;
}

}  // namespace

// The colour comes from rgbOf's red, green and blue values, so every piece uses that table's
// colour.
QColor qtColourOf(LogColour colour) {
  const Rgb rgb = rgbOf(colour);
  return QColor(rgb.red, rgb.green, rgb.blue);
}

LogBox::LogBox(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
  QFont font;
  font.setFamilies(logFontFamilies());
  font.setPointSizeF(kLogPointSize);
  document()->setDefaultFont(font);
}

// A cursor of its own: the user's selection in the box survives new lines.
void LogBox::appendPiece(const QString& text, LogColour colour) {
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(text, pieceFormat(colour));
}

void LogBox::appendLine(const std::string& stamp, const std::string& message, LogColour colour) {
  appendPiece(toQt(stamp), LogColour::Grey);
  appendPiece(toQt(message) + QChar('\n'), colour);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogBox::appendSectionBreak() {
  constexpr int kRuleLength = 48;
  // The rule is 48 copies of one character plus a line break, inserted as a single grey piece.
  appendPiece(QString(kRuleLength, QChar(0x2500)) + QChar('\n'), LogColour::Grey);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace qz
