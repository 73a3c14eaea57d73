#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "editor/editor_view.h"

class QFileDialog;
class QLabel;
class QMimeData;
class QTextCursor;
class TInfo;

namespace Ui {
class TFormularz;
}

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

// The image list Ikony: the tool bar's three images, in the order blank page, opening
// folder, floppy disk; the desktop theme's where it has them, the program's own otherwise.
QList<QIcon> Ikony();

// The main window: the editor's commands bound to menu, tool bar and shortcuts,
// and the view operations they work through.
class TFormularz : public QMainWindow, public welinor::EditorView {
  Q_OBJECT

 public:
  explicit TFormularz(QWidget* parent = nullptr);
  ~TFormularz() override;

  // The about window that About shows; one is made on first use when none is given.
  void SetAboutWindow(TInfo* info);

  std::size_t LineCount() const override;
  std::string GetLine(std::size_t index) const override;
  void InsertLine(std::size_t index, const std::string& text) override;
  void ClearText() override;
  bool FitsWhole(const std::string& text) const override;
  std::string KeyText() const override;
  void SetFileNameStatus(const std::string& text) override;
  std::optional<std::string> ChooseFileToOpen() override;
  std::optional<std::string> ChooseFileToSave() override;
  void ShowAbout() override;
  void CloseMainWindow() override;
  void ShowError(const std::string& message) override;

 public slots:
  void Nowy1Click();
  void Otwrz1Click();
  void Zapisz1Click();
  void Zamknij1Click();
  void Oprogramie1Click();

 private:
  // The lines as Save stores them.
  QStringList StoredLines() const;
  bool HoldsCrLfSymbols() const;
  // Lines when no block holds the CR and LF symbols side by side: one a block.
  std::size_t BlockLineCount() const;
  std::unique_ptr<Ui::TFormularz> ui_;
  QLabel* fileNamePanel_ = nullptr;
  TInfo* info_ = nullptr;
  // Created on first use; each keeps the path last chosen in it.
  QFileDialog* open_ = nullptr;
  QFileDialog* save_ = nullptr;
  QString openPath_;
  QString savePath_;
};

// The program's main window, set up by the program entry.
extern TFormularz* Formularz;
