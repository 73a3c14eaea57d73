#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>
#include <string>

class QWidget;

// Qt's own file dialog, which reads a name field holding a quotation mark as a list
// of quoted names ("a" "b"), and so would choose b.dat for a"b.dat. This one takes
// the field as the one name it is, for the system to take (POSIX) or refuse (Windows,
// as it refuses "<" and the other characters it keeps out of names).
class ElementFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // The path chosen at the last accept, absolute.
  QString ChosenPath() const;

 protected:
  void accept() override;
  // A path that names no file the program can take is refused while the dialog
  // is still up, so that another may be chosen.
  void done(int result) override;

 private:
  QString typed_;  // the name field's path, where it held a quotation mark
};

// Qt's own file dialog for element files (*.dat), starting in the current folder, named
// `name` for the tests that find it.
ElementFileDialog* NewFileDialog(QWidget* parent, const QString& name,
                                 QFileDialog::AcceptMode mode);

// Shows `dialog` and returns the native path chosen in it, or nothing when cancelled.
// Until a path has been chosen in it, each use starts as the first one did, whatever a
// cancelled use typed or where it went: in `folder` (the current folder when empty)
// with `firstName` in the name field; afterwards at `lastPath`, which it updates.
std::optional<std::string> RunFileDialog(ElementFileDialog& dialog, QString& lastPath,
                                         const QString& firstName, const QString& folder);

// Without a window manager nobody gives the keyboard back to the window a dialog was
// over once the dialog has gone, and the next key would go nowhere.
void ReturnKeyboard(QWidget* owner);
