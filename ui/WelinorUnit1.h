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
  ElementFileDialog* open_ = nullptr;
  ElementFileDialog* save_ = nullptr;
  QString openPath_;
  QString savePath_;
};

// The program's main window, set up by the program entry.
extern TFormularz* Formularz;
