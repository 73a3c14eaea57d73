#include "ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <exception>
#include <filesystem>
#include <system_error>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "ui/app_title.h"
#include "ui/no_settings.h"

namespace {

// The name field's completer shows its list again whenever the folder it waits for has
// been read, even after the dialog has closed; the list would then sit over the main
// window and take the next key. Unbound from the field while the dialog is hidden, it
// has nowhere to show; the field binds it again when it takes the focus.
void ReleaseCompleters(QFileDialog& dialog) {
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    if (QCompleter* completer = field->completer()) {
      completer->popup()->hide();
      completer->setWidget(nullptr);
    }
  }
}

void BindCompleters(QFileDialog& dialog) {
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    if (QCompleter* completer = field->completer()) completer->setWidget(field);
  }
}

// Qt takes names as UTF-8 on every system (not the ANSI code page on Windows).
std::string NameBytes(const QString& name) { return name.toStdString(); }

// Why the path `chosen` in a dialog is refused, empty when it is not: a name that is
// not the one the system holds (a POSIX name that is not UTF-8, shown with U+FFFD
// like one that holds that character; a Windows name with half of a UTF-16 pair),
// or, on POSIX, something that exists and is no regular file.
std::string DialogRefusal(const QString& chosen, [[maybe_unused]] bool opening) {
  if (chosen.isEmpty()) return {};
#ifdef _WIN32
  if (!QStringView(chosen).isValidUtf16())
    return "the name holds half of a UTF-16 pair, which this program cannot take";
#else
  // Qt shows a name that is not UTF-8 with U+FFFD in place of its bytes: the name
  // given back then names another file, or none, unless no other file looks the same.
  const QFileInfo info(chosen);
  if (info.fileName().contains(QChar::ReplacementCharacter)) {
    const std::string bytes = NameBytes(info.fileName());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(NameBytes(info.path()), error)) {
      const std::string other = entry.path().filename().native();
      if (other != bytes && QString::fromStdString(other) == info.fileName())
        return "the name is not UTF-8, so the dialog cannot tell which file it is; hand the "
               "file to the program on its command line or by a drop instead";
    }
  }
  // Opening a pipe would reach the programs at its ends. Windows has none among its
  // files, and the storage layer refuses its device names before it opens anything.
  const welinor::NameLookup found = welinor::LookUpName(NameBytes(chosen));
  if (!found.notAFile.empty())
    return found.notAFile + (opening ? ", so it was not opened" : ", so nothing was written");
#endif
  return {};
}

}  // namespace

QString ElementFileDialog::ChosenPath() const {
  if (!typed_.isEmpty()) return typed_;
  const QStringList chosen = selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

void ElementFileDialog::accept() {
  typed_.clear();
  const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (field == nullptr || !field->text().contains(u'"')) {
    QFileDialog::accept();
    return;
  }
  // What Qt's own accept does with one name, but with the whole field as the name.
  QString path = QDir(directory()).absoluteFilePath(field->text());
  if (QFileInfo(path).isDir()) {
    setDirectory(path);
    return;
  }
  if (!defaultSuffix().isEmpty() && !QFileInfo(path).fileName().contains(u'.'))
    path += u'.' + defaultSuffix();
  if (acceptMode() == AcceptSave && QFileInfo::exists(path) && !testOption(DontConfirmOverwrite)) {
    const auto answer =
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(path).fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  typed_ = path;
  QDialog::accept();
}

void ElementFileDialog::done(int result) {
  if (result == Accepted) {
    std::string why;
    try {
      why = DialogRefusal(ChosenPath(), acceptMode() == AcceptOpen);
    } catch (const std::exception& error) {
      why = error.what();  // the folder could not be read to the end
    }
    if (!why.empty()) {
      QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                      QString::fromStdString(welinor::MessageWithFullStop(why)), QMessageBox::Ok,
                      this);
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return;
    }
  }
  QFileDialog::done(result);
}

ElementFileDialog* NewFileDialog(QWidget* parent, const QString& name,
                                 QFileDialog::AcceptMode mode) {
  auto* dialog = new ElementFileDialog(parent);
  dialog->setObjectName(name);
  // Qt's own dialog: the same on every desktop, and it adds nothing to the desktop's recent files.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  // Open takes a name that does not exist too; the command reports it.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("Pliki elementowe (*.dat)"));
  dialog->setDefaultSuffix(QStringLiteral("dat"));
  dialog->setDirectory(QDir::currentPath());
  // Qt's own dialog reads its settings when its widgets are made, here with the option.
  RemoveEmptyDialogSettings();
  return dialog;
}

void ReturnKeyboard(QWidget* owner) {
  if (owner != nullptr && owner->isVisible()) owner->activateWindow();
}

std::optional<std::string> RunFileDialog(ElementFileDialog& dialog, QString& lastPath,
                                         const QString& firstName, const QString& folder) {
  if (lastPath.isEmpty()) {
    dialog.setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      name->setText(firstName);
    }
  } else {
    dialog.selectFile(lastPath);
  }
  BindCompleters(dialog);
  const int result = dialog.exec();
  ReleaseCompleters(dialog);
  ReturnKeyboard(dialog.parentWidget());
  if (result != QDialog::Accepted) return std::nullopt;
  const QString chosen = dialog.ChosenPath();
  if (chosen.isEmpty()) return std::nullopt;
  lastPath = chosen;
  return NameBytes(QDir::toNativeSeparators(lastPath));
}
