// Where the two windows open on the screen the test runs on: CTest runs this on screens
// where they fit and, at QT_SCALE_FACTOR=2, where they do not.

#include <QApplication>
#include <QScreen>
#include <QtTest>

#include "tests/support/window_test_main.h"
#include "ui/Unit1.h"
#include "ui/WelinorUnit1.h"
#include "ui/fonts.h"

namespace {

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
    const bool fits = outer.width() <= room.width() && outer.height() <= room.height();
    qInfo("screen %dx%d at scale %g: window %dx%d at %d,%d", room.width(), room.height(),
          window.devicePixelRatioF(), outer.width(), outer.height(), outer.x(), outer.y());
    QCOMPARE(outer.topLeft(), Expected(designed, outer.size(), room));
    if (fits) QVERIFY(room.contains(outer));
    window.hide();
  }
}

WELINOR_WINDOW_TEST_MAIN(WindowPlaceTest)
#include "window_place_test.moc"
