#pragma once

#include "tests/support/test_only.h"

// Helpers shared by the window test suites: driving modal dialogs as a person would
// and making element files to open.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"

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

}  // namespace welinor::test
