// Program entry: the arguments, the main window, the about window made hidden, and
// the event loop until the main window closes. Qt takes its own options first, but
// for help and the version, which need no display.

#include <QApplication>
#include <QMessageBox>
#include <optional>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "storage/native_file.h"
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

bool AsksToPrint(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") return false;
    if (argument == "-h" || argument == "--help" || argument == "--version") return true;
  }
  return false;
}

// Prints what the arguments asked for, or how they were wrong, and returns the exit
// status. Started from Explorer there is no console to write to: the text shows in a box.
int Stop(const CommandLine& line, int& argc, char** argv) {
  const bool error = *line.exitStatus != 0;
  const std::string& text = error ? line.errors : line.output;
  if (WriteToConsole(text, error)) return *line.exitStatus;
  std::optional<QApplication> application;
  if (QApplication::instance() == nullptr) {
    application.emplace(argc, argv);
    KeepNoSettings();
  }
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, ApplicationTitle(),
                  QString::fromStdString(text).trimmed(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return *line.exitStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AsksToPrint(argc, argv)) {
    const CommandLine line = ReadCommandLine(welinor::Utf8Arguments(argc, argv));
    if (line.exitStatus) return Stop(line, argc, argv);
  }
  HideWineDpiAwarenessWarning();
  QApplication application(argc, argv);
  // A Save-as cut short by Ctrl+C or a kill leaves no file behind.
  welinor::RemoveUnfinishedFilesOnSignals();
  KeepNoSettings();
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments())
    arguments.push_back(argument.toStdString());
  const CommandLine line = ReadCommandLine(arguments);
  if (line.exitStatus) return Stop(line, argc, argv);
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

  welinor::CurrentFileName.clear();
  delete Formularz;  // the about window with it
  Formularz = nullptr;
  Info = nullptr;
  return result;
}
