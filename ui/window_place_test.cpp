// Where the two windows open on the screen the test runs on: CTest runs this on screens
// where they fit and, at QT_SCALE_FACTOR=2, where they do not.

#include <QApplication>
#include <QScreen>
#include <QtTest>
#include <cstdlib>

#include "tests/support/window_test_main.h"
#include "ui/Unit1.h"
#include "ui/WelinorUnit1.h"
#include "ui/fonts.h"

#ifdef _WIN32
#include <dwmapi.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// What Windows itself holds of the window and its monitor's work area (the screen less
// the taskbar), in the device pixels the program's DPI awareness sees: Qt's own idea of
// the frame may differ from the frame Windows draws.
struct SystemPlace {
  QRect window;
  QRect workArea;
};
QRect FromRect(const RECT& rect) {
  return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}
SystemPlace PlaceOf(const QWidget& window) {
  const auto handle = reinterpret_cast<HWND>(window.winId());
  RECT outer{};
  // The frame as drawn; Windows 10 adds invisible resize borders to the window's rectangle.
  if (::DwmGetWindowAttribute(handle, DWMWA_EXTENDED_FRAME_BOUNDS, &outer, sizeof outer) != S_OK)
    ::GetWindowRect(handle, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor);
  return {FromRect(outer), FromRect(monitor.rcWork)};
}
#endif

// The designed outer corner where the window fits; otherwise the corner moved only as far
// as it must to put the whole window on the available area, or its top left corner.
QPoint Expected(QPoint designed, QSize outer, const QRect& room) {
  QPoint corner = designed;
  if (corner.x() + outer.width() > room.x() + room.width()) {
    corner.setX(room.x() + room.width() - outer.width());
  }
  if (corner.y() + outer.height() > room.y() + room.height()) {
    corner.setY(room.y() + room.height() - outer.height());
  }
  return {std::max(corner.x(), room.x()), std::max(corner.y(), room.y())};
}

}  // namespace

class WindowPlaceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InstallFontStandIns(); }
  void WindowsOpenAtTheirPlaceOrAsNearAsTheScreenAllows_data();
  void WindowsOpenAtTheirPlaceOrAsNearAsTheScreenAllows();
};

void WindowPlaceTest::WindowsOpenAtTheirPlaceOrAsNearAsTheScreenAllows_data() {
  QTest::addColumn<bool>("about");
  QTest::addColumn<QPoint>("designed");
  QTest::newRow("main window") << false << QPoint(287, 195);
  QTest::newRow("about window") << true << QPoint(274, 105);
}

void WindowPlaceTest::WindowsOpenAtTheirPlaceOrAsNearAsTheScreenAllows() {
  QFETCH(bool, about);
  QFETCH(QPoint, designed);
  TFormularz main;
  TInfo info(&main);
  QWidget& window = about ? static_cast<QWidget&>(info) : main;
  // Twice: a window shown again opens at the same place.
  for (int show = 0; show < 2; ++show) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect room = window.screen()->availableGeometry();
    const QRect outer = window.frameGeometry();
    qInfo("screen %dx%d at scale %g: window %dx%d at %d,%d", room.width(), room.height(),
          window.devicePixelRatioF(), outer.width(), outer.height(), outer.x(), outer.y());
#ifdef _WIN32
    // Windows' own rectangles decide, in device pixels. Qt may misjudge the frame by a
    // few pixels, and by that much (and one of rounding) the corner may stand off the
    // designed place, never past the work area's edge.
    // Placed once shown: the events of the show come first.
    const auto fitsOrCorner = [&window] {
      const SystemPlace place = PlaceOf(window);
      if (place.window.width() <= place.workArea.width() &&
          place.window.height() <= place.workArea.height())
        return place.workArea.contains(place.window);
      return place.window.topLeft() == place.workArea.topLeft();
    };
    QTRY_VERIFY_WITH_TIMEOUT(fitsOrCorner(), 2000);
    const SystemPlace system = PlaceOf(window);
    const double scale = window.devicePixelRatioF();
    qInfo("by Windows: work area %d,%d %dx%d, window %d,%d %dx%d", system.workArea.x(),
          system.workArea.y(), system.workArea.width(), system.workArea.height(), system.window.x(),
          system.window.y(), system.window.width(), system.window.height());
    if (system.window.width() <= system.workArea.width() &&
        system.window.height() <= system.workArea.height()) {
      QVERIFY2(system.workArea.contains(system.window), "the window leaves the work area");
    } else {
      QCOMPARE(system.window.topLeft(), system.workArea.topLeft());
    }
    const QPoint wanted =
        Expected(QPoint(qRound(designed.x() * scale), qRound(designed.y() * scale)),
                 system.window.size(), system.workArea);
    const QPoint off = system.window.topLeft() - wanted;
    const int slackX = std::abs(qRound(outer.width() * scale) - system.window.width()) + 1;
    const int slackY = std::abs(qRound(outer.height() * scale) - system.window.height()) + 1;
    QVERIFY2(std::abs(off.x()) <= slackX && std::abs(off.y()) <= slackY,
             qPrintable(QStringLiteral("the window stands %1,%2 px off its place %3,%4")
                            .arg(off.x())
                            .arg(off.y())
                            .arg(wanted.x())
                            .arg(wanted.y())));
#else
    QCOMPARE(outer.topLeft(), Expected(designed, outer.size(), room));
    if (outer.width() <= room.width() && outer.height() <= room.height())
      QVERIFY(room.contains(outer));
#endif
    window.hide();
  }
}

WELINOR_WINDOW_TEST_MAIN(WindowPlaceTest)
#include "window_place_test.moc"
