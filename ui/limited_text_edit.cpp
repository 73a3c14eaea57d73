#include "ui/limited_text_edit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "editor/shown_line.h"
#include "editor/text_limit.h"
#include "ui/qt_text.h"

namespace {

using welinor::TextAreaLimit;

QString CutToRoom(QStringView text, std::size_t room) {
  return AsQString(welinor::CutToRoom(AsU16(text), room));
}

// Whether the text area would take the key's text as typed text (the same test
// Qt's text controls apply before inserting it).
bool IsTyping(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return false;
  const QChar first = text.front();
  if (first.category() == QChar::Other_Format) return true;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
    return false;
  }
  return first.isPrint() || first.category() == QChar::Other_PrivateUse ||
         (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// Files dragged from a file manager (or copied there) come as their addresses, with the
// addresses as text beside them; a file is no text to insert, and taking the drop as a
// move could make the file manager delete the file.
bool NamesFiles(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

LimitedTextEdit::LimitedTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { HoldChange(position, removed, added); });
}

void LimitedTextEdit::HoldChange(int position, int removed, int added) {
  if (holding_ || added <= 0) return;
  QTextDocument& text = *document();
  QTextCursor cursor(&text);
  const int end = std::min(position + added, text.characterCount() - 1);
  if (end <= position) return;
  cursor.setPosition(position);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  // selectedText() shows each block break as U+2029, which Admitted() makes "\n".
  const QString incoming = cursor.selectedText();
  const QString admitted = Admitted(incoming);
  const bool filtered = admitted != QString(incoming).replace(QChar::ParagraphSeparator, u'\n');
  if (!filtered && Used() <= TextAreaLimit) return;

  holding_ = true;
  if (text.isUndoRedoEnabled() && text.isUndoAvailable()) {
    // Qt's step is taken back whole and what may enter goes in as a step of its own,
    // so undo and redo only ever reach states the area may hold.
    text.undo();
    text.clearUndoRedoStacks(QTextDocument::RedoStack);
    cursor.setPosition(position);
    cursor.setPosition(std::min(position + removed, text.characterCount() - 1),
                       QTextCursor::KeepAnchor);
  }
  // What came in gives way, from its end: what was there before stays.
  const QString fitting = CutToRoom(admitted, RoomFor(cursor));
  if (fitting.isEmpty()) {
    cursor.removeSelectedText();
  } else {
    cursor.insertText(fitting);
  }
  holding_ = false;
}

std::size_t LimitedTextEdit::Used() const {
  // characterCount() holds the text and one separator per block, the last one included.
  const QTextDocument* text = document();
  return static_cast<std::size_t>(text->characterCount() + text->blockCount() - 2);
}

bool LimitedTextEdit::EndsWithBreak() const { return document()->lastBlock().length() == 1; }

std::size_t LimitedTextEdit::RoomFor(const QTextCursor& cursor) const {
  std::size_t used = Used();
  if (cursor.hasSelection()) {
    const QTextDocument* text = document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const int breaks = text->findBlock(end).blockNumber() - text->findBlock(start).blockNumber();
    used -= static_cast<std::size_t>(end - start + breaks);
  }
  return used < TextAreaLimit ? TextAreaLimit - used : 0;
}

void LimitedTextEdit::InsertWithinLimit(QTextCursor& cursor, QStringView text) {
  const QString fitting = CutToRoom(text, RoomFor(cursor));
  if (!fitting.isEmpty()) cursor.insertText(fitting);
}

QString LimitedTextEdit::Admitted(QStringView text) {
  return AsQString(welinor::AdmittedText(AsU16(text)));
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
  // Enter with or without Shift starts a new line: a line has no other kind of break.
  if (event->matches(QKeySequence::InsertParagraphSeparator) ||
      event->matches(QKeySequence::InsertLineSeparator)) {
    QTextCursor cursor = textCursor();
    InsertWithinLimit(cursor, u"\n");
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return;
  }
  if (!IsTyping(*event)) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  const QString typed = CutToRoom(Admitted(event->text()), RoomFor(textCursor()));
  if (typed == event->text()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  if (typed.isEmpty()) return;
  QKeyEvent admitted(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                     event->nativeVirtualKey(), event->nativeModifiers(), typed,
                     event->isAutoRepeat(), static_cast<quint16>(event->count()));
  QPlainTextEdit::keyPressEvent(&admitted);
}

void LimitedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  const QString admitted = CutToRoom(Admitted(commit), RoomFor(textCursor()));
  if (admitted == commit) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent edited(event->preeditString(), event->attributes());
  edited.setCommitString(admitted, event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&edited);
  event->setAccepted(edited.isAccepted());
}

bool LimitedTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source != nullptr && source->hasText() && !NamesFiles(*source);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
  // Paste and drop both come here, the selection (if any) still in place.
  if (source == nullptr || !source->hasText() || NamesFiles(*source)) return;
  const QString fitting = CutToRoom(Admitted(source->text()), RoomFor(textCursor()));
  if (fitting.isEmpty()) return;
  QMimeData admitted;
  admitted.setText(fitting);
  QPlainTextEdit::insertFromMimeData(&admitted);
}

void LimitedTextEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  QPlainTextEdit::dragEnterEvent(event);
}

void LimitedTextEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  QPlainTextEdit::dragMoveEvent(event);
}

void LimitedTextEdit::dropEvent(QDropEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  QPlainTextEdit::dropEvent(event);
}

QMimeData* LimitedTextEdit::createMimeDataFromSelection() const {
  // selectedText() keeps every character as it is; the default copy would turn a
  // no-break space into a plain one.
  QString text = textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}
