// Mouse clicks go through the window system, so modal blocking applies to them as to a person's.
#define QTEST_QPA_MOUSE_HANDLING

#include "ui/WelinorUnit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRawFont>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "editor/commands.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "tests/support/test_support.h"
#include "tests/support/user_registry.h"
#include "tests/support/window_test_main.h"
#include "tests/support/window_test_support.h"
#include "ui/Unit1.h"
#include "ui/app_title.h"
#include "ui/fonts.h"
#include "ui/limited_text_edit.h"

using welinor::test::Activate;
using welinor::test::Bytes;
using welinor::test::Cancel;
using welinor::test::FileNameEdit;
using welinor::test::ReadBytes;
using welinor::test::TempDir;
using welinor::test::TypeAndAccept;
using welinor::test::TypeCharacters;
using welinor::test::WhenModal;

namespace {

// The same number the key field holds at start, so a file written under it can be opened by the
// window without a test touching that field first.
constexpr std::int32_t DefaultKey = 5926;

// What the test binary's error boxes are titled with, by the application title's rule.
const QString TestTitle = QStringLiteral("Welinorunit1_test");

// Forwards to the support function of the same name, adding the default key so that tests need
// name a key only when it has to differ, as the rekeying row does with 1234.
void WriteElementFile(const std::string& path, const std::vector<std::string>& lines,
                      std::int32_t key = DefaultKey) {
  // The qualification matters: without it the name would resolve to this wrapper, which would then
  // call itself without end.
  welinor::test::WriteElementFile(path, lines, key);
}

// Lines are bytes; Latin-1 shows each byte as one character, so they compare readably.
QStringList Latin1(const std::vector<std::string>& lines) {
  // Each byte becomes the character with the same number, 0xB9 becoming U+00B9, whatever letter
  // the byte stands for in the window's code page. Expected lines are therefore written as bytes,
  // not as the letters a person would see.
  QStringList list;
  for (const std::string& line : lines) list << QString::fromLatin1(line);
  return list;
}

// The way back from Latin1. It returns the original bytes only while each character lies in U+0000
// to U+00FF, so rows that feed it must be written as bytes and not as Polish letters.
std::vector<std::string> ToBytes(const QStringList& list) {
  std::vector<std::string> lines;
  for (const QString& line : list) lines.push_back(line.toLatin1().toStdString());
  return lines;
}

// Gives 255 bytes, 1 to 255 or, downwards, 255 to 1, since b = 1 yields 256 - 1 = 255 and b = 255
// yields 1. NUL is left out. CR and LF are in both strings but never as CR followed at once by LF,
// which would split the line: upwards they come as 10, 11, 12, 13, and downwards as 13, 12, 11,
// 10.
std::string AllBytes(bool upwards) {
  std::string bytes;
  for (int b = 1; b <= 255; ++b) bytes += static_cast<char>(upwards ? b : 256 - b);
  return bytes;
}

// The lines a file holds, read back under the default key.
std::vector<std::string> ReadElementFile(const std::string& path) {
  // Reads under 5926 whatever the window's key field says, so a save made under another key would
  // not compare equal to the expected lines.
  return welinor::test::ReadElementFile(path, DefaultKey);
}

// A picture a person can see: drawn at the size asked for, and not nearly all transparent.
bool ShowsAnImage(const QIcon& icon, int size) {
  // QIcon may hand back a smaller pixmap than asked for and does not scale one up, so the size
  // check below also catches an icon that has no image this large.
  const QPixmap pixmap = icon.pixmap(QSize(size, size));
  if (pixmap.isNull() || pixmap.size() != QSize(size, size)) return false;
  // A fixed 32-bit format gives the pixel loop a straight alpha channel to read, whatever format
  // the pixmap had.
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int seen = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Any alpha above zero counts, so faint edge pixels are included.
    for (int x = 0; x < image.width(); ++x) seen += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  // One pixel in eight has to show something: 16 * 16 / 8 = 32 pixels for the small size and 32 *
  // 32 / 8 = 128 for the large one.
  return seen >= size * size / 8;
}

// The line edit's own cursor rectangle is a protected member, so it is asked for through the
// public input method query. The answer is in the field's coordinates.
QRect CursorRect(const QLineEdit& field) {
  return field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

// Types `text` through the window system, as the keyboard does: a key then goes to an open
// popup, if any, rather than to the focus widget.
void TypeIntoWindow(QWindow* window, const QString& text) {
  // QChar's Latin-1 conversion yields 0 for a character above U+00FF, so the text passed here,
  // paths included, has to stay within Latin-1.
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

}  // namespace

// Each private slot without the _data suffix is a test that Qt Test runs, and one with that suffix
// fills the rows for the test of the same name. The base class supplies the window, a temporary
// folder and the helpers that press keys and choose names in dialogs. A test usually arms a
// handler with WhenModal, then triggers a command, and then polls for the outcome, because a modal
// dialog keeps control until the handler closes it.
class WelinorUnit1Test : public welinor::test::MainWindowTest {
  Q_OBJECT

 public:
  // Empty home and config folders show whether the window writes anything of its own.
  WelinorUnit1Test() : home_(welinor::test::UserHome()), config_(welinor::test::UserConfigHome()) {
    // Done in the constructor, and so before init shows the first window whose fonts and widths
    // are measured.
    InstallFontStandIns();
  }

 private slots:
  // Qt Test calls init and cleanup around each data row, not just around each test, so every row
  // starts from a newly shown window and no row may count on the text, key or binding left by
  // another.
  void init();
  void cleanup();
  void cleanupTestCase();

  void PartsSitWhereTheDesignHasThem_data();
  void PartsSitWhereTheDesignHasThem();
  void WindowHasItsPlaceClientSizeAndFonts();
  void StartsWithSampleLinesDefaultKeyAndEmptyStatus();
  void MenusHoldTheirItemsInOrderWithAccessKeys();
  void AccessKeysOpenMenusAndPickItems();
  void ToolBarShowsThreeImageButtons();
  void ButtonsAndWindowShowRealImages();
  void ButtonsTakeTheDesktopThemesImages();
  void KeyFieldShowsEveryKeyWholeInEveryStyle();
  void TextAreaFontDrawsTheCrAndLfSymbols();
  void ApplicationTitleComesFromTheExecutableName_data();
  void ApplicationTitleComesFromTheExecutableName();

  void EachWayRunsItsCommand_data();
  void EachWayRunsItsCommand();

  void TypingStopsAtTheLimit();
  void PasteAndDropAreCutAtTheLimit_data();
  void PasteAndDropAreCutAtTheLimit();
  void DroppedFilesInsertNothing_data();
  void DroppedFilesInsertNothing();
  void InputMethodTextIsCutAtTheLimit();
  void UndoAndRedoStayWithinTheLimit();
  void CharactersOutsideTheCodePageEnterAsQuestionMarks_data();
  void CharactersOutsideTheCodePageEnterAsQuestionMarks();
  void TextInsertedPastTheKeyHandlersIsFilteredAndCut_data();
  void TextInsertedPastTheKeyHandlersIsFilteredAndCut();
  void EnterBreaksTheLineAndTabMovesToTheKey();
  void CopyAndPasteKeepEveryCharacter();
  void KeyFieldRefusesAFifthCharacter();

  void LinesAreInsertedCountedAndRead_data();
  void LinesAreInsertedCountedAndRead();

  void OpenShowsWholeElementsAndSaveLeavesTheFileUnchanged_data();
  void OpenShowsWholeElementsAndSaveLeavesTheFileUnchanged();
  void OpenThenSaveKeepsEveryByteValue();
  void SaveIntoTheBoundFileRefusesAFileChangedSinceOpen_data();
  void SaveIntoTheBoundFileRefusesAFileChangedSinceOpen();
  void SaveNeverWritesOverAnElementOpenDidNotShow_data();
  void SaveNeverWritesOverAnElementOpenDidNotShow();
  void SaveInPlaceOntoARangeAnotherProgramLocksWritesNothing();
  void JoiningTheCrAndLfSymbolsMakesABreak();
  void OpenedLinesAreNoStepToUndo();
  void FullLengthLineSavedFromTheEditorOpensAgain();
  void SaveDialogOffersPlikThenTheLastPathAndAsksBeforeOverwriting();
  void OpenDialogStartsEmptyThenRemembersItsLastPath();
  void CancelledDialogsChangeNothing();
  void CancelledFirstUseLeavesTheDialogAsAtFirst();
  void NextKeyAfterADialogGoesToTheWindow_data();
  void NextKeyAfterADialogGoesToTheWindow();
  void LongAndUnusualPathsArePassedWhole();
  void NamesWindowsKeepsForItselfSaveNothing_data();
  void NamesWindowsKeepsForItselfSaveNothing();
  void NameWithAQuotationMarkIsReplacedWhenConfirmedAndOpens();
  void FailedCommandShowsTheErrorBox();
  void ErrorTextIsShownAsPlainText();
  void SaveOntoAFileAnotherProgramLocksRefusesAtOnce();
  void AboutIsShownModallyOverTheWindow();
  void DialogsLeaveTheUserFoldersEmpty();

 private:
  // Reads the first status panel, which is where the tests expect the bound file's path, and an
  // empty text when nothing is bound. The panel must exist, as the pointer is used unchecked.
  QString StatusText() const {
    return window_->findChild<QLabel*>(QStringLiteral("PasekStanuPanel0"))->text();
  }
  // Looks the action up by object name anywhere below the window. The name has to match, as the
  // result is dereferenced at once.
  QAction& Action(const char* name) const {
    return *window_->findChild<QAction*>(QLatin1String(name));
  }
  // The same lookup for menus. Plik1 and Help1 are the object names used here, not the captions.
  QMenu& Menu(const char* name) const { return *window_->findChild<QMenu*>(QLatin1String(name)); }
  // Goes through the view's LineCount and GetLine, as a caller outside the window would, and so
  // shows bytes: a CR held as the symbol U+240D appears here as a CR. Compare with Blocks, which
  // shows what the widget itself holds.
  QStringList Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < window_->LineCount(); ++i) lines.push_back(window_->GetLine(i));
    return Latin1(lines);
  }
  std::size_t LineCount() const { return window_->LineCount(); }
  // The text area's blocks, as they are held.
  QStringList Blocks() const {
    // Unlike Lines, this includes the empty block that follows a final break: after appending a, b
    // and c there are three lines but four blocks.
    QStringList blocks;
    for (QTextBlock b = Edytor().document()->begin(); b.isValid(); b = b.next()) blocks << b.text();
    return blocks;
  }
  // Replaces the whole text directly in the text area, without a command, so the file binding and
  // the status text stay as they were.
  void SetText(const QString& text) const { Edytor().setPlainText(text); }
  void MoveToEnd() const { Edytor().moveCursor(QTextCursor::End); }
  // Opens `path` through the open dialog, typing its name.
  void OpenThroughTheDialog(const QString& path) const {
    // Ctrl+L is the shortcut of Open. Callers poll for the status or the line count afterwards
    // before they look at the rest.
    ChooseThroughTheDialog(QKeySequence(Qt::CTRL | Qt::Key_L), path);
  }
  void SaveThroughTheDialog(const QString& path) const {
    // Ctrl+S shows a dialog only while no file is bound; with one bound, Save writes in place.
    // Callers therefore need an unbound window, as at start or after New.
    ChooseThroughTheDialog(QKeySequence(Qt::CTRL | Qt::Key_S), path);
  }
  // Where the end of the text shows in the text area.
  QPoint EndOfText() const {
    // Moves the cursor as a side effect. The point is in the viewport's coordinates, which is why
    // the drop events that use it are sent to the viewport and not to the text area.
    Edytor().moveCursor(QTextCursor::End);
    return Edytor().cursorRect().center();
  }
  // Hidden and system entries count too, so a settings file whose name starts with a dot is
  // noticed. A folder that does not exist has no entries either and passes as empty.
  static bool IsEmptyFolder(const QString& path) {
    return QDir(path)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .isEmpty();
  }

  // Both paths are taken once, at construction, and read again after the last test.
  QString home_;
  QString config_;
};

void WelinorUnit1Test::init() { ShowWindow(); }

void WelinorUnit1Test::cleanup() { CloseWindow(); }

// Runs once after the last test, so it covers whatever any of them wrote, but cannot tell which
// one did. DialogsLeaveTheUserFoldersEmpty makes the same check right after using both dialogs.
void WelinorUnit1Test::cleanupTestCase() {
  QVERIFY(IsEmptyFolder(home_));
  QVERIFY(IsEmptyFolder(config_));
}

// Design

void WelinorUnit1Test::PartsSitWhereTheDesignHasThem_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("place");  // in the client area below the menu bar
  // The parts stack down the client area: the tool bar ends at 26 where the text area starts, that
  // ends at 26 + 367 = 393, and the status bar ends at 427 + 19 = 446, the client height
  // WindowHasItsPlaceClientSizeAndFonts expects.
  QTest::newRow("ToolBar1") << "ToolBar1" << QRect(0, 0, 650, 26);
  QTest::newRow("Edytor") << "Edytor" << QRect(0, 26, 650, 367);
  QTest::newRow("KluczLAbel") << "KluczLAbel" << QRect(9, 403, 73, 13);
  // The field is 33 by 21 pixels, a size KeyFieldShowsEveryKeyWholeInEveryStyle asks for again in
  // each style, as four characters have to fit in it.
  QTest::newRow("Klucz") << "Klucz" << QRect(88, 400, 33, 21);
  QTest::newRow("PasekStanu") << "PasekStanu" << QRect(0, 427, 650, 19);
}

void WelinorUnit1Test::PartsSitWhereTheDesignHasThem() {
  QFETCH(QString, name);
  QFETCH(QRect, place);
  auto* part = window_->findChild<QWidget*>(name);
  QVERIFY(part != nullptr);
  // In Qt the menu bar lies inside the window, while the rectangles in the rows start below it.
  // With a menu bar 20 pixels high the text area sits at 46 in the window and comes out as 26.
  const QPoint clientOrigin(0, window_->menuBar()->height());
  // mapTo walks up through the parents, so a part nested in another widget is still measured from
  // the window's corner.
  QRect actual(part->mapTo(window_.get(), QPoint(0, 0)) - clientOrigin, part->size());
  // The label sizes itself to its text in whatever font stands in; never narrower.
  if (name == "KluczLAbel" && actual.width() >= place.width()) actual.setWidth(place.width());
  QCOMPARE(actual, place);
}

void WelinorUnit1Test::WindowHasItsPlaceClientSizeAndFonts() {
  QCOMPARE(window_->objectName(), QStringLiteral("Formularz"));
  QCOMPARE(window_->windowTitle(), QStringLiteral("Welinor 1.2"));
  // The position is that of the frame, title bar included, while the size checked next is that of
  // the window without its frame.
  QCOMPARE(window_->frameGeometry().topLeft(), QPoint(287, 195));
  // The menu bar's height depends on the style and font, so it is added at run time to the fixed
  // 446 pixels below it.
  QCOMPARE(window_->size(), QSize(650, window_->menuBar()->height() + 446));
  QCOMPARE(window_->minimumSize(), window_->maximumSize());  // sized by its parts

  // The status bar's panels side by side from its left edge.
  auto* statusBar = window_->findChild<QStatusBar*>(QStringLiteral("PasekStanu"));
  // Positions are taken relative to the status bar, so the panels compare without regard to where
  // the bar lies in the window.
  const auto panel = [&](const char* name) {
    auto* label = window_->findChild<QLabel*>(QLatin1String(name));
    return QRect(label->mapTo(statusBar, QPoint(0, 0)), label->size());
  };
  // The two panels fill the bar exactly: 550 + 100 = 650 pixels wide and 19 high.
  QCOMPARE(panel("PasekStanuPanel0"), QRect(0, 0, 550, 19));
  QCOMPARE(panel("PasekStanuPanel1"), QRect(550, 0, 100, 19));
  // The second panel only has to show something; no particular text is demanded here.
  QVERIFY(!window_->findChild<QLabel*>(QStringLiteral("PasekStanuPanel1"))->text().isEmpty());

  // The label's text is not cut off, and the label stays clear of the key field.
  auto* label = window_->findChild<QLabel*>(QStringLiteral("KluczLAbel"));
  QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
  QVERIFY(label->geometry().right() < Klucz().x());

  const QFont windowFont = window_->font();
  // family() returns the name that was asked for, not the face found for it, so this holds on a
  // system without the font as well.
  QCOMPARE(windowFont.family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(windowFont.pointSize(), 8);
  QCOMPARE(windowFont.styleHint(), QFont::SansSerif);
  const QFont editorFont = Edytor().font();
  // The requested family again; the QFontInfo check further down looks at the face really used.
  QCOMPARE(editorFont.family(), QStringLiteral("Courier New"));
  QCOMPARE(editorFont.pointSize(), 10);
  QCOMPARE(editorFont.styleHint(), QFont::TypeWriter);
  // Whatever face stands in for Courier New, it is a monospace one.
  QVERIFY(QFontInfo(editorFont).fixedPitch());
  QCOMPARE(Klucz().font().family(), QStringLiteral("MS Sans Serif"));

  QCOMPARE(Edytor().lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(Edytor().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(Edytor().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

void WelinorUnit1Test::StartsWithSampleLinesDefaultKeyAndEmptyStatus() {
  // Several other tests lean on there being four of these lines: a cancelled dialog has to leave a
  // count of 4, and the first save has to give a file of 4 * 1025 bytes.
  const std::vector<std::string> sample{"Twoje dane tekstowe element pierwszy (...)",
                                        "Twoje dane tekstowe element drugi (...)",
                                        "Twoje dane tekstowe element trzeci (...)", "itd..."};
  QCOMPARE(Lines(), Latin1(sample));
  QCOMPARE(Klucz().text(), QStringLiteral("5926"));
  // Four characters hold the keys from -999 to 9999.
  QCOMPARE(Klucz().maxLength(), 4);
  QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("KluczLAbel"))->text(),
           QStringLiteral("Koduj Kluczem:"));
  QVERIFY(StatusText().isEmpty());
  // With the focus here a person can type at once, and shortcuts sent to the window have a place
  // to arrive.
  QVERIFY(Edytor().hasFocus());
  // The sample lines are put in without an undo step; otherwise the first Ctrl+Z would remove
  // them.
  QVERIFY(!Edytor().document()->isUndoAvailable());
}

void WelinorUnit1Test::MenusHoldTheirItemsInOrderWithAccessKeys() {
  // Turns a menu or menu bar into a list of captions with a dash for each separator, so one
  // comparison checks texts, order, access keys and grouping together.
  const auto captions = [](const QWidget& holder) {
    QStringList list;
    for (const QAction* action : holder.actions()) {
      list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return list;
  };
  QCOMPARE(captions(*window_->menuBar()), (QStringList{"&Plik", "&Help"}));
  QCOMPARE(captions(Menu("Plik1")),
           (QStringList{"&Nowy", "-", "&Zapisz", "&Otwórz", "-", "Z&amknij"}));
  QCOMPARE(captions(Menu("Help1")), (QStringList{"&O programie"}));
  QCOMPARE(window_->menuBar()->objectName(), QStringLiteral("Menu"));

  // By position the file menu is New 0, separator 1, Save 2, Open 3, separator 4 and Close 5,
  // which gives the two indexes looked at next.
  const QList<QAction*> file = Menu("Plik1").actions();
  QCOMPARE(file[1]->objectName(), QStringLiteral("N1"));
  QCOMPARE(file[4]->objectName(), QStringLiteral("N2"));
  QCOMPARE(Action("Nowy1").shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
  QCOMPARE(Action("Zapisz1").shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  QCOMPARE(Action("Otwrz1").shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  QCOMPARE(Action("Zamknij1").shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  QVERIFY(Action("Oprogramie1").shortcut().isEmpty());
  // findChildren searches at all depths, so this takes in the actions of both menus as well as any
  // that belong to other parts of the window.
  for (const QAction* action : window_->findChildren<QAction*>()) QVERIFY(action->isEnabled());
}

void WelinorUnit1Test::AccessKeysOpenMenusAndPickItems() {
  // Alt+P opens Plik, whose A is Zamknij: the window closes.
  QTest::keyClick(window_.get(), Qt::Key_P, Qt::AltModifier);
  // The menu has to be up before it can take the next key, so the test polls for it instead of
  // looking once.
  QTRY_VERIFY(Menu("Plik1").isVisible());
  // Sent to the menu itself: an open popup holds the keyboard, and a single letter picks the item
  // with that access key.
  QTest::keyClick(&Menu("Plik1"), Qt::Key_A);
  QTRY_VERIFY(!window_->isVisible());

  // Alt+H opens Help, whose O is O programie.
  window_->show();
  // The first half closed the window. Access keys work in the active window, so the test waits for
  // that before pressing Alt+H.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  // Made with the main window as parent, so it is destroyed along with it and the test does not
  // delete it.
  auto* info = new TInfo(window_.get());
  window_->SetAboutWindow(info);
  bool shown = false;
  // Armed before the keys are sent, since the About command does not return until its window is
  // closed, and it is this handler that closes it.
  WhenModal<TInfo>([&shown](TInfo& about) {
    shown = true;
    about.close();
  });
  QTest::keyClick(window_.get(), Qt::Key_H, Qt::AltModifier);
  QTRY_VERIFY(Menu("Help1").isVisible());
  QTest::keyClick(&Menu("Help1"), Qt::Key_O);
  QTRY_VERIFY(shown);
}

void WelinorUnit1Test::ToolBarShowsThreeImageButtons() {
  auto* bar = window_->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
  QCOMPARE(bar->iconSize(), QSize(16, 16));
  QVERIFY(!bar->isMovable());
  // Starts at -1 so that a first button at x = 0 still counts as further right.
  int left = -1;
  for (const char* name : {"MenuNowy", "MenuOtworz", "MenuZapisz"}) {
    auto* button = bar->findChild<QToolButton*>(QLatin1String(name));
    QVERIFY2(button != nullptr, name);
    QVERIFY2(button->x() > left, name);  // in this order from the left
    left = button->x();
  }
  // Button and menu item share one action, so they have the same handler, icon and enabled state,
  // and a change to the action reaches both.
  QCOMPARE(bar->findChild<QToolButton*>(QStringLiteral("MenuNowy"))->defaultAction(),
           &Action("Nowy1"));
  QCOMPARE(bar->findChild<QToolButton*>(QStringLiteral("MenuOtworz"))->defaultAction(),
           &Action("Otwrz1"));
  QCOMPARE(bar->findChild<QToolButton*>(QStringLiteral("MenuZapisz"))->defaultAction(),
           &Action("Zapisz1"));
}

void WelinorUnit1Test::ButtonsAndWindowShowRealImages() {
  // The window icon and the theme's images come once the first frame is up.
  QTRY_VERIFY(!window_->windowIcon().isNull());
  // The images come in the order New, Open, Save, the order of the names below, so index i means
  // the same command in both lists.
  const QList<QIcon> images = Ikony();
  QCOMPARE(images.size(), 3);
  const char* const names[] = {"MenuNowy", "MenuOtworz", "MenuZapisz"};
  // Comparing image i with image (i + 1) % 3 covers each pair: 0 with 1, 1 with 2 and 2 with 0.
  for (int i = 0; i < 3; ++i) {
    const QIcon shown = window_->findChild<QToolButton*>(QLatin1String(names[i]))->icon();
    // The tool bar draws at 16 pixels; 32 checks that the icons also carry an image for larger
    // uses.
    for (const int size : {16, 32}) {
      QVERIFY2(ShowsAnImage(shown, size), names[i]);
      // Compared pixel by pixel, so a button that shows some other picture fails even when that
      // picture is a real one.
      QCOMPARE(shown.pixmap(size).toImage(), images[i].pixmap(size).toImage());
      // Three different pictures, not one thrice.
      QVERIFY(images[i].pixmap(size).toImage() != images[(i + 1) % 3].pixmap(size).toImage());
    }
  }
  for (const int size : {16, 32}) QVERIFY(ShowsAnImage(window_->windowIcon(), size));
}

void WelinorUnit1Test::ButtonsTakeTheDesktopThemesImages() {
  // The fixture's window was made under the previous theme. It is dropped so that the window built
  // further down is the one that looks its images up in the new theme.
  window_.reset();
  // A desktop theme of its own with a plain colour for each image, found only by its name.
  const QDir themes(QString::fromStdString(folder_->Path().string()));
  // The folder under the theme's name has to match the entry in the Directories line of
  // index.theme written below, as that is where the theme lookup goes for files.
  const QString images = QStringLiteral("Probe/16x16/actions");
  QVERIFY(themes.mkpath(images));
  QFile index(themes.filePath(QStringLiteral("Probe/index.theme")));
  QVERIFY(index.open(QIODevice::WriteOnly));
  // A minimal icon theme index: one directory of fixed 16 pixel images, so a request for 16 finds
  // an exact match.
  index.write(
      "[Icon Theme]\nName=Probe\nDirectories=16x16/actions\n\n"
      "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n");
  // Closed before the theme is selected, so that the index is completely on disk when it is read.
  index.close();
  // The order is again New, Open, Save, so colours[i] belongs to buttons[i] and to Ikony()[i] in
  // the loop at the end.
  const std::pair<const char*, QColor> colours[] = {
      {"document-new", Qt::red}, {"document-open", Qt::green}, {"document-save", Qt::blue}};
  for (const auto& [name, colour] : colours) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(
        image.save(themes.filePath(images + u'/' + QLatin1String(name) + QStringLiteral(".png"))));
  }
  const QStringList paths = QIcon::themeSearchPaths();
  const QString theme = QIcon::themeName();
  // Theme name and search paths belong to the whole process. The guard puts them back even when a
  // check fails and returns early, so that later tests do not run under the probe theme.
  const auto restore = qScopeGuard([&] {
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
  });
  // The probe folder becomes the sole search path, so an installed theme cannot supply an image in
  // its place.
  QIcon::setThemeSearchPaths({themes.path()});
  QIcon::setThemeName(QStringLiteral("Probe"));

  TFormularz window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const char* const buttons[] = {"MenuNowy", "MenuOtworz", "MenuZapisz"};
  for (int i = 0; i < 3; ++i) {
    const auto* button = window.findChild<QToolButton*>(QLatin1String(buttons[i]));
    // Pixel (8, 8) is near the middle of the 16 by 16 image and the fill is one colour, so this
    // single pixel tells which file was loaded. It is polled for because the images arrive after
    // the window is shown.
    QTRY_COMPARE(button->icon().pixmap(16).toImage().pixel(8, 8), colours[i].second.rgba());
    // Checked once the button has its image, so the shared list must have followed the theme too,
    // not just the button.
    QCOMPARE(Ikony()[i].pixmap(16).toImage().pixel(8, 8), colours[i].second.rgba());
  }
}

void WelinorUnit1Test::KeyFieldShowsEveryKeyWholeInEveryStyle() {
  // The application style is about to change under each window made here, so the fixture's own one
  // is not kept.
  window_.reset();
  const QString original = QApplication::style()->name();
  // The style is set for the whole application, so it is restored on every way out, a failed check
  // included.
  const auto restore = qScopeGuard([&original] { QApplication::setStyle(original); });
  // The set of styles depends on the platform and its plugins; the log shows which ones this run
  // covered.
  qInfo("styles: %s", qPrintable(QStyleFactory::keys().join(u", ")));
  for (const QString& style : QStyleFactory::keys()) {
    QApplication::setStyle(style);
    TFormularz window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto& field = *window.findChild<QLineEdit*>(QStringLiteral("Klucz"));
    // A style must not stretch the field: the widths below are of use only if it is still 33
    // pixels wide.
    QCOMPARE(field.size(), QSize(33, 21));
    // The widest key of four characters, by the field's font; -999 and 9999 besides.
    const QFontMetrics metrics(field.font());
    // Starts empty, which measures 0, so the first text of four characters is taken and later ones
    // replace it only when wider. The length test leaves -999 to -100 and 1000 to 9999, since
    // shorter keys take less room in question. In a font with unequal digits the winner need not
    // be 9999.
    QString widest;
    for (int key = -999; key <= 9999; ++key) {
      const QString text = QString::number(key);
      if (text.size() == 4 && metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest)) {
        widest = text;
      }
    }
    for (const QString& text : {widest, QStringLiteral("-999"), QStringLiteral("9999")}) {
      // Shown whole, the text does not scroll: the cursor moves across all of it from
      // its start to its end, each time painted where the field shows it.
      field.setText(text);
      field.setCursorPosition(0);
      // Rendering the field lets it settle its scroll position for the new cursor place. Without
      // this the rectangle read next could still belong to the state before.
      field.grab();
      const int start = CursorRect(field).center().x();
      field.setCursorPosition(4);
      field.grab();
      const int end = CursorRect(field).center().x();
      // If the field had to scroll, the distance falls short by the amount scrolled: a text 28
      // pixels wide that scrolled by 3 would give 25 and fail.
      QVERIFY2(end - start == metrics.horizontalAdvance(text),
               qPrintable(QStringLiteral("%1 in %2: %3 of %4 pixels shown")
                              .arg(text, style)
                              .arg(end - start)
                              .arg(metrics.horizontalAdvance(text))));
      // Checked with the cursor at the end, the place that would be pushed out of a field too
      // narrow for its text.
      QVERIFY2(field.rect().contains(CursorRect(field).center()), qPrintable(style));
      QVERIFY2(metrics.height() <= field.height(), qPrintable(style));
    }
  }
}

void WelinorUnit1Test::TextAreaFontDrawsTheCrAndLfSymbols() {
  for (const char16_t symbol : {u'\u240D', u'\u240A'}) {
    // The face Qt draws the symbol with, the text area's own or one it falls back to.
    QTextLayout layout(QString(QChar(symbol)), Edytor().font());
    // A text layout has no glyph runs until a line has been laid out between beginLayout and
    // endLayout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // One symbol drawn with one face makes one run; the checks below rely on runs[0] being all
    // there is.
    QCOMPARE(runs.size(), 1);
    const QRawFont face = runs[0].rawFont();
    // Logs the face used, which differs between systems, so that a failure can be traced to a
    // font.
    qInfo("U+%04X drawn with %s", unsigned(symbol), qPrintable(face.familyName()));
    QVERIFY2(face.supportsCharacter(QChar(symbol)), qPrintable(face.familyName()));
    for (const quint32 glyph : runs[0].glyphIndexes()) QVERIFY(glyph != 0);  // not the empty box
  }
}

void WelinorUnit1Test::ApplicationTitleComesFromTheExecutableName_data() {
  // The expected titles follow one rule: take the name after the last slash, cut it at its first
  // full stop, keep the first character and lower the rest. By the same rule this binary's name,
  // with its capital U, becomes the TestTitle that the error box test compares with.
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain") << "/usr/bin/Welinor"
                         << "Welinor";
  // WELINOR.EXE is cut to WELINOR, of which the W stays and the rest is lowered.
  QTest::newRow("upper case with extension") << "/opt/x/WELINOR.EXE"
                                             << "Welinor";
  QTest::newRow("first character kept") << "/x/welinor"
                                        << "welinor";
  // The cut is at the first full stop, not the last, so My.Tool.exe loses Tool as well.
  QTest::newRow("cut at the first full stop") << "/x/My.Tool.exe"
                                              << "My";
  // The full stops lie before the last slash and must not count; otherwise the title would be cut
  // inside the folder names.
  QTest::newRow("full stops in folders") << "/dir.with.dots/TOOL"
                                         << "Tool";
  // Lowering has to work for Polish capitals too, not just for A to Z.
  QTest::newRow("beyond ASCII") << "/x/ŻÓŁW"
                                << "Żółw";
  // The cut falls before the first character, which leaves nothing; the rule has to cope with that
  // empty name.
  QTest::newRow("name starting with a full stop") << "/x/.hidden"
                                                  << "";
}

void WelinorUnit1Test::ApplicationTitleComesFromTheExecutableName() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitle(path), title);
}

// Commands from menu, tool bar and shortcuts

void WelinorUnit1Test::EachWayRunsItsCommand_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("way");
  // Close has no tool button, and About has neither a button nor a shortcut, so those ways are
  // absent here. The rows come to 4 + 4 + 4 + 3 + 1 = 16.
  const struct {
    const char* command;
    std::vector<const char*> ways;
  } commands[] = {
      {"New", {"tool button", "menu item", "shortcut in text area", "shortcut in key field"}},
      {"Open", {"tool button", "menu item", "shortcut in text area", "shortcut in key field"}},
      {"Save", {"tool button", "menu item", "shortcut in text area", "shortcut in key field"}},
      {"Close", {"menu item", "shortcut in text area", "shortcut in key field"}},
      {"About", {"menu item"}},
  };
  for (const auto& entry : commands) {
    for (const char* way : entry.ways) {
      // Qt Test stores a plain C string as a QString, which is why these pointers fit the QString
      // columns.
      QTest::addRow("%s by %s", entry.command, way) << entry.command << way;
    }
  }
}

void WelinorUnit1Test::EachWayRunsItsCommand() {
  QFETCH(QString, command);
  QFETCH(QString, way);
  // Ties each command to the object names and keys through which it can be reached. A null button
  // or an empty key sequence marks a way the command lacks, and no row asks for it.
  struct Binding {
    const char* action;
    const char* button;
    const char* menu;
    QKeySequence keys;
  };
  const std::map<QString, Binding> bindings{
      {"New", {"Nowy1", "MenuNowy", "Plik1", QKeySequence(Qt::CTRL | Qt::Key_N)}},
      {"Open", {"Otwrz1", "MenuOtworz", "Plik1", QKeySequence(Qt::CTRL | Qt::Key_L)}},
      {"Save", {"Zapisz1", "MenuZapisz", "Plik1", QKeySequence(Qt::CTRL | Qt::Key_S)}},
      {"Close", {"Zamknij1", nullptr, "Plik1", QKeySequence(Qt::CTRL | Qt::Key_Q)}},
      {"About", {"Oprogramie1", nullptr, "Help1", QKeySequence()}},
  };
  const Binding& binding = bindings.at(command);

  // Begins with a bound name and a matching status so that New has something to clear. No such
  // file is needed, as none of these commands gets as far as reading or writing it.
  welinor::BindFile("bound.dat");
  window_->SetFileNameStatus(welinor::CurrentFileName);
  // With a file bound, Save would write in place without showing the dialog this row looks for.
  // The status text set above is left alone.
  if (command == "Save") {
    welinor::BindFile({});  // so that Save asks for a name
  }
  auto* info = new TInfo(window_.get());
  window_->SetAboutWindow(info);

  QString modalSeen;
  // The handler is armed before the command is triggered, because the dialog keeps control until
  // it is closed.
  if (command == "Open" || command == "Save") {
    WhenModal<QFileDialog>([&modalSeen](QFileDialog& dialog) {
      // The dialogs are named Open and Save, just like the commands in the rows, so the name can
      // be compared with the command directly.
      modalSeen = dialog.objectName();
      Cancel(dialog);
    });
  } else if (command == "About") {
    WhenModal<TInfo>([&modalSeen, this](TInfo& about) {
      // Records two facts in one string: that the window came up, and that the main window is its
      // parent.
      modalSeen = about.parentWidget() == window_.get() ? "about over the window" : "about";
      QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
  }

  if (way == "tool button") {
    // These rows belong to New, Open and Save, so the button's name is set here.
    QTest::mouseClick(window_->findChild<QToolButton*>(QLatin1String(binding.button)),
                      Qt::LeftButton);
  } else if (way == "menu item") {
    // Clicks as a person would: first the menu's title, then the item, each at the middle of its
    // place. The item's place is known only once the menu is shown, hence the wait in between.
    QMenuBar* bar = window_->menuBar();
    QMenu& menu = Menu(binding.menu);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu.menuAction()).center());
    QTRY_VERIFY(menu.isVisible());
    QTest::mouseClick(&menu, Qt::LeftButton, {},
                      menu.actionGeometry(&Action(binding.action)).center());
  } else {
    // The cast gives both branches of the conditional a common type. A shortcut must work from
    // either field, as each could take the key for itself.
    QWidget* focus = way == "shortcut in text area" ? static_cast<QWidget*>(&Edytor()) : &Klucz();
    focus->setFocus();
    QVERIFY(focus->hasFocus());
    QTest::keySequence(focus, binding.keys);
  }

  if (command == "New") {
    // New takes the four sample lines down to none.
    QCOMPARE(LineCount(), std::size_t{0});
    QVERIFY(StatusText().isEmpty());
    QVERIFY(welinor::CurrentFileName.empty());
  } else if (command == "Open" || command == "Save") {
    // Polled for, since the dialog can come up after the click or key has returned; comparing the
    // name also shows that it was the right dialog.
    QTRY_COMPARE(modalSeen, command);
    QCOMPARE(LineCount(), std::size_t{4});  // cancelled: nothing changed
  } else if (command == "Close") {
    QTRY_VERIFY(!window_->isVisible());
  } else {
    QTRY_COMPARE(modalSeen, QStringLiteral("about over the window"));
    QVERIFY(!info->isVisible());
  }
}

// The text area's limit

void WelinorUnit1Test::TypingStopsAtTheLimit() {
  // 1020 held and six typed: b, c, d and e bring it to 1024, and f and g are refused.
  SetText(QString(1020, u'a'));
  MoveToEnd();
  QTest::keyClicks(&Edytor(), QStringLiteral("bcdefg"));
  QCOMPARE(Edytor().toPlainText(), QString(1020, u'a') + "bcde");
  QCOMPARE(Edytor().Used(), std::size_t{1024});
  // With the area full, Return is refused like any other key, so the text stays in one block.
  QTest::keyClick(&Edytor(), Qt::Key_Return);
  QCOMPARE(Edytor().document()->blockCount(), 1);

  // A break needs room for two.
  SetText(QString(1023, u'a'));
  MoveToEnd();
  // 1023 + 2 = 1025 is over the limit, so the break is refused even though one place is free; a
  // break is never let in by half.
  QTest::keyClick(&Edytor(), Qt::Key_Return);
  QCOMPARE(Edytor().document()->blockCount(), 1);
  SetText(QString(1022, u'a'));
  MoveToEnd();
  // 1022 + 2 = 1024 fits exactly.
  QTest::keyClick(&Edytor(), Qt::Key_Return);
  QCOMPARE(Edytor().document()->blockCount(), 2);
  QCOMPARE(Edytor().Used(), std::size_t{1024});

  // Typing over a selection in a full area has the selection's room, breaks in it counting two.
  SetText(QString(1021, u'a') + "\nb");  // 1021 + 2 + 1
  // A cursor position counts a break as one while the limit counts it as two, so positions and
  // Used() must not be mixed. Position 1020 lies before the last a; from there to the end are 1 +
  // 2 + 1 = 4 places by the limit's count, so 1234 gets in and 56 does not.
  QTextCursor cursor = Edytor().textCursor();
  cursor.setPosition(1020);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);  // "a", break, "b": room 4
  Edytor().setTextCursor(cursor);
  QTest::keyClicks(&Edytor(), QStringLiteral("123456"));
  QCOMPARE(Edytor().toPlainText(), QString(1020, u'a') + "1234");
  QCOMPARE(Edytor().Used(), std::size_t{1024});
}

void WelinorUnit1Test::PasteAndDropAreCutAtTheLimit_data() {
  QTest::addColumn<bool>("drop");
  QTest::addColumn<int>("held");
  QTest::addColumn<QString>("incoming");
  QTest::addColumn<QString>("expectedTail");
  // The same rows run by paste and by drop, as the two reach the text area by different routes and
  // must end alike.
  for (const bool drop : {false, true}) {
    const char* how = drop ? "drop" : "paste";
    // 1000 held leaves 24 places, so 24 of the 50 letters come in.
    QTest::addRow("%s cut at the limit", how)
        << drop << 1000 << QString(50, u'b') << QString(24, u'b');
    // CR LF, a lone LF and a lone CR each become one break in incoming text.
    QTest::addRow("%s of CR LF lines", how) << drop << 0 << "one\r\ntwo\nthree\rfour"
                                            << "one\ntwo\nthree\nfour";
    // 1019 + 4 = 1023 leaves one place, too little for the break. The cut is made there, and the e
    // behind it does not slip in although it would fit.
    QTest::addRow("%s leaves out a break without room", how) << drop << 1019 << "abcd\nef"
                                                             << "abcd";
    // 1018 + 4 + 2 = 1024: the break takes the last two places and leaves an empty last block.
    QTest::addRow("%s with a break that just fits", how) << drop << 1018 << "abcd\nef"
                                                         << "abcd\n";
    // A full area takes nothing, and what it holds stays untouched.
    QTest::addRow("%s of nothing that fits", how) << drop << 1024 << "xyz"
                                                  << "";
  }
}

void WelinorUnit1Test::PasteAndDropAreCutAtTheLimit() {
  QFETCH(bool, drop);
  QFETCH(int, held);
  QFETCH(QString, incoming);
  QFETCH(QString, expectedTail);
  const QString before(held, u'a');
  SetText(before);
  if (drop) {
    // Lives on the stack through all three events, which only point to it.
    QMimeData data;
    data.setText(incoming);
    // The end of the text is the drop place, so the dropped text lands behind the held letters as
    // the pasted text does.
    const QPoint at = EndOfText();
    QWidget* target = Edytor().viewport();
    // Enter, move and drop are sent in the order a real drag brings them, so the text area can
    // accept or refuse at each stage.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
  } else {
    QGuiApplication::clipboard()->setText(incoming);
    // setPlainText leaves the cursor at the start, so it is moved for the paste to go behind the
    // held text.
    MoveToEnd();
    QTest::keySequence(&Edytor(), QKeySequence::Paste);
  }
  // Comparing the whole text also shows that nothing already held was pushed out to make room.
  QCOMPARE(Edytor().toPlainText(), before + expectedTail);
  QVERIFY(Edytor().Used() <= 1024u);
}

void WelinorUnit1Test::DroppedFilesInsertNothing_data() {
  QTest::addColumn<QList<QUrl>>("urls");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("taken");
  // The space in the name makes the address differ from the plain path, and that address is also
  // what the text form carries.
  const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/element file.dat"));
  const QUrl other = QUrl::fromLocalFile(QStringLiteral("/tmp/other.dat"));
  QTest::newRow("a file") << QList<QUrl>{file} << file.toString() << false;
  QTest::newRow("two files") << QList<QUrl>{file, other}
                             << file.toString() + "\n" + other.toString() << false;
  // The counter case: with no addresses in the data the text must still come in, so a refusal in
  // the other rows is due to the files.
  QTest::newRow("plain text") << QList<QUrl>{} << QStringLiteral("dropped") << true;
}

void WelinorUnit1Test::DroppedFilesInsertNothing() {
  QFETCH(QList<QUrl>, urls);
  QFETCH(QString, text);
  QFETCH(bool, taken);
  const QString before = QStringLiteral("kept");
  // Each row is tried both ways, dropping first, and starts again from the same text.
  for (const bool drop : {true, false}) {
    // One file dropped is opened: see open_handed_in_test.cpp.
    if (drop && urls.size() == 1) continue;
    SetText(before);
    QMimeData data;  // as a file manager offers files: their addresses, and those as text
    if (!urls.isEmpty()) data.setUrls(urls);
    data.setText(text);
    if (drop) {
      const QPoint at = EndOfText();
      QWidget* target = Edytor().viewport();
      // File managers commonly offer a move along with a copy, and the refusal has to hold for
      // both.
      const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
      QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &move);
      QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &dropped);
      // The event's own answer is checked besides the text, as it is what the source of the drag
      // gets to see.
      QCOMPARE(dropped.isAccepted(), taken);
      // Files are turned down as soon as they enter, not just when they are let go.
      if (!taken) QVERIFY(!enter.isAccepted());
    } else {
      // Files copied in a file manager and pasted.
      auto* copied = new QMimeData;
      // A second data object is needed because the clipboard takes ownership of the one it is
      // given, while the first lives on the stack.
      if (!urls.isEmpty()) copied->setUrls(urls);
      copied->setText(text);
      QGuiApplication::clipboard()->setMimeData(copied);
      MoveToEnd();
      QTest::keySequence(&Edytor(), QKeySequence::Paste);
    }
    QCOMPARE(Edytor().toPlainText(), taken ? before + text : before);
  }
}

// Text composed with an input method arrives in an event of its own and not as key presses, so the
// filter and the limit have to act there too.
void WelinorUnit1Test::InputMethodTextIsCutAtTheLimit() {
  SetText(QString(1021, u'a'));
  MoveToEnd();
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral("źżћx"));
  QApplication::sendEvent(&Edytor(), &composed);
  // 1021 held leaves three places. The two Polish letters are kept, the third character is
  // Cyrillic and becomes a question mark, and x has no room: 1021 + 3 = 1024.
  QCOMPARE(Edytor().toPlainText(), QString(1021, u'a') + "źż?");
}

void WelinorUnit1Test::UndoAndRedoStayWithinTheLimit() {
  SetText(QString(1000, u'a'));
  MoveToEnd();
  QGuiApplication::clipboard()->setText(QString(40, u'b'));
  QTest::keySequence(&Edytor(), QKeySequence::Paste);
  // 24 of the 40 letters fit. Redo below must bring back this cut text and not the 40 letters that
  // were offered.
  const QString full = QString(1000, u'a') + QString(24, u'b');
  QCOMPARE(Edytor().toPlainText(), full);

  QTest::keySequence(&Edytor(), QKeySequence::Undo);
  QCOMPARE(Edytor().toPlainText(), QString(1000, u'a'));
  QTest::keySequence(&Edytor(), QKeySequence::Redo);
  QCOMPARE(Edytor().toPlainText(), full);

  // Delete a break's worth, type into it, and go back and forth over both steps.
  QTest::keyClick(&Edytor(), Qt::Key_Backspace);
  // Two letters go, 24 - 2 = 22, which frees exactly the two places the break takes next.
  QTest::keyClick(&Edytor(), Qt::Key_Backspace);
  QTest::keyClick(&Edytor(), Qt::Key_Return);
  // The area is full again at 1000 + 22 + 2 = 1024, so none of the three letters enters or leaves
  // a step in the undo history.
  QTest::keyClicks(&Edytor(), QStringLiteral("xyz"));
  const QString edited = QString(1000, u'a') + QString(22, u'b') + "\n";
  QCOMPARE(Edytor().toPlainText(), edited);
  // How many keys one undo takes back is up to Qt, so after three steps only the limit is checked.
  // Three redo steps then have to lead back to the same text, wherever the undo steps stopped.
  for (int i = 0; i < 3; ++i) QTest::keySequence(&Edytor(), QKeySequence::Undo);
  QVERIFY(Edytor().Used() <= 1024u);
  for (int i = 0; i < 3; ++i) QTest::keySequence(&Edytor(), QKeySequence::Redo);
  QCOMPARE(Edytor().toPlainText(), edited);
  QCOMPARE(Edytor().Used(), std::size_t{1024});
}

void WelinorUnit1Test::CharactersOutsideTheCodePageEnterAsQuestionMarks_data() {
  QTest::addColumn<QString>("incoming");
  QTest::addColumn<QString>("typed");   // as held after typing it, blocks joined by "\n"
  QTest::addColumn<QString>("pasted");  // as held after pasting it
  // These letters all exist in Windows-1250, so they pass both ways unchanged.
  QTest::newRow("Polish letters are held") << "zażółć gęślą jaźń"
                                           << "zażółć gęślą jaźń"
                                           << "zażółć gęślą jaźń";
  // The Cyrillic letters have no byte in the code page and turn into question marks, one each; the
  // Latin a between them stays.
  QTest::newRow("Cyrillic is not") << "жaб"
                                   << "?a?"
                                   << "?a?";
  // The character takes two UTF-16 units but must give one question mark, not two.
  QTest::newRow("a character beyond 16 bits is one") << "a\U0001F600b"
                                                     << "a?b"
                                                     << "a?b";
  QTest::newRow("NUL cannot be stored in a line") << QString(QChar(0)) + "x"
                                                  << "x"
                                                  << "?x";  // a key does not type NUL
  QTest::newRow("line separators become breaks") << "a\u2028b\u2029c"
                                                 << "abc"
                                                 << "a\nb\nc";  // no key types them
  // The two symbols are not in the code page, yet they are let in because they stand for a lone CR
  // and a lone LF.
  QTest::newRow("the CR and LF symbols are held") << "\u240D\u240A"
                                                  << "\u240D\u240A"
                                                  << "\u240D\u240A";
  QTest::newRow("no-break space and C1 controls are held")
      << "\u00A0\u0081\u0098"
      << "\u00A0"
      << "\u00A0\u0081\u0098";  // controls are not typed
}

void WelinorUnit1Test::CharactersOutsideTheCodePageEnterAsQuestionMarks() {
  QFETCH(QString, incoming);
  QFETCH(QString, typed);
  QFETCH(QString, pasted);
  // Cleared before each half, so that what was typed cannot be mistaken for what is pasted.
  window_->ClearText();
  TypeCharacters(Edytor(), incoming);
  // Read block by block, because Qt's plain text conversion turns a no-break space into an
  // ordinary one and would hide a loss.
  QCOMPARE(Blocks().join(u'\n'), typed);

  window_->ClearText();
  QGuiApplication::clipboard()->setText(incoming);
  QTest::keySequence(&Edytor(), QKeySequence::Paste);
  QCOMPARE(Blocks().join(u'\n'), pasted);
}

void WelinorUnit1Test::TextInsertedPastTheKeyHandlersIsFilteredAndCut_data() {
  QTest::addColumn<QString>("way");
  QTest::addColumn<int>("held");
  QTest::addColumn<QString>("incoming");
  QTest::addColumn<QString>("expectedTail");
  // The text control's own insertion is what its "Insert Unicode control character"
  // submenu calls; the submenu itself is offered with a right-to-left keyboard only.
  for (const char* way : {"text control", "control character submenu", "insertPlainText"}) {
    // U+200E has no byte in Windows-1250, so even a character with no visible shape takes a place
    // as a question mark.
    QTest::addRow("%s: a direction mark has no code page byte", way)
        << way << 1000 << QStringLiteral("\u200E") << QStringLiteral("?");
    // With 1024 held not even the question mark may enter.
    QTest::addRow("%s: nothing enters a full area", way)
        << way << 1024 << QStringLiteral("\u202E") << QString();
    // 1020 + 4 = 1024, the same cut as for typed keys.
    QTest::addRow("%s: cut at the limit", way) << way << 1020 << "bcdefg"
                                               << "bcde";
    // The Cyrillic letter becomes a question mark at place 1023. The break needs two places and
    // one is left, so the text is cut there and b is not taken.
    QTest::addRow("%s: Cyrillic and a break without room", way)
        << way << 1022 << QStringLiteral("ж\nb") << QStringLiteral("?");
  }
}

void WelinorUnit1Test::TextInsertedPastTheKeyHandlersIsFilteredAndCut() {
  QFETCH(QString, way);
  QFETCH(int, held);
  QFETCH(QString, incoming);
  QFETCH(QString, expectedTail);
  const QString before(held, u'a');
  SetText(before);
  MoveToEnd();
  QObject* control = nullptr;
  // The control is a private part of Qt, so it is found by its class name among the text area's
  // children. Should a Qt release name it otherwise, the check below fails instead of the test
  // passing without having tried anything.
  for (QObject* child : Edytor().children()) {
    if (child->inherits("QWidgetTextControl")) control = child;
  }
  QVERIFY(control != nullptr);
  if (way == "text control") {
    // Called by name through the meta-object system, as the class is not in Qt's public headers.
    // This goes round the text area's own functions.
    QVERIFY(QMetaObject::invokeMethod(control, "insertPlainText", Q_ARG(QString, incoming)));
  } else if (way == "control character submenu") {
    // The caller owns a menu made this way, hence the unique_ptr; its submenus and actions go with
    // it.
    const std::unique_ptr<QMenu> menu(Edytor().createStandardContextMenu());
    QMenu* characters = nullptr;
    for (QMenu* sub : menu->findChildren<QMenu*>()) {
      if (sub->inherits("QUnicodeControlCharacterMenu")) characters = sub;
    }
    if (characters == nullptr) {
      QSKIP(
          "Qt offers the Unicode control character submenu only with a right-to-left "
          "keyboard layout; the \"text control\" rows make its insertion by hand");
    }
    // Its items name the characters by their abbreviations.
    const QString name = incoming == u"\u200E"   ? QStringLiteral("LRM")
                         : incoming == u"\u202E" ? QStringLiteral("RLO")
                                                 : QString();
    // Just two rows carry a single direction character that the submenu can insert; the others
    // hold ordinary text and are skipped.
    if (name.isEmpty()) QSKIP("the submenu offers control characters only");
    QAction* insert = nullptr;
    for (QAction* action : characters->actions()) {
      // An item's text starts with the abbreviation and goes on with the character's full name, so
      // only the beginning is compared.
      if (action->text().startsWith(name)) insert = action;
    }
    QVERIFY(insert != nullptr);
    insert->trigger();
  } else {
    Edytor().insertPlainText(incoming);
  }
  // The tail alone, so that a failure shows what came in.
  const auto tail = [this, held] {
    // Strips the held letters from the front. If they were themselves changed, the whole text
    // comes back, so the comparison fails and shows it.
    const QString text = Blocks().join(u'\n');
    return text.startsWith(QString(held, u'a')) ? text.mid(held) : text;
  };
  QCOMPARE(tail(), expectedTail);
  QVERIFY(Edytor().Used() <= 1024u);

  // Undo returns to what was held before, redo to what was let in: never past either.
  QTest::keySequence(&Edytor(), QKeySequence::Undo);
  // Holds for the full area too: nothing came in, so there is no step to undo and the tail is
  // empty before and after.
  QCOMPARE(tail(), QString());
  QTest::keySequence(&Edytor(), QKeySequence::Redo);
  QCOMPARE(tail(), expectedTail);
}

void WelinorUnit1Test::EnterBreaksTheLineAndTabMovesToTheKey() {
  window_->ClearText();
  QTest::keyClicks(&Edytor(), QStringLiteral("ab"));
  // In a Qt text edit Shift+Enter usually puts in a line separator within the block. Here it has
  // to start a new block, as the plain and the keypad Enter do.
  QTest::keyClick(&Edytor(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(&Edytor(), Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClicks(&Edytor(), QStringLiteral("c"));
  QCOMPARE(Blocks(), (QStringList{"ab", "", "c"}));
  // The last line has no break after it and counts all the same, because it is not empty.
  QCOMPARE(Lines(), (QStringList{"ab", "", "c"}));

  // Tab moves the focus and must not leave a tab character in the text, which the blocks compared
  // below would show.
  QTest::keyClick(&Edytor(), Qt::Key_Tab);
  QVERIFY(Klucz().hasFocus());
  QCOMPARE(Blocks(), (QStringList{"ab", "", "c"}));
}

void WelinorUnit1Test::CopyAndPasteKeepEveryCharacter() {
  // Holds the characters a text conversion is likely to change: a no-break space, both symbols and
  // a real break.
  const QString text = QStringLiteral("a\u00A0b\u240Dc\u240A\nd");
  SetText(text);
  Edytor().selectAll();
  QTest::keySequence(&Edytor(), QKeySequence::Copy);
  // The symbols are copied as they are, not as the CR and LF they stand for, so pasting does not
  // turn them into breaks.
  QCOMPARE(QGuiApplication::clipboard()->text(), text);
  // Also drops the selection; with it still there the paste would replace the text instead of
  // adding to it.
  MoveToEnd();
  QTest::keySequence(&Edytor(), QKeySequence::Paste);
  // The pasted text starts right behind the old last line d, so its first line joins that one, and
  // the copied d becomes the last block.
  QCOMPARE(Blocks(), (QStringList{"a\u00A0b\u240Dc\u240A", "da\u00A0b\u240Dc\u240A", "d"}));
}

void WelinorUnit1Test::KeyFieldRefusesAFifthCharacter() {
  Klucz().clear();
  // The field's length limit of four applies to typing and, as shown below, to pasting, where
  // 98765 is cut to 9876.
  QTest::keyClicks(&Klucz(), QStringLiteral("12345"));
  QCOMPARE(Klucz().text(), QStringLiteral("1234"));
  Klucz().clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("98765"));
  QTest::keySequence(&Klucz(), QKeySequence::Paste);
  QCOMPARE(Klucz().text(), QStringLiteral("9876"));
  // The key as the rest of the program gets it: the field's text in bytes, not yet turned into a
  // number.
  QCOMPARE(window_->KeyText(), std::string("9876"));
}

// The view's lines

void WelinorUnit1Test::LinesAreInsertedCountedAndRead_data() {
  QTest::addColumn<QString>("before");        // the text area's text to start with
  QTest::addColumn<QList<int>>("indexes");    // where each line goes; -1 appends
  QTest::addColumn<QStringList>("inserted");  // the lines' bytes, one character each
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QStringList>("blocks");
  // Each append ends its line with a break. The empty block after the last one is where the next
  // line goes and is not counted as a line.
  QTest::newRow("appended lines each end with a break")
      << "" << QList<int>{-1, -1, -1} << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"}
      << QStringList{"a", "b", "c", ""};
  // An appended empty line is still a line, because its break ends it: two lines make three empty
  // blocks.
  QTest::newRow("empty lines") << "" << QList<int>{-1, -1} << QStringList{"", ""}
                               << QStringList{"", ""} << QStringList{"", "", ""};
  // One insert can add two lines, so the number of inserts and the line count need not agree.
  QTest::newRow("CR LF inside a line breaks it")
      << "" << QList<int>{-1} << QStringList{"a\r\nb"} << QStringList{"a", "b"}
      << QStringList{"a", "b", ""};
  // Only CR directly followed by LF is a break. The LF CR at the end is the other way round, so
  // both show as symbols in the same block and read back as the same bytes.
  QTest::newRow("lone CR and LF show as symbols")
      << "" << QList<int>{-1} << QStringList{"x\ry\nz\n\r"} << QStringList{"x\ry\nz\n\r"}
      << QStringList{"x\u240Dy\u240Az\u240A\u240D", ""};
  // Each byte shows as its Windows-1250 letter and reads back as the same byte, 0xB9 showing as
  // the Polish letter a with its tail and 0xA0 as a no-break space.
  QTest::newRow("upper bytes in Windows-1250")
      << "" << QList<int>{-1}
      << QStringList{QString::fromLatin1("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA0\x81")}
      << QStringList{QString::fromLatin1("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA0\x81")}
      << QStringList{"ąćęłńóśźż\u00A0\u0081", ""};
  // Index 0 gives first, a, b; index 2 then refers to the text as it now stands and puts third
  // before b.
  QTest::newRow("inserted before a line")
      << "a\nb" << QList<int>{0, 2} << QStringList{"first", "third"}
      << QStringList{"first", "a", "third", "b"} << QStringList{"first", "a", "third", "b"};
  // The typed line lacks its break, so one is added before the new line; otherwise the two would
  // run together.
  QTest::newRow("appended after a typed line without a break")
      << "typed" << QList<int>{-1} << QStringList{"next"} << QStringList{"typed", "next"}
      << QStringList{"typed", "next", ""};
  // The first empty line is ended by a break and counts; the block behind that break does not.
  QTest::newRow("an empty last line after a break is not counted")
      << "a\n\n"
      << QList<int>{} << QStringList{} << QStringList{"a", ""} << QStringList{"a", "", ""};
  QTest::newRow("an empty text area has no lines")
      << "" << QList<int>{} << QStringList{} << QStringList{} << QStringList{""};
  // The break that ends the held line takes the last places, 1022 + 2 = 1024. Neither b nor the
  // empty line can follow, but the break stays, as the second block shows.
  QTest::newRow("appending at the limit adds nothing")
      << QString(1022, u'a') << QList<int>{-1, -1} << QStringList{"b", ""}
      << QStringList{QString(1022, u'a')} << QStringList{QString(1022, u'a'), ""};
  // 1024 letters leave no room for a break, so the line stands without one, and d cannot be added.
  QTest::newRow("a line that fills the area gets no break")
      << "" << QList<int>{-1, -1} << QStringList{QString(1024, u'c'), "d"}
      << QStringList{QString(1024, u'c')} << QStringList{QString(1024, u'c')};
}

void WelinorUnit1Test::LinesAreInsertedCountedAndRead() {
  QFETCH(QString, before);
  QFETCH(QList<int>, indexes);
  QFETCH(QStringList, inserted);
  QFETCH(QStringList, lines);
  QFETCH(QStringList, blocks);
  SetText(before);
  for (qsizetype i = 0; i < inserted.size(); ++i) {
    // For -1 the count is taken afresh before each insert, so an append goes behind whatever the
    // inserts before it added.
    const std::size_t index = indexes[i] < 0 ? LineCount() : static_cast<std::size_t>(indexes[i]);
    window_->InsertLine(index, inserted[i].toLatin1().toStdString());
  }
  QCOMPARE(Lines(), lines);
  QCOMPARE(Blocks(), blocks);
  QVERIFY(Edytor().Used() <= 1024u);
}

// Files

void WelinorUnit1Test::OpenShowsWholeElementsAndSaveLeavesTheFileUnchanged_data() {
  QTest::addColumn<QStringList>("elements");
  QTest::addColumn<int>("shown");
  QStringList forty;
  // 38 letters and two exclamation marks make 40 characters, with the letter changing from line to
  // line so that a shift by one would be seen.
  for (int i = 0; i < 30; ++i) forty << QString(38, QChar(u'A' + i % 26)) + "!!";
  // A 25th line would need 1008 + 40 = 1048 places even without its break.
  QTest::newRow("thirty lines of forty") << forty << 24;  // 24 * (40 + 2) = 1008
  // 1000 + 2 + 22 = 1024, so the second element is shown whole although no break can follow it.
  // That leaves z outside.
  QTest::newRow("the last one fits exactly without its break")
      << QStringList{QString(1000, u'x'), QString(22, u'y'), "z"} << 2;
  QTest::newRow("one line of 1024") << QStringList{QString(1024, u'q'), "r"} << 1;
  // Each empty element costs two places, so 1024 / 2 = 512 of the 600 are shown.
  QTest::newRow("empty elements take their breaks") << QStringList(600, QString()) << 512;
  // After a and its break 1021 places are left, too few for 1023 letters. The c would fit but
  // stays hidden, so that the lines shown are the file's first elements without a gap and can be
  // saved by position.
  QTest::newRow("one that does not fit hides the rest")
      << QStringList{"a", QString(1023, u'b'), "c"} << 1;
}

void WelinorUnit1Test::OpenShowsWholeElementsAndSaveLeavesTheFileUnchanged() {
  QFETCH(QStringList, elements);
  QFETCH(int, shown);
  const std::string path = folder_->File("big.dat");
  WriteElementFile(path, ToBytes(elements));
  const Bytes before = ReadBytes(path);

  OpenThroughTheDialog(QString::fromStdString(path));
  // The path in the status tells that Open has run; the line count alone could not, as one row
  // shows few lines and the sample has some as well.
  QTRY_COMPARE(StatusText(), QString::fromStdString(path));
  QCOMPARE(LineCount(), static_cast<std::size_t>(shown));
  // The shown lines are a whole prefix of the elements, with none cut in the middle.
  QCOMPARE(Lines(), elements.mid(0, shown));
  QVERIFY(Edytor().Used() <= 1024u);

  Press(QKeySequence(Qt::CTRL | Qt::Key_S));  // bound: in place, no dialog
  // Elements beyond the shown ones have to come through untouched, and the shown ones have to be
  // stored to the same bytes they were read from.
  QCOMPARE(ReadBytes(path), before);
}

void WelinorUnit1Test::OpenThenSaveKeepsEveryByteValue() {
  // A CR that ends one element and an LF that starts the next lie side by side here, and must not
  // be taken for a break. With their breaks all six take 257 + 257 + 6 + 6 + 2 + 14 = 542 places,
  // so the whole file is shown.
  const std::vector<std::string> elements{
      AllBytes(true), AllBytes(false), "abc\r", "\ndef", "", "\xA0 no-break \xA0"};
  const std::string path = folder_->File("bytes.dat");
  WriteElementFile(path, elements);
  const Bytes before = ReadBytes(path);

  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(LineCount(), elements.size());
  QCOMPARE(Lines(), Latin1(elements));
  // What shows is what is held: the symbols for CR and LF, a real no-break space.
  QCOMPARE(Blocks()[2], QStringLiteral("abc\u240D"));
  QCOMPARE(Blocks()[3], QStringLiteral("\u240Adef"));
  QCOMPARE(Blocks()[5], QStringLiteral("\u00A0 no-break \u00A0"));
  QCOMPARE(Blocks()[0].size(), 255);  // one character for each byte

  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  // Each value from 1 to 255 has gone through the display and back, so a byte without a character
  // of its own would show up as a difference here.
  QCOMPARE(ReadBytes(path), before);
}

void WelinorUnit1Test::SaveIntoTheBoundFileRefusesAFileChangedSinceOpen_data() {
  QTest::addColumn<QString>("change");
  QTest::newRow("untouched") << QString();
  // The lines are the same as before, so only the file's identity and its stored bytes tell the
  // two apart.
  QTest::newRow("rekeyed meanwhile: written aside and renamed over it") << QStringLiteral("rekey");
#ifndef _WIN32
  QTest::newRow("a link to another file put at its name") << QStringLiteral("link");
#endif
}

// Save into the bound file writes only into the file Open read: one that another
// program has put in its place since is left as that program made it.
void WelinorUnit1Test::SaveIntoTheBoundFileRefusesAFileChangedSinceOpen() {
  QFETCH(QString, change);
  namespace fs = std::filesystem;
  const std::string path = folder_->File("bound.dat");
  WriteElementFile(path, {"one", "two"});
  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(LineCount(), std::size_t{2});
  if (change == "rekey") {
    // Written beside the file and then renamed over it, the way many programs save: the name
    // stays, but it now leads to another file.
    WriteElementFile(path + ".new", {"one", "two"}, 1234);
    fs::rename(path + ".new", path);
  } else if (change == "link") {
    // The copy holds the very same bytes, so comparing contents would notice nothing. The name is
    // a link to another file by now, and that has to be enough for a refusal.
    fs::copy_file(path, path + ".copy");
    fs::remove(path);
    fs::create_symlink(path + ".copy", path);
  }
  // Read after the change, since the other program's version is the one that must survive.
  const Bytes theirs = ReadBytes(path);

  SetText(QStringLiteral("three\nfour\nfive"));
  if (change.isEmpty()) {
    // Each Save sees the file as the one before left it.
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(ReadElementFile(path), (std::vector<std::string>{"three", "four", "five"}));
    // The program's own first save must not count as a change by someone else, or this second one
    // would be refused.
    SetText(QStringLiteral("six"));
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    // One line is written over the first element; the two behind it stay, because saving fewer
    // lines in place does not shorten the file.
    QCOMPARE(ReadElementFile(path), (std::vector<std::string>{"six", "four", "five"}));
    return;
  }
  QString text;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    text = box.text();
    QTest::keyClick(&box, Qt::Key_Return);
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QTRY_COMPARE(text, QStringLiteral("changed by another program meanwhile; left as that program "
                                    "made it, and nothing was written."));
  // Waits until the box is gone, so that Save has finished before the file is read.
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  QCOMPARE(ReadBytes(path), theirs);
  // The refusal keeps both the name and the typed lines, so nothing a person wrote is lost.
  QCOMPARE(StatusText(), QString::fromStdString(path));
  QCOMPARE(Lines(), (QStringList{"three", "four", "five"}));
}

void WelinorUnit1Test::SaveNeverWritesOverAnElementOpenDidNotShow_data() {
  QTest::addColumn<int>("elements");
  QTest::addColumn<QString>("edit");
  QTest::addColumn<bool>("refused");
  // The first nine elements take 46 + 2 = 48 places each and the next twelve 47 + 2 = 49, together
  // 432 + 588 = 1020. Four places remain, so a 22nd element is not shown, and of the word typed
  // there the text area takes four letters.
  QTest::newRow("100 elements, a line added below the 21 shown") << 100 << "add" << true;
  QTest::newRow("100 elements, only a shown line edited") << 100 << "edit" << false;
  QTest::newRow("100 elements, a line deleted") << 100 << "delete" << false;
  QTest::newRow("3 elements, shown whole, a line added") << 3 << "add" << false;
}

// A line typed below the last shown one would land on an element the person never
// saw: Save writes nothing then and says why. Lines that were shown are written in
// place, fewer lines leave the rest as it was, and a file shown whole takes any.
void WelinorUnit1Test::SaveNeverWritesOverAnElementOpenDidNotShow() {
  QFETCH(int, elements);
  QFETCH(QString, edit);
  QFETCH(bool, refused);
  std::vector<std::string> held;
  // The number makes each element different, so one written to the wrong place would be seen.
  for (int i = 1; i <= elements; ++i)
    held.push_back("NPC" + std::to_string(i) + ": " + std::string(40, 'x'));
  const std::string path = folder_->File("npc.dat");
  WriteElementFile(path, held);
  const Bytes before = ReadBytes(path);
  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(StatusText(), QString::fromStdString(path));
  QCOMPARE(LineCount(), std::min<std::size_t>(held.size(), 21));

  Activate(*window_);
  Edytor().setFocus();
  if (edit == "add") {
    // Open leaves a break after the last line: the end is a new line's start.
    QTest::keySequence(&Edytor(), QKeySequence(Qt::CTRL | Qt::Key_End));
    QTest::keyClicks(&Edytor(), QStringLiteral("typed"));
  } else if (edit == "edit") {
    QTest::keySequence(&Edytor(), QKeySequence(Qt::CTRL | Qt::Key_Home));
    // Replaces the first N by n, so the line keeps its length and the number of lines shown stays
    // the same.
    QTest::keyClick(&Edytor(), Qt::Key_Delete);
    QTest::keyClicks(&Edytor(), QStringLiteral("n"));
  } else {
    QTest::keySequence(&Edytor(), QKeySequence(Qt::CTRL | Qt::Key_Home));
    // Five steps down lead to the sixth line; Shift+Down then selects it together with its break,
    // so Delete removes the line and does not leave an empty one.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&Edytor(), Qt::Key_Down);
    QTest::keyClick(&Edytor(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&Edytor(), Qt::Key_Delete);
  }
  const QStringList lines = Lines();
  // Guards the edit itself: 21 + 1 = 22 or 3 + 1 = 4 lines after adding, 21 - 1 = 20 after
  // deleting and 21 after a change within a line.
  QCOMPARE(lines.size(), std::min<qsizetype>(elements, 21) + (edit == "add" ? 1 : 0) -
                             (edit == "delete" ? 1 : 0));

  QString text;
  // A handler is armed just for the rows that expect a box, so in the others an unexpected box has
  // nobody to close it.
  if (refused) {
    WhenModal<QMessageBox>([&](QMessageBox& box) {
      text = box.text();
      QTest::keyClick(&box, Qt::Key_Return);
    });
  }
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  if (refused) {
    QTRY_COMPARE(text, QStringLiteral("holds more elements than the text area shows; saving would "
                                      "overwrite elements that were never shown, so nothing was "
                                      "written."));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(ReadBytes(path), before);
    // The refused text is still there, so a person can save it under another name.
    QCOMPARE(Lines(), lines);
    return;
  }
  // Builds what the file must hold from the lines now shown, then adds the old bytes beyond them.
  // After deleting one of 21 lines, 20 elements are new and the old ones from the 21st on stay
  // where they were; with a fourth line added to three the new part is longer than the file and
  // nothing is added.
  const std::string stored = welinor::test::StoredFile(ToBytes(lines), DefaultKey);
  Bytes wanted(stored.begin(), stored.end());
  if (before.size() > wanted.size())
    wanted.insert(wanted.end(), before.begin() + static_cast<std::ptrdiff_t>(wanted.size()),
                  before.end());
  QCOMPARE(ReadBytes(path), wanted);
}

// Windows fails a write into a range another program has locked; Save asks for the
// whole file's lock first, so the file is not left written in part.
void WelinorUnit1Test::SaveInPlaceOntoARangeAnotherProgramLocksWritesNothing() {
  const std::string path = folder_->File("ranges.dat");
  WriteElementFile(path, {"one", "two", "three"});
  const Bytes before = ReadBytes(path);
  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(LineCount(), std::size_t{3});
  // All three elements differ from the stored ones, so a save that went through even in part would
  // change the file.
  SetText(QStringLiteral("four\nfive\nsix"));
  {
    // The start and the length are both one element, so the lock lies on the middle one of three.
    // A save that simply wrote from the front would have changed the first element before failing
    // on the second.
    const welinor::test::RangeLock theirs(path, welinor::ElementSize, welinor::ElementSize);
    // Not every file system or platform grants such a lock, and without it there is nothing to
    // test.
    if (!theirs.Held()) QSKIP("the system gave no lock on a range");
    QString text;
    WhenModal<QMessageBox>([&](QMessageBox& box) {
      text = box.text();
      QTest::keyClick(&box, Qt::Key_Return);
    });
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    QTRY_COMPARE(text, QStringLiteral("another program holds a lock on it; left as it is, and "
                                      "nothing was written."));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(ReadBytes(path), before);
  }
  // The lock was released at the end of the block above. The same Save now succeeds, which shows
  // that the refusal left the file bound and the text in place.
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QCOMPARE(ReadElementFile(path), (std::vector<std::string>{"four", "five", "six"}));
}

// Side by side, the CR and LF symbols are stored as CR LF, a line break: they end a
// line for Save too, so the file reads back as saved and no later element moves.
void WelinorUnit1Test::JoiningTheCrAndLfSymbolsMakesABreak() {
  const std::string path = folder_->File("joined.dat");
  // The first element ends in a lone CR and the second starts with a lone LF, harmless as long as
  // they are separate lines.
  WriteElementFile(path, {"abc\r", "\ndef", "ghi"});
  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(LineCount(), std::size_t{3});

  QTextCursor cursor(Edytor().document()->firstBlock());
  // At the end of the first block Delete removes the break behind it, which brings the two symbols
  // together.
  cursor.movePosition(QTextCursor::EndOfBlock);
  Edytor().setTextCursor(cursor);
  QTest::keyClick(&Edytor(), Qt::Key_Delete);  // joins "abc\r" and "\ndef"
  QCOMPARE(Blocks(), (QStringList{"abc\u240D\u240Adef", "ghi", ""}));
  // Two filled blocks now give three lines, so lines must not be counted by blocks.
  QCOMPARE(Lines(), (QStringList{"abc", "def", "ghi"}));

  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  // abc, def and ghi are stored as three elements, as many as before, so ghi stays the third.
  QCOMPARE(ReadBytes(path).size(), 3 * welinor::ElementSize);
  // New drops the text and the binding, so the lines compared next can only come from the file.
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(LineCount(), std::size_t{3});
  QCOMPARE(Lines(), (QStringList{"abc", "def", "ghi"}));
}

void WelinorUnit1Test::OpenedLinesAreNoStepToUndo() {
  const std::string path = folder_->File("opened.dat");
  WriteElementFile(path, {"one", "two"});
  OpenThroughTheDialog(QString::fromStdString(path));
  QTRY_COMPARE(LineCount(), std::size_t{2});
  // Open fills the area without an undo step; with one, this key would empty it or bring back the
  // text from before, and the next Save would write that to the file.
  QTest::keySequence(&Edytor(), QKeySequence::Undo);
  QCOMPARE(Lines(), (QStringList{"one", "two"}));
  QTest::keyClicks(&Edytor(), QStringLiteral("x"));
  QTest::keySequence(&Edytor(), QKeySequence::Undo);
  // The first undo takes back the x, and the second finds nothing further to undo.
  QTest::keySequence(&Edytor(), QKeySequence::Undo);
  QCOMPARE(Lines(), (QStringList{"one", "two"}));
}

void WelinorUnit1Test::FullLengthLineSavedFromTheEditorOpensAgain() {
  window_->ClearText();
  // Six letters over the limit, so the paste is cut to a line of 1024, the longest the area can
  // hold.
  QGuiApplication::clipboard()->setText(QString(1030, u'w'));
  QTest::keySequence(&Edytor(), QKeySequence::Paste);
  QCOMPARE(Lines(), QStringList{QString(1024, u'w')});
  const QString path = QString::fromStdString(folder_->File("full.dat"));
  SaveThroughTheDialog(path);
  QTRY_COMPARE(StatusText(), path);

  // Clears the area first, so that the line seen after opening was read from the file.
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  QCOMPARE(LineCount(), std::size_t{0});
  OpenThroughTheDialog(path);
  QTRY_COMPARE(LineCount(), std::size_t{1});
  QCOMPARE(Lines(), QStringList{QString(1024, u'w')});
}

void WelinorUnit1Test::SaveDialogOffersPlikThenTheLastPathAndAsksBeforeOverwriting() {
  const QString folder = QString::fromStdString(folder_->Path().string());
  QString offered;
  QString filter;
  QString name;
  bool saveMode = false;
  bool qtOwn = false;
  QWidget* owner = nullptr;
  // The handler records how the dialog looks and then presses Enter on the offered name without
  // typing. The checks come after the dialog has gone, as a check that fails inside a handler
  // would not end the test.
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    offered = FileNameEdit(dialog)->text();
    filter = dialog.selectedNameFilter();
    name = dialog.objectName();
    saveMode = dialog.acceptMode() == QFileDialog::AcceptSave;
    qtOwn = dialog.testOption(QFileDialog::DontUseNativeDialog);
    owner = dialog.parentWidget();
    // Accepting the offer unchanged shows that Plik is a usable name in itself and not just a
    // label.
    QTest::keyClick(FileNameEdit(dialog), Qt::Key_Return);
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QTRY_COMPARE(offered, QStringLiteral("Plik"));
  QCOMPARE(filter, QStringLiteral("Pliki elementowe (*.dat)"));
  QCOMPARE(name, QStringLiteral("Save"));
  QVERIFY(saveMode);
  QVERIFY(qtOwn);
  QCOMPARE(owner, window_.get());
  const QString plik = QDir::toNativeSeparators(folder + "/Plik.dat");  // the extension added
  QTRY_COMPARE(StatusText(), plik);
  QVERIFY(QFileInfo::exists(plik));
  // The four sample lines at 1025 bytes each, so a line takes one byte more than its longest text
  // of 1024.
  QCOMPARE(QFileInfo(plik).size(), qint64{4 * 1025});

  // After New, Save offers the path last saved to, and asks before replacing it.
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  // New has also unbound the file; otherwise Save would write in place and show neither dialog nor
  // question.
  QTest::keyClicks(&Edytor(), QStringLiteral("one line"));
  // No comes first, as it has to leave the old file as it was for the round with Yes to replace.
  for (const bool replace : {false, true}) {
    QString directory;
    bool asked = false;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
      offered = FileNameEdit(dialog)->text();
      directory = QDir::toNativeSeparators(dialog.directory().absolutePath());
      // Armed from within the dialog's handler, before Enter is pressed, because the question
      // opens on top of the dialog and waits for its answer.
      WhenModal<QMessageBox>([&, replace](QMessageBox& question) {
        asked = true;
        question.button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        if (!replace) {
          // Back in the dialog, which stays up until cancelled.
          WhenModal<QFileDialog>([](QFileDialog& again) { Cancel(again); });
        }
      });
      QTest::keyClick(FileNameEdit(dialog), Qt::Key_Return);
    });
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    QTRY_VERIFY(asked);
    QCOMPARE(offered, QStringLiteral("Plik.dat"));
    QCOMPARE(directory, folder);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    // A confirmed replacement leaves one element and not one new and three old: saving under a
    // chosen name makes the file anew, unlike Save into a bound file.
    QCOMPARE(QFileInfo(plik).size(), qint64{replace ? 1025 : 4 * 1025});
    // Refusing to replace binds nothing, so the next round's Save asks for a name again.
    QCOMPARE(welinor::CurrentFileName.empty(), !replace);
  }
}

void WelinorUnit1Test::OpenDialogStartsEmptyThenRemembersItsLastPath() {
  // A second folder, so that the directory remembered can be told from the one the dialog starts
  // in.
  TempDir other;
  const std::string path = other.File("remembered.dat");
  WriteElementFile(path, {"kept"});
  // The expected offer is an empty text, so the variable starts with something else; otherwise a
  // handler that never ran would pass.
  QString offered = "not run";
  QString directory;
  QString name;
  QString filter;
  bool openMode = false;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    offered = FileNameEdit(dialog)->text();
    directory = QDir::toNativeSeparators(dialog.directory().absolutePath());
    name = dialog.objectName();
    openMode = dialog.acceptMode() == QFileDialog::AcceptOpen;
    filter = dialog.selectedNameFilter();
    TypeAndAccept(dialog, QString::fromStdString(path));
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_L));
  QTRY_COMPARE(Lines(), QStringList{"kept"});
  QCOMPARE(name, QStringLiteral("Open"));
  QVERIFY(openMode);
  QCOMPARE(filter, QStringLiteral("Pliki elementowe (*.dat)"));
  QCOMPARE(offered, QString());
  QCOMPARE(directory, QString::fromStdString(folder_->Path().string()));

  // The second dialog is merely looked at and cancelled. It must offer the name alone, with its
  // folder already selected.
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    offered = FileNameEdit(dialog)->text();
    directory = QDir::toNativeSeparators(dialog.directory().absolutePath());
    Cancel(dialog);
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_L));
  QTRY_COMPARE(offered, QStringLiteral("remembered.dat"));
  QCOMPARE(directory, QString::fromStdString(other.Path().string()));
}

// Runs first for Open and then for Save in the same window, so Save also shows that the cancelled
// Open left no binding behind.
void WelinorUnit1Test::CancelledDialogsChangeNothing() {
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::CTRL | Qt::Key_S)}) {
    bool cancelled = false;
    WhenModal<QFileDialog>([&cancelled](QFileDialog& dialog) {
      // A name is typed before cancelling, so that there is something the dialog could wrongly
      // have kept or created.
      QTest::keyClicks(FileNameEdit(dialog), QStringLiteral("never.dat"));
      Cancel(dialog);
      cancelled = true;
    });
    Press(keys);
    QTRY_VERIFY(cancelled);
    QCOMPARE(LineCount(), std::size_t{4});
    QVERIFY(StatusText().isEmpty());
    QVERIFY(welinor::CurrentFileName.empty());
  }
  // Neither cancelled dialog has left a file, not even an empty one.
  QVERIFY(IsEmptyFolder(QString::fromStdString(folder_->Path().string())));
}

void WelinorUnit1Test::CancelledFirstUseLeavesTheDialogAsAtFirst() {
  const QString start = QDir::toNativeSeparators(QString::fromStdString(folder_->Path().string()));
  const TempDir elsewhere;
  // One case for each dialog: its shortcut, what is typed before cancelling, and what it must
  // offer the next time.
  struct Case {
    QKeySequence keys;
    QString typed;
    QString offered;
  };
  for (const Case& use : {Case{QKeySequence(Qt::CTRL | Qt::Key_S), "typed", "Plik"},
                          Case{QKeySequence(Qt::CTRL | Qt::Key_L), "zzz", ""}}) {
    bool cancelled = false;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
      // The dialog is moved to another folder as well, since both the name and the folder could be
      // remembered by mistake.
      dialog.setDirectory(QString::fromStdString(elsewhere.Path().string()));
      FileNameEdit(dialog)->clear();
      QTest::keyClicks(FileNameEdit(dialog), use.typed);
      Cancel(dialog);
      cancelled = true;
    });
    Press(use.keys);
    QTRY_VERIFY(cancelled);
    // For Open the expected offer is empty, so the start value has to be something a dialog would
    // not show.
    QString offered = "not run";
    QString directory;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
      offered = FileNameEdit(dialog)->text();
      directory = QDir::toNativeSeparators(dialog.directory().absolutePath());
      Cancel(dialog);
    });
    Press(use.keys);
    QTRY_COMPARE(offered, use.offered);
    // The folder is the one from the first use, not the one the cancelled dialog was moved to.
    QCOMPARE(directory, start);
  }
}

void WelinorUnit1Test::NextKeyAfterADialogGoesToTheWindow_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QKeySequence>("afterwards");
  // An empty key sequence stands for typing a few letters and saving them, the other for pressing
  // Ctrl+S at once.
  for (const bool save : {false, true}) {
    const char* dialog = save ? "save" : "open";
    QTest::addRow("%s, then typing", dialog) << save << QKeySequence();
    QTest::addRow("%s, then Ctrl+S", dialog) << save << QKeySequence(Qt::CTRL | Qt::Key_S);
  }
}

void WelinorUnit1Test::NextKeyAfterADialogGoesToTheWindow() {
  QFETCH(bool, save);
  QFETCH(QKeySequence, afterwards);
  // A folder no dialog has read yet, so the name completion waits for it to be read.
  const TempDir files;
  const std::string path = files.File("chosen.dat");
  // The name typed matches a file there, so that the completion has something to offer.
  WriteElementFile(save ? path + ".old" : path, {"first"});
  // The spy can be made only once the dialog exists, inside the handler, but is read after the
  // dialog has closed; the pointer lets it live across both.
  std::unique_ptr<QSignalSpy> read;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    // Qt's own dialog reads folders in the background through this model, which signals when one
    // has been read. That can be after the name was accepted.
    read = std::make_unique<QSignalSpy>(dialog.findChild<QFileSystemModel*>(),
                                        &QFileSystemModel::directoryLoaded);
    Activate(dialog);
    FileNameEdit(dialog)->setFocus();
    FileNameEdit(dialog)->clear();
    // The whole path, then Enter, all through the window system as a person types them.
    TypeIntoWindow(dialog.windowHandle(), QString::fromStdString(path));
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
  });
  // New clears the sample lines, so the saved file holds just what is typed here.
  if (save) {
    Press(QKeySequence(Qt::CTRL | Qt::Key_N));
    QTest::keyClicks(&Edytor(), QStringLiteral("abc"));
  }
  Press(QKeySequence(save ? (Qt::CTRL | Qt::Key_S) : (Qt::CTRL | Qt::Key_L)));
  QTRY_COMPARE(QString::fromStdString(welinor::CurrentFileName), QString::fromStdString(path));
  // A Save afterwards shows in the file's time, to the millisecond, as the waits below
  // outlast a tick of the file system's clock. (Dated back now, the file would be
  // changed by another program, which Save does not write over.)
  const QDateTime old = QFileInfo(QString::fromStdString(path)).lastModified();
  // Once the folder has been read, nothing of the dialog is up and the keyboard is free.
  QTRY_VERIFY(read && !read->isEmpty());
  // Gives anything set off by the folder's arrival, such as a list of completions, time to appear
  // before looking for it.
  QTest::qWait(50);
  // A popup left open would take the next key instead of the window.
  QCOMPARE(QApplication::activePopupWidget(), nullptr);
  // Looks through all top-level widgets, as a leftover of the dialog need not be the active one to
  // be in the way.
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    QVERIFY2(top == window_.get() || !top->isVisible(), top->metaObject()->className());
  }
  QWindow* window = window_->windowHandle();
  QTRY_COMPARE(QGuiApplication::focusWindow(), window);
  if (afterwards.isEmpty()) {
    // Sent to the window and not to the text area, so the letters go wherever the focus really is.
    // They reach the text only if the dialog gave the focus back.
    TypeIntoWindow(window, QStringLiteral("QWE"));
    QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_S));
  } else {
    QTest::keySequence(window, afterwards);
  }
  // The text alone cannot show that Ctrl+S worked when nothing was typed, but a later file time
  // does.
  QVERIFY(QFileInfo(QString::fromStdString(path)).lastModified() > old);
  const QString typed = afterwards.isEmpty() ? "QWE" : "";
  // After Save the letters follow abc on the same line. After Open the cursor stands on the empty
  // line behind first, so they become a second element.
  const QStringList expected =
      save ? QStringList{"abc" + typed}
           : (typed.isEmpty() ? QStringList{"first"} : QStringList{"first", typed});
  QCOMPARE(Latin1(ReadElementFile(path)), expected);
}

void WelinorUnit1Test::LongAndUnusualPathsArePassedWhole() {
#ifdef Q_OS_WIN
  // Windows takes no "<" or ">" in a name, and paths past 259 characters only with a
  // long-path manifest, which the program does not have: here the paths are as long as
  // Windows allows, with Polish letters and spaces.
  const QString base = QString::fromStdWString(folder_->Path().wstring());
  const QStringList names{"plik.dat", "zażółć gęślą jaźń.dat"};
  // The folder's length is chosen so that the second path comes to 259: the base, a separator, the
  // run of letters, another separator and the name. The 2 in the sum stands for the separators.
  // The first name is 13 shorter, which gives 246.
  const QString deep = base + u'\\' + QString(259 - base.size() - 2 - names[1].size(), u'a');
  QVERIFY(QDir().mkpath(deep));
  for (const QString& name : names) {
    const QString path = deep + u'\\' + name;
    // Confirms the sum for both names before relying on it.
    QVERIFY(path.size() > 240 && path.size() <= 259);
    Press(QKeySequence(Qt::CTRL | Qt::Key_N));
    QTest::keyClicks(&Edytor(), QStringLiteral("x"));
    SaveThroughTheDialog(path);
    QTRY_VERIFY(!welinor::CurrentFileName.empty());
    QCOMPARE(QString::fromStdString(welinor::CurrentFileName), path);
    QCOMPARE(StatusText(), path);
    QCOMPARE(QFileInfo(path).size(), qint64{1025});
  }
#else
  std::filesystem::path deep = folder_->Path();
  // Six folders of 50 letters, each with its separator, add 306 characters to the base, past the
  // 259 that Windows paths are held to. Each single name stays short enough for the file system.
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  // Spaces, Polish letters and angle brackets in one name: a label that guessed at markup would
  // swallow the brackets.
  for (const std::string name : {"plik.dat", "zażółć <b>gęślą<i>.dat"}) {
    const std::string path = (deep / name).string();
    QVERIFY(path.size() > 259);
    Press(QKeySequence(Qt::CTRL | Qt::Key_N));
    QTest::keyClicks(&Edytor(), QStringLiteral("x"));
    SaveThroughTheDialog(QString::fromStdString(path));
    QTRY_VERIFY(!welinor::CurrentFileName.empty());
    QCOMPARE(QString::fromStdString(welinor::CurrentFileName), QString::fromStdString(path));
    QCOMPARE(StatusText(), QString::fromStdString(path));  // as plain text, not markup
    // One typed line makes one element of 1025 bytes, so the file was written under its full path.
    QCOMPARE(std::filesystem::file_size(path), std::uintmax_t{1025});
  }
#endif
}

void WelinorUnit1Test::NamesWindowsKeepsForItselfSaveNothing_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("saved");    // the file's name afterwards, when saved
  QTest::addColumn<QString>("message");  // the error box's text, when not
  // Qt's own dialog would take a"b.dat for the list of quoted names "b.dat".
  const auto row = [](const char* tag, const QString& name, const QString& saved,
                      const QString& message) { QTest::newRow(tag) << name << saved << message; };
  // 82 letters of three bytes and ".dat": 250 bytes, as long as a Linux file system
  // takes beside the new file's temporary name, which wine counted in UTF-16 units.
  const QString long82 = QString(82, QChar(0x6F22)) + QStringLiteral(".dat");
  row("82 three-byte letters", long82, long82, "");
#ifdef Q_OS_WIN
  // Completes the message for each device name; the rows supply the name as saved and the device
  // found in it.
  const QString saving = QStringLiteral(", not a file, so nothing can be saved under this name.");
  // The Save dialog adds .dat to a name without a dot.
  row("COM1", "COM1", "", "COM1.dat names the device COM1" + saving);
  // The name typed is NUL, but the message speaks of NUL.dat: the suffix is added first, and a
  // device name stays one with a suffix behind it.
  row("NUL", "NUL", "", "NUL.dat names the device NUL" + saving);
  row("con.dat", "con.dat", "", "con.dat names the device CON" + saving);
  // The space before the suffix does not hide the device name.
  row("LPT9 with a space", "LPT9 .dat", "", "LPT9 .dat names the device LPT9" + saving);
  // Shown in Windows-1250, which has no superscript one.
  row("COM superscript one", QStringLiteral("COM\u00B9.dat"), "",
      "COM?.dat names the device COM?" + saving);
  // Windows would drop the dot or the space that ends the name and save another.
  const QString dropped =
      QStringLiteral(", which Windows drops from names, so nothing can be saved under this name.");
  // The dot at the end also keeps .dat from being added, so the name is judged as typed.
  row("trailing dot", "kropka.", "", "'kropka.' ends in a dot" + dropped);
  row("trailing space", "spacja.dat ", "", "'spacja.dat ' ends in a space" + dropped);
  // Ends in .dat apart from the last dot, so dropping it would silently save under the more usual
  // name.
  row("dot after the suffix", "kropka.dat.", "", "'kropka.dat.' ends in a dot" + dropped);
  row("Polish letters and a dot", QStringLiteral("\u017C\u00F3\u0142w."), "",
      QStringLiteral("'\u017C\u00F3\u0142w.' ends in a dot") + dropped);
  row("quotation mark", "a\"b.dat", "", "I/O error 123.");
  row("quoted", "\"b.dat\"", "", "I/O error 123.");
#else
  // Outside Windows a quotation mark is an ordinary character. The suffix is added as to any name
  // without a dot, and the mark is kept.
  row("quotation mark", "a\"b", "a\"b.dat", "");
  row("quoted", "\"b.dat\"", "\"b.dat\"", "");
  // Here a dot or a space at the end is part of the name and has to come out exactly as typed.
  row("trailing dot", "kropka.", "kropka.", "");
  row("trailing space", "spacja.dat ", "spacja.dat ", "");
#endif
}

void WelinorUnit1Test::NamesWindowsKeepsForItselfSaveNothing() {
  QFETCH(QString, name);
  QFETCH(QString, saved);
  QFETCH(QString, message);
  const QString folder = QString::fromStdWString(folder_->Path().wstring());
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  QTest::keyClicks(&Edytor(), QStringLiteral("x"));
  QString text;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    // The handler for the error box is armed just for the rows that expect one, and before the
    // name is accepted, since the box opens as a result of that.
    if (!message.isEmpty()) {
      WhenModal<QMessageBox>([&](QMessageBox& box) {
        text = box.text();
        QTest::keyClick(&box, Qt::Key_Return);
      });
    }
    TypeAndAccept(dialog, folder + u'/' + name);
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  if (message.isEmpty()) {
    const QString path = QDir::toNativeSeparators(folder + u'/' + saved);
    QTRY_COMPARE(QString::fromStdString(welinor::CurrentFileName), path);
    // The folder holds this one file, so no temporary file is left beside it and no second one was
    // saved under a shortened name.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{saved});
    QCOMPARE(QFileInfo(path).size(), qint64{1025});
  } else {
    QTRY_COMPARE(text, message);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    // A refused name is not bound, so the next Save asks again instead of writing to it.
    QVERIFY(welinor::CurrentFileName.empty());
    QVERIFY(IsEmptyFolder(folder));
  }
}

void WelinorUnit1Test::NameWithAQuotationMarkIsReplacedWhenConfirmedAndOpens() {
#ifdef Q_OS_WIN
  QSKIP("Windows keeps the quotation mark out of names (NamesWindowsKeepsForItselfSaveNothing)");
#else
  const QString folder = QString::fromStdString(folder_->Path().string());
  const QString path = folder + QStringLiteral("/a\"b.dat");
  // Two elements, so the sizes tell the outcome: 2 * 1025 while the file is kept and 1025 once it
  // is replaced.
  WriteElementFile(path.toStdString(), {"stara", "linia"});
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  QTest::keyClicks(&Edytor(), QStringLiteral("one line"));
  for (const bool replace : {false, true}) {
    QString question;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
      // The question must come although the name holds a quotation mark; missing it would mean the
      // dialog had read the name as something else.
      WhenModal<QMessageBox>([&, replace](QMessageBox& box) {
        question = box.text();
        box.button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        // After No the dialog is the modal window again, and a fresh handler has to cancel it or
        // the command would never return.
        if (!replace) WhenModal<QFileDialog>([](QFileDialog& again) { Cancel(again); });
      });
      TypeAndAccept(dialog, path);
    });
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The expected text goes through Qt's own translation, so the test does not depend on the
    // language installed.
    QTRY_COMPARE(question,
                 QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg("a\"b.dat"));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(QFileInfo(path).size(), qint64{replace ? 1025 : 2 * 1025});
    QCOMPARE(QString::fromStdString(welinor::CurrentFileName), replace ? path : QString());
  }

  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  OpenThroughTheDialog(path);
  QTRY_COMPARE(StatusText(), path);
  QCOMPARE(Lines(), QStringList{QStringLiteral("one line")});
  // Both the replacement and the later Open worked on the one file, and no other name was made
  // from parts of this one.
  QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("a\"b.dat")});
#endif
}

void WelinorUnit1Test::FailedCommandShowsTheErrorBox() {
  const QString missing = QString::fromStdString(folder_->File("missing.dat"));
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Starts as the window, so that the null compared below can only have been put there by the
  // handler.
  QWidget* owner = window_.get();
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    // Armed before the name is accepted, because the error box comes up while that command is
    // still running.
    WhenModal<QMessageBox>([&](QMessageBox& box) {
      title = box.windowTitle();
      text = box.text();
      icon = box.icon();
      buttons = box.standardButtons();
      owner = box.parentWidget();
      QTest::keyClick(&box, Qt::Key_Return);
    });
    TypeAndAccept(dialog, missing);  // Open takes a name that does not exist
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_L));
  QTRY_COMPARE(text, QStringLiteral("File not found."));
  QCOMPARE(title, TestTitle);
  QCOMPARE(icon, QMessageBox::Critical);
  QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(owner, nullptr);  // the application's, not the window's
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  // The failed Open has cleared the text area and bound the name.
  QCOMPARE(LineCount(), std::size_t{0});
  // The name stays bound and shown after the failure; a maintainer should not expect the window to
  // return to its earlier file.
  QCOMPARE(StatusText(), missing);
  // A failed command ends with the box; the program goes on.
  QVERIFY(window_->isVisible());
}

void WelinorUnit1Test::ErrorTextIsShownAsPlainText() {
  const std::string path = folder_->File("bound.dat");
  WriteElementFile(path, {"a"});
  // Bound directly, so Save goes to work without a dialog and the key is the one thing that can
  // fail.
  welinor::BindFile(path);
  // Three characters, so they fit the key field, and they look like markup. With automatic format
  // detection the box could take them for a tag and not show them.
  Klucz().setText(QStringLiteral("<b>"));
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    text = box.text();
    format = box.textFormat();
    box.accept();
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QTRY_COMPARE(text, QStringLiteral("'<b>' is not a valid integer value."));
  QCOMPARE(format, Qt::PlainText);
}

// The window does not wait for another program's lock on the chosen file: the
// person is told at once, and the file is left as it was.
void WelinorUnit1Test::SaveOntoAFileAnotherProgramLocksRefusesAtOnce() {
#ifdef _WIN32
  QSKIP("the lock taken here is flock, which Windows does not have");
#else
  const std::string path = folder_->File("locked.dat");
  WriteElementFile(path, {"theirs"});
  const welinor::test::Bytes before = welinor::test::ReadBytes(path);
  // A flock lock belongs to the open file and not to the process, so a lock taken through this
  // descriptor stands in the way of the window's own, as another program's would.
  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  QVERIFY(other >= 0);
  // Closing the descriptor gives up the lock, also when a check returns early.
  const auto unlock = qScopeGuard([other] { ::close(other); });
  QCOMPARE(::flock(other, LOCK_EX), 0);
  QString text;
  // Three windows open on top of each other: the dialog, the question about replacing and then the
  // error box. Each handler is armed just before the step that brings up the next window.
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    WhenModal<QMessageBox>([&](QMessageBox& question) {
      WhenModal<QMessageBox>([&](QMessageBox& box) {
        text = box.text();
        box.accept();
      });
      question.button(QMessageBox::Yes)->click();  // replace the file
    });
    TypeAndAccept(dialog, QString::fromStdString(path));
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QTRY_COMPARE(text, QStringLiteral("another program holds a lock on it; left as it is, and "
                                    "nothing was written."));
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  // The question was answered with Yes, yet the file keeps its bytes, as the lock is noticed
  // before anything is replaced.
  QCOMPARE(welinor::test::ReadBytes(path), before);
  QCOMPARE(StatusText(), QString());  // nothing bound
#endif
}

void WelinorUnit1Test::AboutIsShownModallyOverTheWindow() {
  auto* info = new TInfo(window_.get());
  window_->SetAboutWindow(info);
  // Two rounds with the same object: closing the About window hides it and does not destroy it, so
  // it can be shown again.
  for (int round = 0; round < 2; ++round) {
    bool modal = false;
    bool blocked = false;
    WhenModal<TInfo>([&](TInfo& about) {
      modal = &about == info && about.isModal() && about.parentWidget() == window_.get();
      // The main window takes no input meanwhile: a click on New's button does nothing.
      const std::size_t lines = window_->LineCount();
      // The click goes through the window system, which is where a modal window holds it back;
      // sent straight to the button it would get through.
      QTest::mouseClick(window_->findChild<QToolButton*>(QStringLiteral("MenuNowy")),
                        Qt::LeftButton);
      // Some lines have to be there to begin with, or an unchanged count would prove nothing: New
      // would have brought it to zero.
      blocked = window_->LineCount() == lines && lines > 0;
      // Closes the window through its own button, which lets the call below return.
      QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    // Called directly and not through the menu, so the checks that follow run when the handler has
    // finished.
    window_->Oprogramie1Click();  // returns once the window is closed
    QVERIFY(modal);
    QVERIFY(blocked);
    QVERIFY(!info->isVisible());
  }
}

void WelinorUnit1Test::DialogsLeaveTheUserFoldersEmpty() {
  // Both dialogs made, used and destroyed with their window.
  const std::string present = folder_->File("present.dat");
  WriteElementFile(present, {"x"});
  OpenThroughTheDialog(QString::fromStdString(present));
  QTRY_COMPARE(Lines(), QStringList{"x"});
  // Unbinds the opened file, so that Save makes its dialog too.
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  SaveThroughTheDialog(QString::fromStdString(folder_->File("saved.dat")));
  QTRY_VERIFY(!welinor::CurrentFileName.empty());
  // Destroying the window takes the dialogs with it. Settings are often written at that moment, so
  // the folders are looked at afterwards.
  window_.reset();
  QVERIFY2(IsEmptyFolder(home_), qPrintable(home_));
  QVERIFY2(IsEmptyFolder(config_), qPrintable(config_));
  // On Windows making a dialog creates Qt's settings key; none may be left empty.
  using welinor::test::UserKeyHoldsNothing;
  QVERIFY(!UserKeyHoldsNothing(L"Software\\QtProject\\OrganizationDefaults"));
  QVERIFY(!UserKeyHoldsNothing(L"Software\\QtProject"));
}

WELINOR_WINDOW_TEST_MAIN(WelinorUnit1Test)

#include "WelinorUnit1_test.moc"
