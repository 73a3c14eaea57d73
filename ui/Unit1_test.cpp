// Mouse clicks go through the window system, so modal blocking applies to them as to a person's.
#define QTEST_QPA_MOUSE_HANDLING

#include "ui/Unit1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "tests/support/window_test_main.h"
#include "ui/fonts.h"

namespace {

// itemsAsDesigned compares these three texts with the labels letter for letter, so any change of
// wording in the form has to be made here too, spelling and spaces included.
const QString kTextA = QStringLiteral(
    "Program do tworzenia plików elementowych typu *.dat. Utworzone w nim pliki mogą być "
    "otwierane i edytowane wyłącznie w Welinorze lub w zarejestrowanej wersji programiu Game "
    "Maker 6.1 z dodatkową biblioteką Brunsel.dll mojego autorstwa, która umożliwia obsługę "
    "plików elementowych z pozycji Game Makera.");

const QString kTextB = QStringLiteral(
    "Wersja ta zawiera ulepszone kodowanie danych. Teraz, aby odczytać plik *.dat należy "
    "PRZEDTEM podać klucz jakim został on zakodowany (Małe pole tekstowe nad stopką edytora), to "
    "samo dotyczy zapisu - należy pamiętać o ustawieniu klucza szyfrującego. W poprzedniej "
    "wersji dane były kodowane jednakowym kluczem, co pozwalało na podglądanie plików innych "
    "użytkowników. W nowej wersji jest to wykluczone :)");

const QString kTextC = QStringLiteral(
    "Struktura pliku elementowego (zwanego też plikiem typowanym) przypomina tablicę danych "
    "określotego typu (w naszym przypadku typem tym jest ciąg znaków), więc każdy kolejny "
    "element tej struktury posiada swój indeks liczony od zera, który należy podawać odwołując "
    "się do żądanego elementu. Program Welinor umożliwia edycję plków elementowych (utworzonych "
    "za pomocą wyżej wymienionych aplikacji) w trybie tekstowym, co oznacza że każdy wiersz pola "
    "tekstowego (o maksymalnej długości 1024 znaków) jest traktowany jako pojedynczy element "
    "pliku i podczas zpisu nadawany jest mu odpowiedni indeks.");

// The caption a widget shows, whatever kind it is.
QString Caption(const QWidget* widget) {
  // The three kinds share no common accessor for their caption, so each cast is tried in turn; a
  // cast that does not fit gives null and falls through to the next.
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  // A widget of any other kind yields an empty string, so Snapshot can call this on whatever
  // findChildren returns.
  return {};
}

// Everything a person can see of the window, to tell whether a later show differs.
QStringList Snapshot(const TInfo& info) {
  // The first entry is the window itself; as designed it reads "Informacje o programie 274,105
  // 456x571".
  QStringList items{QStringLiteral("%1 %2,%3 %4x%5")
                        .arg(info.windowTitle())
                        .arg(info.x())
                        .arg(info.y())
                        .arg(info.width())
                        .arg(info.height())};
  // The search goes through all levels, so labels inside nested group boxes are included. The
  // entries keep the order of the object tree, and shownAgainUnchanged compares them in that
  // order.
  for (const QWidget* child : info.findChildren<QWidget*>()) {
    const QRect r = child->geometry();
    // Visibility and enabled state come out as 1 or 0, so Button1 in an open window reads "Button1
    // 8,544 441x25 1 1 Wyjście". A snapshot has to be taken while the window is up, since children
    // of a hidden window count as not visible. The caption goes in last, so a percent sign in it
    // cannot be taken for a placeholder by a later arg().
    items << QStringLiteral("%1 %2,%3 %4x%5 %6 %7 %8")
                 .arg(child->objectName())
                 .arg(r.x())
                 .arg(r.y())
                 .arg(r.width())
                 .arg(r.height())
                 .arg(child->isVisible())
                 .arg(child->isEnabled())
                 .arg(Caption(child));
  }
  return items;
}

// Shows the window with exec(), as About does, and runs `action` inside its event loop once it
// is active. If the action leaves the window open, it is closed directly so the test cannot hang.
struct ModalRun {
  bool active = false;
  // Kept for comparing addresses; null when no modal widget was up.
  QWidget* modalWidget = nullptr;
  // Read before the forced close, so it tells what the action itself achieved.
  bool stillShownAfterAction = false;
};

// exec() blocks until the window closes, so the work is queued first and runs from inside exec()'s
// own event loop. The lambda may hold `run` by reference because exec() cannot return before the
// lambda has finished, even when the action closes the window.
ModalRun RunModal(TInfo& info, const std::function<void()>& action) {
  ModalRun run;
  QPointer<TInfo> guard(&info);
  QTimer::singleShot(0, &info, [&run, guard, action] {
    // A transient window counts as active while its owner is, so ask who is active instead.
    run.active = QTest::qWaitFor([guard] { return QApplication::activeWindow() == guard; });
    // Read before the action, which may close the window and end its modality.
    run.modalWidget = QApplication::activeModalWidget();
    action();
    // Delivers what the action left in the event queue, so that a close still on its way is not
    // mistaken for a window that stayed open.
    QCoreApplication::processEvents();
    run.stillShownAfterAction = guard && guard->isVisible();
    // done() ends exec() without passing through the key and button handling under test, so the
    // run finishes even where those do not close the window.
    if (run.stillShownAfterAction) guard->done(QDialog::Rejected);
  });
  info.exec();
  return run;
}

}  // namespace

// Each test function builds its own TInfo, so no state carries over from one to the next. Qt Test
// calls the private slots in the order declared, and a slot whose name ends in _data supplies the
// rows for the slot it is named after.
class TInfoTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void itemsAsDesigned_data();
  void itemsAsDesigned();
  void windowAsDesigned();
  void fontsAskedForByName();
  void longTextsWrap();
  void textsFitTheirBoxes();
  void buttonHasFocusWhenShown();
  void modalOverItsOwner();
  void closing_data();
  void closing();
  void shownAgainUnchanged();
};

// Qt Test runs this once before the other slots, so the call comes before any TInfo is built and
// measured.
void TInfoTest::initTestCase() { InstallFontStandIns(); }

void TInfoTest::itemsAsDesigned_data() {
  QTest::addColumn<QString>("parentName");
  QTest::addColumn<QString>("className");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");

  // A geometry without a size gives the place only, as the design does for one-line labels.
  struct Item {
    // Doubles as the row's tag, which itemsAsDesigned turns back into the object name it looks up.
    const char* name;
    const char* parent;
    const char* className;
    // Relative to the parent, not to the window.
    QRect geometry;
    QString caption;
  };
  // The two labels inside GroupBox4 have no row here; windowAsDesigned checks them.
  const Item items[] = {
      {"Panel1", "TInfo", "QLabel", {8, 8, 441, 41}, QStringLiteral("Welinor 1.2 Info")},
      {"GroupBox3", "TInfo", "QGroupBox", {8, 56, 441, 89}, QStringLiteral("Opis programu")},
      {"Label1", "GroupBox3", "QLabel", {8, 24, 425, 52}, kTextA},
      {"GroupBox5",
       "TInfo",
       "QGroupBox",
       {8, 152, 441, 97},
       QStringLiteral("Welinor 1.2 - Co nowego?")},
      {"Label2", "GroupBox5", "QLabel", {8, 24, 425, 65}, kTextB},
      {"GroupBox2",
       "TInfo",
       "QGroupBox",
       {8, 256, 441, 177},
       QStringLiteral("Co to jest plik elementowy *.dat ? ")},
      {"Label3", "GroupBox2", "QLabel", {8, 24, 289, 143}, kTextC},
      {"GroupBox1",
       "GroupBox2",
       "QGroupBox",
       {304, 24, 129, 145},
       QStringLiteral("Struktura pliku *.dat ")},
      {"Label4", "GroupBox1", "QLabel", {8, 33, 0, 0}, QStringLiteral("[0] element danych (...)")},
      {"Label5", "GroupBox1", "QLabel", {8, 53, 0, 0}, QStringLiteral("[1] element danych (...)")},
      {"Label6", "GroupBox1", "QLabel", {8, 73, 0, 0}, QStringLiteral("[3] element danych (...)")},
      {"Label7", "GroupBox1", "QLabel", {10, 89, 0, 0}, QStringLiteral("...")},
      {"Label8", "GroupBox1", "QLabel", {8, 108, 0, 0}, QStringLiteral("[n] element danych (...)")},
      {"GroupBox4", "TInfo", "QGroupBox", {8, 440, 441, 97}, QStringLiteral("Od autora")},
      {"Button1", "TInfo", "QPushButton", {8, 544, 441, 25}, QStringLiteral("Wyjście")},
  };
  for (const Item& item : items) {
    // The values must follow the order of the addColumn() calls above. Plain C strings are stored
    // as QString, which matches the columns' declared type.
    QTest::newRow(item.name) << item.parent << item.className << item.geometry << item.caption;
  }
}

void TInfoTest::itemsAsDesigned() {
  QFETCH(QString, parentName);
  QFETCH(QString, className);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);

  TInfo info;
  const QString name = QString::fromLatin1(QTest::currentDataTag());
  auto* widget = info.findChild<QWidget*>(name);
  // A failed check returns from the function, so the lines below never touch a null widget.
  QVERIFY2(widget != nullptr, qPrintable(name));
  // The direct parent matters because the position compared below is counted from it.
  QCOMPARE(widget->parentWidget()->objectName(), parentName);
  QVERIFY(widget->inherits(className.toLatin1().constData()));
  QCOMPARE(widget->pos(), geometry.topLeft());
  // QRect is valid only with a width and height above zero. Label4's {8, 33, 0, 0} is not, so its
  // place (8, 33) is compared and its size is left to the font; Panel1's {8, 8, 441, 41} is
  // compared in full.
  if (geometry.isValid()) QCOMPARE(widget->size(), geometry.size());
  QCOMPARE(Caption(widget), caption);
}

void TInfoTest::windowAsDesigned() {
  TInfo info;
  QVERIFY(!info.isVisible());  // created hidden; only About shows it
  QCOMPARE(info.windowTitle(), QStringLiteral("Informacje o programie"));
  info.show();
  QVERIFY(QTest::qWaitForWindowExposed(&info));
  QCOMPARE(info.size(), QSize(456, 571));
  QCOMPARE(info.pos(), QPoint(274, 105));
  // Equal limits mean the user cannot resize the window.
  QCOMPARE(info.minimumSize(), info.maximumSize());

  // The maker's note and contact line are ours to word; they must be there and not empty.
  auto* groupBox4 = info.findChild<QGroupBox*>("GroupBox4");
  const auto notes = groupBox4->findChildren<QLabel*>();
  QCOMPARE(notes.size(), 2);
  QCOMPARE(notes[0]->pos(), QPoint(8, 24));
  QCOMPARE(notes[0]->size(), QSize(423, 39));
  // Place only, as for the other one-line labels.
  QCOMPARE(notes[1]->pos(), QPoint(8, 72));
  for (const QLabel* note : notes) QVERIFY(!note->text().trimmed().isEmpty());

  // The only part that takes the focus is the button, so it is first in tab order.
  QWidget* first = info.nextInFocusChain();
  while (first != &info && first->focusPolicy() == Qt::NoFocus) first = first->nextInFocusChain();
  // The focus chain is a ring, so the walk ends at the window itself when nothing takes the focus,
  // and the name then fails to match.
  QCOMPARE(first->objectName(), QStringLiteral("Button1"));
}

// QFont reports the face that was asked for, not the one found, so these checks hold on a machine
// without it. What was actually found is the concern of textsFitTheirBoxes.
void TInfoTest::fontsAskedForByName() {
  TInfo info;
  QCOMPARE(info.font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(info.font().pointSize(), 8);
  QCOMPARE(info.font().styleHint(), QFont::SansSerif);
  QVERIFY(!info.font().bold());

  // Panel1's caption: the window's face, bold, 10 points; the rest keep the window's font.
  const QFont panel = info.findChild<QLabel*>("Panel1")->font();
  QCOMPARE(panel.family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(panel.styleHint(), QFont::SansSerif);
  QCOMPARE(panel.pointSize(), 10);
  QVERIFY(panel.bold());
  for (const QWidget* child : info.findChildren<QWidget*>()) {
    if (child->objectName() == QLatin1String("Panel1")) continue;
    QCOMPARE(child->font(), info.font());
  }
}

void TInfoTest::longTextsWrap() {
  TInfo info;
  for (const char* name : {"Label1", "Label2", "Label3", "Label9"}) {
    auto* label = info.findChild<QLabel*>(name);
    QVERIFY2(label->wordWrap(), name);
    QVERIFY2(label->alignment() & Qt::AlignTop, name);
    // Plain text keeps QLabel from guessing whether a caption is markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
  }
  for (const char* name : {"Label4", "Label5", "Label6", "Label7", "Label8", "Label10"}) {
    QVERIFY2(!info.findChild<QLabel*>(name)->wordWrap(), name);
  }
}

void TInfoTest::textsFitTheirBoxes() {
  TInfo info;
  info.show();
  QVERIFY(QTest::qWaitForWindowExposed(&info));
  // QFontInfo gives the face really in use. It is checked first because the widths and heights
  // measured below mean little in a face of other proportions.
  const QString face = QFontInfo(info.font()).family();
  QVERIFY2(QStringList({"Microsoft Sans Serif", "MS Sans Serif", "Liberation Sans", "Arial"})
               .contains(face),
           qPrintable(face + " stands in for the design's face; fonts-liberation is missing"));

  for (const QLabel* label : info.findChildren<QLabel*>()) {
    const QString name = label->objectName();
    const QRect inside = label->contentsRect();
    if (label->wordWrap()) {
      // Asks how tall the text gets when wrapped at the label's real width: Label1, 425 wide, may
      // need at most 52.
      QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
    } else {
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= inside.width(),
               qPrintable(name));
      QVERIFY2(label->fontMetrics().height() <= inside.height(), qPrintable(name));
    }
    // Nothing may stick out of the box the label stands in.
    QVERIFY2(label->parentWidget()->rect().contains(label->geometry()), qPrintable(name));
  }
  for (const QGroupBox* group : info.findChildren<QGroupBox*>()) {
    // GroupBox1 is 129 wide, so its title must measure less than 113.
    QVERIFY2(group->fontMetrics().horizontalAdvance(group->title()) < group->width() - 16,
             qPrintable(group->objectName()));
  }
}

void TInfoTest::buttonHasFocusWhenShown() {
  TInfo info;
  info.show();
  // Without an active window there is no focus widget to ask for, so the wait has to come first.
  QVERIFY(QTest::qWaitForWindowActive(&info));
  QCOMPARE(QApplication::focusWidget(), info.findChild<QPushButton*>("Button1"));
}

void TInfoTest::modalOverItsOwner() {
  QWidget owner;
  auto* ownerButton = new QPushButton(QStringLiteral("owner"), &owner);
  owner.show();
  QVERIFY(QTest::qWaitForWindowExposed(&owner));
  QSignalSpy ownerClicks(ownerButton, &QPushButton::clicked);

  // Declared after its owner and so destroyed before it; the other way round the owner would try
  // to delete this stack object as its child.
  TInfo info(&owner);
  QWidget* focusInside = nullptr;
  bool ownerBlocked = false;
  const ModalRun run = RunModal(info, [&] {
    focusInside = QApplication::focusWidget();
    // A click on the owner while the about window is up must not reach it.
    QTest::mouseClick(ownerButton, Qt::LeftButton);
    // Sampled inside the run, while the about window still blocks the owner.
    ownerBlocked = ownerClicks.isEmpty();
    QTest::mouseClick(info.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  });

  QVERIFY(run.active);
  QCOMPARE(run.modalWidget, &info);
  QCOMPARE(focusInside, info.findChild<QPushButton*>("Button1"));
  QVERIFY(ownerBlocked);
  QVERIFY(!run.stillShownAfterAction);
  QTRY_VERIFY(!info.isVisible());
  QCOMPARE(QApplication::activeModalWidget(), nullptr);

  // With the about window gone the owner takes input again.
  QTest::mouseClick(ownerButton, Qt::LeftButton);
  // The spy has counted since before the about window opened, so exactly one click also confirms
  // that the blocked one did not arrive late.
  QCOMPARE(ownerClicks.size(), 1);
}

void TInfoTest::closing_data() {
  QTest::addColumn<std::function<void(TInfo&)>>("action");
  QTest::addColumn<bool>("closes");

  // The rows run after this function has returned, so the action that uses this helper captures it
  // by value; a reference would dangle.
  auto button = [](TInfo& info) { return info.findChild<QPushButton*>("Button1"); };
  QTest::newRow("click on Wyjscie") << std::function<void(TInfo&)>([=](TInfo& info) {
    QTest::mouseClick(button(info), Qt::LeftButton);
  }) << true;
  QTest::newRow("Space on the focused button") << std::function<void(TInfo&)>([](TInfo& info) {
    // Keys go to the window rather than to the button, so this row and the next also depend on
    // Button1 holding the focus.
    QTest::keyClick(info.windowHandle(), Qt::Key_Space);
  }) << true;
  QTest::newRow("Enter on the focused button") << std::function<void(TInfo&)>([](TInfo& info) {
    QTest::keyClick(info.windowHandle(), Qt::Key_Return);
  }) << true;
  QTest::newRow("close box") << std::function<void(TInfo&)>([](TInfo& info) {
    info.windowHandle()->close();
  }) << true;
  // TInfo::keyPressEvent swallows this key, so RunModal has to close the window afterwards.
  QTest::newRow("Escape") << std::function<void(TInfo&)>([](TInfo& info) {
    QTest::keyClick(info.windowHandle(), Qt::Key_Escape);
  }) << false;
}

void TInfoTest::closing() {
  QFETCH(std::function<void(TInfo&)>, action);
  QFETCH(bool, closes);

  TInfo info;
  const ModalRun run = RunModal(info, [&] { action(info); });
  QVERIFY(run.active);
  QCOMPARE(run.modalWidget, &info);
  // For Escape `closes` is false, so the window must still be up after the action. It is hidden by
  // the end in either case, because RunModal closes what the action left open.
  QCOMPARE(run.stillShownAfterAction, !closes);
  QTRY_VERIFY(!info.isVisible());
}

void TInfoTest::shownAgainUnchanged() {
  // One object serves both runs, since the point is what a first showing leaves behind for the
  // second.
  TInfo info;
  QStringList first;
  QWidget* focusFirst = nullptr;
  const ModalRun once = RunModal(info, [&] {
    // Taken before the close, while the children still count as visible.
    first = Snapshot(info);
    focusFirst = QApplication::focusWidget();
    info.windowHandle()->close();
  });
  QVERIFY(once.active);
  QVERIFY(!once.stillShownAfterAction);
  QVERIFY(!info.isVisible());

  QStringList second;
  QWidget* focusSecond = nullptr;
  const ModalRun again = RunModal(info, [&] {
    second = Snapshot(info);
    focusSecond = QApplication::focusWidget();
    // The first run ended by the close box and this one ends by the button, so both ways out are
    // used on the same window.
    QTest::mouseClick(info.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  });
  QVERIFY(again.active);
  QCOMPARE(again.modalWidget, &info);
  QCOMPARE(second, first);
  QCOMPARE(focusSecond, focusFirst);
  // The comparison above would also pass if both were null; naming the button rules that out.
  QCOMPARE(focusSecond, info.findChild<QPushButton*>("Button1"));
}

// Has to stand at global scope, because it defines two functions of welinor::test that the shared
// main() calls. TInfoTest has no initMain(), so the preparing one does nothing here.
WELINOR_WINDOW_TEST_MAIN(TInfoTest)
#include "Unit1_test.moc"
