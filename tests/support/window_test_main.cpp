#include "tests/support/window_test_main.h"

#include <QApplication>
#include <QByteArray>
#include <QtTest>
#include <optional>

#include "tests/support/test_support.h"
#include "ui/no_settings.h"

namespace welinor::test {
namespace {

// Made before the application and removed after it, with whatever landed in them.
struct UserFolders {
  TempDir home;
  TempDir config;
  TempDir data;
  TempDir cache;
};
std::optional<UserFolders> Folders;

QString Shown(const TempDir& folder) { return QString::fromStdString(folder.Path().string()); }

void PointAt(const char* variable, const TempDir& folder) {
  qputenv(variable, QByteArray::fromStdString(folder.Path().string()));
}

}  // namespace

QString UserHome() { return Shown(Folders->home); }
QString UserConfigHome() { return Shown(Folders->config); }

}  // namespace welinor::test

int main(int argc, char** argv) {
  using namespace welinor::test;
  Folders.emplace();
  PointAt("HOME", Folders->home);
  PointAt("XDG_CONFIG_HOME", Folders->config);
  PointAt("XDG_DATA_HOME", Folders->data);
  PointAt("XDG_CACHE_HOME", Folders->cache);
  PrepareWindowTest();
  int result = 0;
  {
    QApplication application(argc, argv);
    KeepNoSettings();
    application.setAttribute(Qt::AA_Use96Dpi, true);
    // Tests close and reopen windows; the last one closed must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::unique_ptr<QObject> test = MakeWindowTest();
    result = QTest::qExec(test.get(), argc, argv);
  }
  Folders.reset();
  return result;
}
