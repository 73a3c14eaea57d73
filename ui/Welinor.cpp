// Program entry: the arguments, the main window, the about window made hidden, and
// the event loop until the main window closes.

#include <QApplication>
#include <QMessageBox>
#include <optional>
#include <string>

#include "editor/commands.h"
#include "storage/native_file.h"
#include "storage/replacement_file.h"
#include "ui/Unit1.h"
#include "ui/WelinorUnit1.h"
#include "ui/app_title.h"
#include "ui/command_line.h"
#include "ui/console_launcher.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/no_settings.h"
#include "ui/qt_warnings.h"
#include "ui/translations.h"

namespace {

// Prints what the arguments asked for, or how they were wrong, and returns the exit
// status: 1 when the text could not be written, as where the stream is closed.
// Started from Explorer a Windows program has no console to write to: the text
// shows in a box.
int Stop(const CommandLine& line, ProgramArguments& arguments) {
  const bool error = *line.exitStatus != 0;
  const std::string& text = error ? line.errors : line.output;
  if (WriteToConsole(text, error)) return *line.exitStatus;
#ifdef _WIN32
  std::optional<QApplication> application;
  if (QApplication::instance() == nullptr) {
    application.emplace(arguments.QtCount(), arguments.QtValues());
    KeepNoSettings();
  }
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, ApplicationTitle(),
                  QString::fromStdString(text).trimmed(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return *line.exitStatus;
#else
  (void)arguments;
  return 1;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  ProgramArguments arguments(argc, argv);
  // Help, the version and wrong usage need no display, and without one Qt would
  // end the program as it starts; only Qt's own options wait for Qt to take them.
  if (const CommandLine line = ReadCommandLine(arguments.All());
      line.exitStatus && (*line.exitStatus == 0 || !arguments.HoldsQtOptions()))
    return Stop(line, arguments);
  HideWineDpiAwarenessWarning();
  QApplication application(arguments.QtCount(), arguments.QtValues());
  // A Save-as cut short by Ctrl+C or a kill leaves no file behind.
  welinor::RemoveUnfinishedFilesOnSignals();
  KeepNoSettings();
  const CommandLine line = ReadCommandLine(arguments.Left());
  if (line.exitStatus) return Stop(line, arguments);
  ReleaseConsoleLauncher();
  InstallQtTranslations(application);
  InstallFontStandIns();
  // Lets the desktop match the running window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.welinor.Welinor"));

  Formularz = new TFormularz;
  // For the other windows and dialogs: the main window's icon, shared rather than made again.
  QApplication::setWindowIcon(Formularz->windowIcon());
  Formularz->show();
  Info = new TInfo(Formularz);
  Formularz->SetAboutWindow(Info);
  if (line.file) {
    AfterFirstFrame(*Formularz, [&line] { Formularz->OpenHandedIn(*line.file, line.key); });
  }

  const int result = QApplication::exec();

  welinor::BindFile({});
  delete Formularz;  // the about window with it
  Formularz = nullptr;
  Info = nullptr;
  return result;
}
