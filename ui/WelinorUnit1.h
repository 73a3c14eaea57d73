#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "editor/editor_view.h"

class ElementFileDialog;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class TInfo;

namespace Ui {
class TFormularz;
}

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

  // Opens the file `name` (as handed in: UTF-8, on POSIX any bytes; relative to the
  // current folder) handed in from outside, by the command line or a drop, through
  // Open as if chosen in its dialog: under `key`, put in the key field, when given,
  // else under the key the file's elements single out. A file whose key cannot be
  // told, or too short to hold an element, is left unopened and nothing changes but
  // for a message; so is what is no regular file. An empty file opens under the key
  // field's key. Other failures show as Open's do. Either way both dialogs start
  // next in the file's folder.
  void OpenHandedIn(const std::string& name, const std::optional<std::string>& key);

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

 protected:
  // One local file dropped anywhere on the window is opened; the text area takes text.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  ElementFileDialog* open_ = nullptr;
  ElementFileDialog* save_ = nullptr;
  QString openPath_;
  // The path that the next Open takes instead of asking its dialog.
  std::optional<std::string> handedIn_;
  QString savePath_;
  // Where both dialogs start until a path is chosen in each: the folder of the last
  // file handed in; the current folder before any.
  QString dialogFolder_;
  void ShowKeyUnknown(const std::string& path);
};

// The program's main window, set up by the program entry.
extern TFormularz* Formularz;
