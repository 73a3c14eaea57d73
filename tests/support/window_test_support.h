#pragma once

#include "tests/support/test_only.h"

// Helpers shared by the window test suites: the main window each test starts with,
// driving modal dialogs as a person would and making element files to open.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "tests/support/current_file_name.h"
#include "tests/support/test_support.h"
#include "ui/WelinorUnit1.h"
#include "ui/limited_text_edit.h"

namespace welinor::test {

// Writes `lines` as an element file under `key`.
inline void WriteElementFile(const std::string& path, const std::vector<std::string>& lines,
                             std::int32_t key) {
  ElementFile file = ElementFile::Create(path);
  for (const std::string& line : lines) file.Write(EncodeElement(TextToElement(line), key));
  file.Close();
}

// Runs `step` on the next modal widget of type T once it is up. Gives up after many
// tries, closing whatever modal is up, so that a missing dialog fails the test
// (the step never ran) instead of hanging it.
template <typename T>
void WhenModal(std::function<void(T&)> step, int triesLeft = 500) {
  QTimer::singleShot(triesLeft == 500 ? 0 : 10, [step = std::move(step), triesLeft]() mutable {
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
      if (modal->isVisible()) {
        step(*modal);
        return;
      }
    }
    if (triesLeft == 0) {
      qWarning("no modal %s came up", T::staticMetaObject.className());
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    WhenModal<T>(std::move(step), triesLeft - 1);
  });
}

// Types each character into `widget` as one key press carrying it, as a keyboard
// sends it (QTest::keyClicks takes ASCII only).
inline void TypeCharacters(QWidget& widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(i, length);
    i += length - 1;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
    QApplication::sendEvent(&widget, &release);
  }
}

// Makes `window` the active one, as a click on it would. The offscreen platform
// leaves the activation with a dialog that has closed, and a window counts as
// active while one of its dialogs is, so activateWindow() would do nothing.
inline void Activate(QWidget& window) {
  QWindow* handle = window.windowHandle();
  handle->requestActivate();
  if (!QTest::qWaitFor([handle] { return QGuiApplication::focusWindow() == handle; })) {
    qWarning("window not active");
  }
}

inline QLineEdit* FileNameEdit(QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Goes to the folder of `path` in the dialog, types its file name and accepts it
// with Enter, as a person would.
inline void TypeAndAccept(QFileDialog& dialog, const QString& path) {
  const QFileInfo file(path);
  if (file.isAbsolute()) dialog.setDirectory(file.absolutePath());
  QLineEdit* edit = FileNameEdit(dialog);
  // With the focus elsewhere the dialog would overwrite the field with what its list selects.
  Activate(dialog);
  edit->setFocus();
  edit->clear();
  TypeCharacters(*edit, file.isAbsolute() ? file.fileName() : path);
  // The offscreen platform would leave the completion list up, holding the keyboard.
  if (QCompleter* completer = edit->completer()) completer->popup()->hide();
  QTest::keyClick(edit, Qt::Key_Return);
}

inline void Cancel(QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }

// What the main window's test suites share: each test function gets a fresh main
// window, shown and active, over a fresh scratch folder that is the working folder
// (where the dialogs start), with no file bound.
class MainWindowTest : public QObject {
 protected:
  // From the suite's init() and cleanup(). A failed step fails the test before it runs.
  void ShowWindow() {
    unbound_.emplace();
    folder_ = std::make_unique<TempDir>();
    QVERIFY(QDir::setCurrent(QString::fromStdString(folder_->Path().string())));
    window_ = std::make_unique<TFormularz>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void CloseWindow() {
    window_.reset();
    QDir::setCurrent(QDir::tempPath());
    folder_.reset();
    unbound_.reset();
  }

  LimitedTextEdit& Edytor() const {
    return *window_->findChild<LimitedTextEdit*>(QStringLiteral("Edytor"));
  }
  QLineEdit& Klucz() const { return *window_->findChild<QLineEdit*>(QStringLiteral("Klucz")); }

  // Runs the command behind the shortcut from the text area.
  void Press(const QKeySequence& keys) const {
    Activate(*window_);
    Edytor().setFocus();
    QTest::keySequence(&Edytor(), keys);
  }
  // Runs the command behind `keys` and types `path` into the file dialog it opens.
  void ChooseThroughTheDialog(const QKeySequence& keys, const QString& path) const {
    WhenModal<QFileDialog>([path](QFileDialog& dialog) { TypeAndAccept(dialog, path); });
    Press(keys);
  }

  std::unique_ptr<TFormularz> window_;
  std::unique_ptr<TempDir> folder_;

 private:
  std::optional<CurrentFileNameReset> unbound_;
};

// The lines a file holds, read back through the element file under `key`.
inline std::vector<std::string> ReadElementFile(const std::string& path, std::int32_t key) {
  ElementFile file = ElementFile::OpenExisting(path);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(ElementToText(DecodeElement(file.Read(), key)));
  file.Close();
  return lines;
}

}  // namespace welinor::test
