// Program entry: the main window, the about window made hidden, and the
// event loop until the main window closes. No arguments are read beyond Qt's own.

#include <QApplication>

#include "editor/commands.h"
#include "storage/native_file.h"
#include "ui/Unit1.h"
#include "ui/WelinorUnit1.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/no_settings.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // A Save-as cut short by Ctrl+C or a kill leaves no file behind.
  welinor::RemoveUnfinishedFilesOnSignals();
  KeepNoSettings();
  InstallQtTranslations(application);
  InstallFontStandIns();
  // Lets the desktop match the running window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.welinor.Welinor"));

  Formularz = new TFormularz;
  Formularz->show();
  // For the other windows and dialogs; none of them opens before the main window is up.
  AfterFirstFrame(*Formularz, [] { QApplication::setWindowIcon(WelinorIcon("welinor")); });
  Info = new TInfo(Formularz);
  Formularz->SetAboutWindow(Info);

  const int result = QApplication::exec();

  welinor::CurrentFileName.clear();
  delete Formularz;  // the about window with it
  Formularz = nullptr;
  Info = nullptr;
  return result;
}
