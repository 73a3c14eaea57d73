#include "ui/translations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <functional>
#include <memory>

#include "tests/support/window_test_main.h"
#include "tests/support/window_test_support.h"
#include "ui/Unit1.h"
#include "ui/WelinorUnit1.h"
#include "ui/no_settings.h"

using welinor::test::WhenModal;

namespace {

// Every text a person can read in `root` and the widgets and menus inside it.
QStringList ReadableTexts(const QWidget& root) {
  QStringList texts{root.windowTitle()};
  for (const QLabel* label : root.findChildren<QLabel*>()) texts << label->text();
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
    texts << button->text();
  }
  for (const QGroupBox* box : root.findChildren<QGroupBox*>()) texts << box->title();
  for (const QLineEdit* edit : root.findChildren<QLineEdit*>()) texts << edit->text();
  for (const QPlainTextEdit* edit : root.findChildren<QPlainTextEdit*>()) {
    texts << edit->toPlainText();
  }
  for (const QComboBox* combo : root.findChildren<QComboBox*>()) {
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  }
  for (const QAction* action : root.findChildren<QAction*>()) {
    texts << action->text() << action->toolTip();
  }
  for (const QMenu* menu : root.findChildren<QMenu*>()) texts << menu->title();
  texts.removeAll(QString());
  return texts;
}

QStringList ActionTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << action->text();
  return texts;
}

// Qt's Polish catalogue read on its own, to tell whether a text on screen came from it.
QString PolishCatalogue(const char* context, const char* text) {
  QTranslator polish;
  if (!polish.load(QStringLiteral("qtbase_pl"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return {};
  }
  return polish.translate(context, text);
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 public:
  // A Polish desktop session: LANG alone names the language.
  static void initMain() {
    qputenv("LANG", "pl_PL.UTF-8");
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) qunsetenv(name);
  }

 private slots:
  void init();
  void cleanupTestCase();

  void PolishDesktopGetsPolishStandardDialogs();
  void DesktopLanguageChoosesCatalogue_data();
  void DesktopLanguageChoosesCatalogue();
  void WindowsOwnTextsStayUnderAnyCatalogue();

 private:
  static QStringList FileDialogTexts(const QLocale& locale);
};

void TranslationsTest::init() { QLocale::setDefault(QLocale::system()); }

void TranslationsTest::cleanupTestCase() {
  QLocale::setDefault(QLocale::system());
  InstallQtTranslations(*qApp);
}

// The program's own dialogs, shown as the commands show them, under LANG=pl_PL.UTF-8.
void TranslationsTest::PolishDesktopGetsPolishStandardDialogs() {
  QCOMPARE(QLocale().name(), QStringLiteral("pl_PL"));
  QVERIFY2(!PolishCatalogue("QFileDialog", "Look in:").isEmpty(),
           "Qt's Polish catalogue qtbase_pl.qm is missing (qt6-translations-l10n)");
  InstallQtTranslations(*qApp);
  TFormularz window;
  window.show();

  // Each dialog's texts are read while it is up, and checked once it is gone, so a
  // failed check cannot leave a modal dialog waiting.
  QStringList openTexts;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    openTexts = ReadableTexts(dialog);
    dialog.reject();
  });
  QVERIFY(!window.ChooseFileToOpen().has_value());
  const QString shown = openTexts.join(" | ");
  QVERIFY2(openTexts.contains(QStringLiteral("Szukaj w:")), qPrintable(shown));
  QVERIFY2(openTexts.contains(QStringLiteral("Nazwa &pliku:")), qPrintable(shown));
  QVERIFY2(openTexts.contains(QStringLiteral("&Otwórz")), qPrintable(shown));
  QVERIFY2(openTexts.contains(QStringLiteral("Anuluj")), qPrintable(shown));
  QVERIFY2(!openTexts.contains(QStringLiteral("Look in:")), qPrintable(shown));
  // The filter is the window's own text, not Qt's.
  QVERIFY2(openTexts.contains(QStringLiteral("Pliki elementowe (*.dat)")), qPrintable(shown));

  QStringList saveTexts;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    saveTexts = ReadableTexts(dialog);
    dialog.reject();
  });
  QVERIFY(!window.ChooseFileToSave().has_value());
  QVERIFY2(saveTexts.contains(QStringLiteral("&Zachowaj")), qPrintable(saveTexts.join(" | ")));
  // The design's initial file name.
  QVERIFY2(saveTexts.contains(QStringLiteral("Plik")), qPrintable(saveTexts.join(" | ")));

  // Polish writes "OK" as English does; the button's text has to be the catalogue's.
  QStringList buttons;
  QString message;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    for (const QAbstractButton* button : box.buttons()) buttons << button->text();
    message = box.text();
    box.accept();
  });
  window.ShowError("File not found");
  QCOMPARE(buttons, QStringList{PolishCatalogue("QPlatformTheme", "OK")});
  QVERIFY2(message.startsWith(QStringLiteral("File not found")), qPrintable(message));

  // The text area's context menu is Qt's as well.
  auto* edytor = window.findChild<QPlainTextEdit*>();
  QVERIFY(edytor != nullptr);
  const std::unique_ptr<QMenu> menu(edytor->createStandardContextMenu());
  const QStringList items = ActionTexts(*menu);
  QVERIFY2(items.filter(QStringLiteral("Zaznacz wszystko")).size() == 1,
           qPrintable(items.join(" | ")));
}

QStringList TranslationsTest::FileDialogTexts(const QLocale& locale) {
  // Polish first, so every row also shows that a later call replaces an earlier catalogue.
  QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
  InstallQtTranslations(*qApp);
  QLocale::setDefault(locale);
  InstallQtTranslations(*qApp);
  auto* dialog = new QFileDialog;
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  RemoveEmptyDialogSettings();
  const QStringList texts = ReadableTexts(*dialog);
#ifdef Q_OS_WIN
  // Destroyed, it would write its history to the registry, which the next suites and
  // the smoke test read; like the program's own dialogs it lives to the end.
  dialog->hide();
#else
  delete dialog;
#endif
  return texts;
}

void TranslationsTest::DesktopLanguageChoosesCatalogue_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("lookIn");

  QTest::newRow("Polish") << "pl_PL"
                          << "Szukaj w:";
  QTest::newRow("Polish, no country") << "pl"
                                      << "Szukaj w:";
  QTest::newRow("German") << "de_DE"
                          << "Suchen in:";
  QTest::newRow("English") << "en_US"
                           << "Look in:";
  QTest::newRow("C locale") << "C"
                            << "Look in:";
  QTest::newRow("no catalogue: Qt's English") << "sw_KE"
                                              << "Look in:";
}

void TranslationsTest::DesktopLanguageChoosesCatalogue() {
  QFETCH(QString, locale);
  QFETCH(QString, lookIn);
  const QStringList texts = FileDialogTexts(QLocale(locale));
  QVERIFY2(texts.contains(lookIn), qPrintable(texts.join(" | ")));
  if (lookIn != QLatin1String("Szukaj w:")) {
    QVERIFY(!texts.contains(QStringLiteral("Szukaj w:")));
  }
}

// Menus, labels, captions and sample text are the design's, whatever catalogue is in.
void TranslationsTest::WindowsOwnTextsStayUnderAnyCatalogue() {
  QLocale::setDefault(QLocale::c());
  InstallQtTranslations(*qApp);
  TFormularz plainWindow;
  TInfo plainInfo;
  const QStringList windowTexts = ReadableTexts(plainWindow);
  const QStringList infoTexts = ReadableTexts(plainInfo);
  QVERIFY(windowTexts.contains(QStringLiteral("Welinor 1.2")));
  QVERIFY(windowTexts.filter(QStringLiteral("Help")).size() > 0);
  QVERIFY(infoTexts.contains(QStringLiteral("Wyjście")));

  for (const QLocale& locale :
       {QLocale(QLocale::Polish, QLocale::Poland), QLocale(QLocale::German, QLocale::Germany)}) {
    QLocale::setDefault(locale);
    InstallQtTranslations(*qApp);
    TFormularz window;
    TInfo info;
    QCOMPARE(ReadableTexts(window), windowTexts);
    QCOMPARE(ReadableTexts(info), infoTexts);
  }
}

WELINOR_WINDOW_TEST_MAIN(TranslationsTest)

#include "translations_test.moc"
