#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <cstddef>

class QMimeData;
class QTextCursor;

// The text area Edytor. It holds at most welinor::TextAreaLimit characters, each
// line break counting two, whether text is typed, pasted, dropped or inserted;
// undo and redo only return to states it has held. Every character it holds has
// a Windows-1250 byte: others become "?" as they enter, and a lone CR or LF of a
// line shows as the symbol U+240D or U+240A.
class LimitedTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit LimitedTextEdit(QWidget* parent = nullptr);

  // Characters held, each line break counting two.
  std::size_t Used() const;
  // True when the area is empty or its last line has been closed by a break.
  bool EndsWithBreak() const;
  // Replaces the cursor's selection with as much of `text` as the limit lets in,
  // "\n" standing for a line break; nothing happens when none of it fits.
  void InsertWithinLimit(QTextCursor& cursor, QStringView text);

  // Text as it enters from the keyboard or the clipboard: every kind of line break
  // as "\n", and every character that has no Windows-1250 byte (NUL included) as "?".
  static QString Admitted(QStringView text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  // A drag of addresses, files or others, is no text for the area: it goes on to the window.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  // Room for text that replaces the cursor's selection.
  std::size_t RoomFor(const QTextCursor& cursor) const;
  // The last word on every change, whichever way the text came in (Qt's text control
  // inserts some, such as Unicode control characters, past the handlers above): what
  // came in is filtered and cut to the limit within the same undo step.
  void HoldChange(int position, int removed, int added);
  bool holding_ = false;
};
