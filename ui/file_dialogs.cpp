#include "ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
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

QFileDialog* NewFileDialog(QWidget* parent, const QString& name, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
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

std::optional<std::string> RunFileDialog(QFileDialog& dialog, QString& lastPath,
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
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  lastPath = chosen.front();
  return QDir::toNativeSeparators(lastPath).toStdString();
}
