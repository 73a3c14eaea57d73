#include "ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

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
                                         const QString& firstName) {
  if (lastPath.isEmpty()) {
    dialog.setDirectory(QDir::currentPath());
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
  return QDir::toNativeSeparators(lastPath).toStdString();
}
