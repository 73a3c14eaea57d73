// Files handed to the program from outside: its arguments, and files dropped on the window.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

#include "editor/commands.h"
#include "editor/read_key.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/io_error.h"
#include "storage/key_cipher.h"
#include "tests/support/test_support.h"
#include "tests/support/window_test_main.h"
#include "tests/support/window_test_support.h"
#include "ui/WelinorUnit1.h"
#include "ui/app_title.h"
#include "ui/command_line.h"

// Hands files to the main window by command line, drop or dialog and checks what it shows, binds
// and writes. Table-driven slots take their rows from the `_data` slot of the same name, which is
// why optional strings are made a metatype here, and init() and cleanup() give each row a window
// of its own. Most tests write an element file into the scratch folder, hand it in and compare
// lines, key field, status text and message boxes; several then press Ctrl+S and read the file
// back. Boxes and dialogs are modal, so whatever answers them has to be armed before the call that
// brings them up.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

namespace fs = std::filesystem;
using welinor::test::ReadElementFile;
using welinor::test::StoredFile;

// Goes through u8string() because path.string() gives the system's narrow encoding, which on
// Windows need not be UTF-8. The char8_t text is then copied byte for byte into a plain string.
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// What Open reports for `path`, from the storage layer itself.
QString OpenError(const std::string& path) {
  // Opens the file and closes it at once, so the expected text carries the system's own wording.
  // An empty result means the file can be opened. It has to run under the same privileges as the
  // window's own attempt, or the two could differ.
  try {
    welinor::ElementFile::OpenExisting(path).Close();
  } catch (const std::exception& error) {
    return QString::fromStdString(welinor::MessageWithFullStop(error.what()));
  }
  return {};
}

// The texts of the message boxes that come up while it lives, each closed with Enter.
// A question is answered Yes when `yes`, else as Enter answers it.
class BoxCollector {
 public:
  // The timer ticks inside the event loop a modal box runs, so a collector made before the
  // blocking call can close boxes from within it.
  explicit BoxCollector(bool yes = false) {
    QObject::connect(&timer_, &QTimer::timeout, [this, yes] {
      // A file dialog on top fails this cast and is left alone, so a collector can live beside a
      // WhenModal() handler.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // Text and title are taken before the box is answered, since it may be gone once it closes.
      texts << box->text();
      titles << box->windowTitle();
      // With `yes`, a box that has no Yes button still gets Enter, so a plain message that follows
      // a question is closed too.
      if (QAbstractButton* button = box->button(QMessageBox::Yes); yes && button != nullptr)
        button->click();
      else
        QTest::keyClick(box, Qt::Key_Return);
    });
    timer_.start(10);
  }
  QStringList texts;
  QStringList titles;

 private:
  // Declared last, so it is destroyed first: no tick can reach the lists after they are gone, and
  // collecting ends with the scope.
  QTimer timer_;
};

// On POSIX root ignores file modes: the rows that need them run as nobody meanwhile.
class Unprivileged {
 public:
  // Changes just the effective user. The real user stays root, which is what lets the destructor
  // switch back. For a user who is not root it does nothing.
  Unprivileged() {
#ifndef _WIN32
    dropped_ = ::geteuid() == 0 && ::seteuid(welinor::test::NobodyUid) == 0;
#endif
  }
  // A copy would become root again at its own end, while the first object still counted on being
  // unprivileged.
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  ~Unprivileged() {
#ifndef _WIN32
    // A destructor cannot fail a test, and the tests that follow would run as nobody, so the
    // process ends here.
    if (dropped_ && ::seteuid(0) != 0) qFatal("cannot become root again");
#endif
  }

 private:
  bool dropped_ = false;
};

}  // namespace

// QtTest runs the private slots in the order declared. The window and the scratch folder come from
// the base class, and the tests expect the key field to hold 5926 until something changes it.
class OpenHandedInTest : public welinor::test::MainWindowTest {
  Q_OBJECT

 private slots:
  void init() { ShowWindow(); }
  void cleanup() { CloseWindow(); }

  void ArgumentsAreRead_data();
  void ArgumentsAreRead();
  void HandedInFileOpensWithItsKey_data();
  void HandedInFileOpensWithItsKey();
  void DroppedFileOpensWithItsKey_data();
  void DroppedFileOpensWithItsKey();
  void OtherDropsChangeNothing_data();
  void OtherDropsChangeNothing();
  void QtTakesNothingAfterDashDash();
  void AnArgumentsBytesAreItsName();
  void ANameThatIsNotUtf8IsTheFileHandedIn();
  void ALinkBeforeDotDotIsFollowedAsTheSystemDoes();
  void DialogsStartBesideTheFileHandedIn();
  void WhatIsNoFileIsNeverOpened();

 private:
  // The status panel shows the bound file's name and is empty while nothing is bound, so the tests
  // read the binding from it.
  QString StatusText() const {
    return window_->findChild<QLabel*>(QStringLiteral("PasekStanuPanel0"))->text();
  }
  // Latin-1 turns each byte into one character. The lines compared in these tests are plain ASCII,
  // for which that is exact.
  QStringList Lines() const {
    QStringList lines;
    for (std::size_t i = 0; i < window_->LineCount(); ++i)
      lines << QString::fromLatin1(window_->GetLine(i));
    return lines;
  }
  // A drag over `target` and its drop, as a file manager makes them.
  static bool Drop(QWidget& target, const QPoint& at, QMimeData& data) {
    // Both actions are offered, and an accepted drop has to settle on copying: after a move the
    // source may delete the file.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    // Sent even when the drag was refused on entry, so the drop handler is tried by itself as
    // well.
    QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    if (dropped.isAccepted() && dropped.dropAction() != Qt::CopyAction) return false;
    return enter.isAccepted() && dropped.isAccepted();
  }
  // A drop of `url` on the text area.
  void DropUrl(const QUrl& url) {
    // A failing QVERIFY leaves just this helper, not the test that called it; the comparisons
    // after the call still run.
    QMimeData data;
    data.setUrls({url});
    QVERIFY(Drop(*Edytor().viewport(), Edytor().viewport()->rect().center(), data));
  }
  // The folder and the name field a dialog starts with, cancelled.
  QPair<QString, QString> DialogStart(const QKeySequence& keys) {
    // The handler is armed before the keys are pressed, because the dialog blocks Press() until it
    // is closed. The folder is taken in canonical form, so a scratch folder reached through a link
    // still compares equal.
    QPair<QString, QString> start;
    welinor::test::WhenModal<QFileDialog>([&start](QFileDialog& dialog) {
      start = {dialog.directory().canonicalPath(), welinor::test::FileNameEdit(dialog)->text()};
      welinor::test::Cancel(dialog);
    });
    Press(keys);
    return start;
  }
  QWidget& DropTarget(const QString& name) const {
    // The text area scrolls, so drags arrive at its viewport and not at the frame around it. A
    // name that matches neither test falls through to the tool bar.
    if (name == "text area") return *Edytor().viewport();
    if (name == "key field") return Klucz();
    return *window_->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  }
};

// Arguments

void OpenHandedInTest::ArgumentsAreRead_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<std::optional<std::string>>("file");
  QTest::addColumn<std::optional<std::string>>("key");
  QTest::addColumn<int>("status");  // -1: the window comes up
  QTest::addColumn<QString>("output");
  QTest::addColumn<QString>("errors");
  using O = std::optional<std::string>;
  const O none;
  // The rows refused with status 2 end with this same hint after their own message.
  const QString usage = QStringLiteral("\nTry 'Welinor --help'.\n");
  QTest::newRow("nothing") << QStringList{} << none << none << -1 << ""
                           << "";
  QTest::newRow("a file") << QStringList{"zażółć gęślą.dat"} << O("zażółć gęślą.dat") << none << -1
                          << ""
                          << "";
  QTest::newRow("a key") << QStringList{"--key", "4321", "f.dat"} << O("f.dat") << O("4321") << -1
                         << ""
                         << "";
  QTest::newRow("a short key after")
      << QStringList{"f.dat", "-k", "$FF"} << O("f.dat") << O("$FF") << -1 << ""
      << "";
  QTest::newRow("a key joined") << QStringList{"--key=-999", "f.dat"} << O("f.dat") << O("-999")
                                << -1 << ""
                                << "";
  // The leading blank is kept: " -12" is four characters, just what the field can hold.
  QTest::newRow("a key with a blank")
      << QStringList{"-k", " -12", "f.dat"} << O("f.dat") << O(" -12") << -1 << ""
      << "";
  QTest::newRow("a name like an option")
      << QStringList{"--", "-k.dat"} << O("-k.dat") << none << -1 << ""
      << "";
  QTest::newRow("version") << QStringList{"--version"} << none << none << 0 << "Welinor 1.2.0\n"
                           << "";
  QTest::newRow("two files") << QStringList{"a.dat", "b.dat"} << none << none << 2 << ""
                             << "Welinor: The following argument was not expected: b.dat." + usage;
  // An unknown option takes no value, so "1" becomes FILE, and f.dat is left over together with
  // --kye.
  QTest::newRow("a mistyped option")
      << QStringList{"--kye", "1", "f.dat"} << none << none << 2 << ""
      << "Welinor: The following arguments were not expected: f.dat --kye." + usage;
  // "12345" is a valid number, so its five characters alone refuse it. "12a" in the next row is
  // short enough and fails as a number instead.
  QTest::newRow("a key the field cannot hold")
      << QStringList{"-k", "12345", "f.dat"} << none << none << 2 << ""
      << "Welinor: --key: the key field holds at most 4 characters." + usage;
  QTest::newRow("a key that is no number")
      << QStringList{"-k", "12a", "f.dat"} << none << none << 2 << ""
      << "Welinor: --key: '12a' is not a valid integer value." + usage;
  QTest::newRow("a key without a file") << QStringList{"-k", "1"} << none << none << 2 << ""
                                        << "Welinor: --key requires FILE." + usage;
  QTest::newRow("an empty name") << QStringList{""} << none << none << 2 << ""
                                 << "Welinor: FILE: an empty name names no file." + usage;
  // The escape character comes out as "?", since printed raw it would start a terminal control
  // sequence. In the literal, "[" ends the hexadecimal escape.
  QTest::newRow("a control character")
      << QStringList{"a.dat", "b\x1b[2J"} << none << none << 2 << ""
      << "Welinor: The following argument was not expected: b?[2J." + usage;
  QTest::newRow("a C1 control") << QStringList{"a.dat", "b\u009b2J"} << none << none << 2 << ""
                                << "Welinor: The following argument was not expected: b?2J." +
                                       usage;
}

void OpenHandedInTest::ArgumentsAreRead() {
  QFETCH(QStringList, arguments);
  QFETCH(std::optional<std::string>, file);
  QFETCH(std::optional<std::string>, key);
  QFETCH(int, status);
  QFETCH(QString, output);
  QFETCH(QString, errors);
  // The program's name comes first, as in argv. The arguments follow as UTF-8.
  std::vector<std::string> line{"Welinor"};
  for (const QString& argument : arguments) line.push_back(argument.toStdString());
  const CommandLine read = ReadCommandLine(line);
  // An unset status means the program goes on to its window, which the rows write as -1.
  QCOMPARE(read.exitStatus.value_or(-1), status);
  QCOMPARE(QString::fromStdString(read.output), output);
  QCOMPARE(QString::fromStdString(read.errors), errors);
  QCOMPARE(read.file, file);
  QCOMPARE(read.key, key);

  // Just the start and the usage line are compared, so the wording of the options can change
  // without touching this test.
  const CommandLine help = ReadCommandLine({"Welinor", "--help"});
  QCOMPARE(help.exitStatus.value_or(-1), 0);
  QVERIFY(help.output.starts_with("Edits element files"));
  QVERIFY(help.output.find("Usage: Welinor [OPTIONS] [FILE]") != std::string::npos);
}

// Files handed in

void OpenHandedInTest::HandedInFileOpensWithItsKey_data() {
  QTest::addColumn<QString>("name");      // in the scratch folder
  // QByteArray() is null and stands for no file, while QByteArray("") is not null and makes a file
  // of zero bytes. isNull() tells them apart below; isEmpty() would not.
  QTest::addColumn<QByteArray>("bytes");  // what the file holds; null: no file
  QTest::addColumn<bool>("readOnly");
  QTest::addColumn<QString>("key");        // as given; null: none
  // True also for files that cannot be opened: the name is bound and the failure shown. False
  // means that the window refuses the file and keeps its state.
  QTest::addColumn<bool>("opened");        // bound, else text, key and status stay
  QTest::addColumn<QString>("keyField");   // afterwards, when opened
  QTest::addColumn<QStringList>("lines");  // shown, when opened
  const auto bytes = [](const std::vector<std::string>& lines, std::int32_t key) {
    return QByteArray::fromStdString(StoredFile(lines, key));
  };
  const QStringList two{"jeden", "dwa"};
  const QString none;
  const QStringList kept;
  QTest::newRow("the right key given")
      << "f.dat" << bytes({"jeden", "dwa"}, 4321) << false << "4321" << true << "4321" << two;
  // $FF is 255, the key the file is stored under. The field keeps the spelling it was given
  // instead of turning it into decimal.
  QTest::newRow("a key given as hexadecimal")
      << "f.dat" << bytes({"jeden", "dwa"}, 255) << false << "$FF" << true << "$FF" << two;
  QTest::newRow("the key found") << "f.dat" << bytes({"jeden", "dwa"}, -77) << false << none << true
                                 << "-77" << two;
  // No element, so no key to find or to need: the key field's.
  QTest::newRow("an empty file") << "pusty.dat" << QByteArray("") << false << none << true << "5926"
                                 << QStringList{};
  // A full line leaves one byte of fill: too little to single out its key.
  const std::string full(1024, 'x');
  // The file is stored under 5926, the very key in the key field, and is refused all the same:
  // without a given key, the field's is not tried on a file whose key cannot be told.
  QTest::newRow("a key that cannot be told")
      << "pelny.dat" << bytes({full}, 5926) << false << none << false << none << kept;
  // Shorter than an element: no element file, which a Save would turn it into.
  const QByteArray text = QStringLiteral(
                              "Zażółć gęślą jaźń.\r\nTo jest zwykły plik tekstowy, "
                              "nie plik elementowy.\r\n")
                              .toUtf8();
  QTest::newRow("a text file") << "polski.txt" << text << false << none << false << none << kept;
  // A given key does not get a file past the check: too short for an element, it is refused as in
  // the row before.
  QTest::newRow("a text file with a key given")
      << "polski.txt" << text << false << "17" << false << none << kept;
  QTest::newRow("a missing file") << "brak.dat" << QByteArray() << false << none << true << "5926"
                                  << QStringList{};
  QTest::newRow("a missing folder")
      << "brak/f.dat" << QByteArray() << false << none << true << "5926" << QStringList{};
  // Stored under 17, yet the field keeps 5926: the open fails before a key is looked for, and the
  // name is bound with the system's message.
  QTest::newRow("a read-only file")
      << "ro.dat" << bytes({"jeden"}, 17) << true << none << true << "5926" << QStringList{};
  QTest::newRow("Polish letters and spaces")
      << "zażółć gęślą jaźń.dat" << bytes({"jeden", "dwa"}, 1234) << false << none << true << "1234"
      << two;
}

void OpenHandedInTest::HandedInFileOpensWithItsKey() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, readOnly);
  QFETCH(QString, key);
  QFETCH(bool, opened);
  QFETCH(QString, keyField);
  QFETCH(QStringList, lines);
  // The name in the system's own form, as Open binds it.
  const std::string path =
      (folder_->Path() / fs::u8path(name.toStdString())).make_preferred().string();
  const QString bound = QString::fromStdString(path);
  // Written while still privileged, before the modes below are changed.
  if (!bytes.isNull()) std::ofstream(fs::u8path(path), std::ios::binary) << bytes.toStdString();
  if (readOnly) {
    // The user nobody needs the execute bit on the scratch folder to reach a file in it at all;
    // without it the failure would be about the folder and not about the read-only file.
    fs::permissions(folder_->Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::others_read);
  }
  // Held in an optional so that the privileges can come back before the end of the test, once the
  // save has been tried.
  std::optional<Unprivileged> unprivileged;
  if (readOnly) unprivileged.emplace();
  // Append mode leaves the bytes as they are while asking for write access. If it opens, the file
  // mode has no effect here and the row would prove nothing.
  if (readOnly && std::ofstream(fs::u8path(path), std::ios::app).is_open())
    QSKIP("read-only files are writable here (wine run as root ignores file modes)");

  const QStringList before = Lines();
  QStringList boxes;
  // Asked after the privileges are dropped, so it meets the same refusal as the window will. A
  // refused file gets the message about its key instead.
  const QString failure = opened ? OpenError(path) : QString();
  if (!failure.isEmpty()) boxes << failure;
  if (!opened)
    boxes << "Nie można ustalić klucza pliku '" + bound +
                 "', więc go nie otwarto. Wpisz właściwy klucz w polu Koduj Kluczem i otwórz "
                 "plik poleceniem Otwórz.";
  {
    // A scope of its own, so this collector's timer has stopped before the one for the save
    // starts; two at once would share the boxes between them.
    BoxCollector shown;
    // A relative name is taken in the current folder, the scratch folder.
    window_->OpenHandedIn(name.toStdString(),
                          key.isNull() ? std::nullopt : std::optional(key.toStdString()));
    QCOMPARE(shown.texts, boxes);
    for (const QString& title : shown.titles) QCOMPARE(title, ApplicationTitle());
  }
  QCOMPARE(Lines(), opened ? lines : before);
  QCOMPARE(Klucz().text(), opened ? keyField : QStringLiteral("5926"));
  QCOMPARE(StatusText(), opened ? bound : QString());

  // Save writes under the key field's key, to the bound name or not at all; with
  // nothing bound it asks for a name, here cancelled.
  Edytor().setPlainText(QStringLiteral("zapisane"));
  BoxCollector shown;
  QString asked;
  // Armed just for the rows where Save has nothing bound and must ask for a name; elsewhere a
  // waiting handler would have no dialog to answer.
  if (!opened) {
    welinor::test::WhenModal<QFileDialog>([&asked](QFileDialog& dialog) {
      asked = dialog.objectName();
      welinor::test::Cancel(dialog);
    });
  }
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  unprivileged.reset();
  // Saving to a bound name that could not be opened reports the same failure again. QTRY_COMPARE
  // keeps the event loop running while it waits for the box.
  QTRY_COMPARE(shown.texts, failure.isEmpty() ? QStringList{} : QStringList{failure});
  if (!opened) QTRY_COMPARE(asked, QStringLiteral("Save"));
  // The file is read back under the key the field shows, so "$FF" is read as 255. An empty file is
  // written under the 5926 that stayed in the field.
  if (opened && failure.isEmpty()) {
    QCOMPARE(ReadElementFile(path, welinor::ReadKey(keyField.toStdString())).front(),
             std::string("zapisane"));
  } else if (bytes.isNull()) {
    // A missing file is not created by Save, although its name is bound.
    QVERIFY(!fs::exists(fs::u8path(path)));
  } else {
    // A file that was refused or read-only has to keep its bytes exactly.
    QCOMPARE(welinor::test::ReadBytes(fs::u8path(path)),
             welinor::test::Bytes(bytes.begin(), bytes.end()));
  }
  QCOMPARE(StatusText(), opened ? bound : QString());
}

// Drops

void OpenHandedInTest::DroppedFileOpensWithItsKey_data() {
  QTest::addColumn<QString>("target");
  for (const char* target : {"text area", "key field", "tool bar"}) QTest::newRow(target) << target;
}

void OpenHandedInTest::DroppedFileOpensWithItsKey() {
  QFETCH(QString, target);
  const std::string path = folder_->File("upuszczony plik.dat");
  // 777 differs from the 5926 in the field, so seeing 777 there afterwards shows that the key was
  // found in the file.
  std::ofstream(fs::u8path(path), std::ios::binary) << StoredFile({"jeden", "dwa"}, 777);
  QMimeData data;  // as a file manager offers a file: its address, and that as text
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  data.setUrls({url});
  data.setText(url.toString());
  QWidget& widget = DropTarget(target);
  QVERIFY(Drop(widget, widget.rect().center(), data));
  // Retried while the event loop runs, because the file may be opened only after the drop event
  // has returned. Once the name shows, the rest is compared directly.
  QTRY_COMPARE(StatusText(), QString::fromStdString(path));
  QCOMPARE(Lines(), (QStringList{"jeden", "dwa"}));
  QCOMPARE(Klucz().text(), QStringLiteral("777"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void OpenHandedInTest::OtherDropsChangeNothing_data() {
  QTest::addColumn<QList<QUrl>>("urls");
  // The test creates neither file, so the refusals rest on the addresses alone.
  const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/element file.dat"));
  const QUrl other = QUrl::fromLocalFile(QStringLiteral("/tmp/other.dat"));
  const QUrl web(QStringLiteral("https://example.org/f.dat"));
  QTest::newRow("two files") << QList<QUrl>{file, other};
  QTest::newRow("an address on the web") << QList<QUrl>{web};
  QTest::newRow("a file and an address") << QList<QUrl>{file, web};
}

void OpenHandedInTest::OtherDropsChangeNothing() {
  QFETCH(QList<QUrl>, urls);
  const QStringList before = Lines();
  QMimeData data;
  data.setUrls(urls);
  QStringList text;
  for (const QUrl& url : urls) text << url.toString();
  // The addresses are offered as text too, as a file manager does. If the text area took them for
  // text, they would show up in Lines().
  data.setText(text.join(u'\n'));
  for (const char* target : {"text area", "key field", "tool bar"}) {
    QWidget& widget = DropTarget(target);
    QVERIFY2(!Drop(widget, widget.rect().center(), data), target);
  }
  // Gives an opening queued by a drop time to run; otherwise the checks below could pass too
  // early.
  QTest::qWait(20);
  QCOMPARE(Lines(), before);
  QCOMPARE(Klucz().text(), QStringLiteral("5926"));
  QVERIFY(StatusText().isEmpty());
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// Arguments after "--" are the program's, whatever they look like.
void OpenHandedInTest::QtTakesNothingAfterDashDash() {
  // argv needs writable characters, so the strings are kept here and must outlive the arguments
  // object that points into them.
  std::string given[] = {"Welinor", "-reverse", "--", "-reverse"};
  char* argv[] = {given[0].data(), given[1].data(), given[2].data(), given[3].data(), nullptr};
  ProgramArguments arguments(4, argv);
  // The count covers the program's name and the first -reverse, and stops before "--".
  QCOMPARE(arguments.QtCount(), 2);
  QVERIFY(arguments.HoldsQtOptions());
  // Qt takes its own as QApplication does: what it leaves moves to the front.
  argv[1] = nullptr;
  // QtCount() hands out a reference, because QApplication lowers the count it is given as it
  // removes its options. With one argument left to Qt, "--" and the second -reverse remain for the
  // program.
  arguments.QtCount() = 1;
  const CommandLine line = ReadCommandLine(arguments.Left());
  QVERIFY(!line.exitStatus);
  QCOMPARE(line.file, std::optional<std::string>("-reverse"));

  // Without "--" the four arguments are all offered to Qt, and none of them is an option of its
  // own.
  std::string plain[] = {"Welinor", "-k", "1", "f.dat"};
  char* plainArgv[] = {plain[0].data(), plain[1].data(), plain[2].data(), plain[3].data(), nullptr};
  ProgramArguments none(4, plainArgv);
  QCOMPARE(none.QtCount(), 4);
  QVERIFY(!none.HoldsQtOptions());
  QCOMPARE(none.Left(), (std::vector<std::string>{"Welinor", "-k", "1", "f.dat"}));
}

// A name is what was handed in: on POSIX any bytes; on Windows UTF-16, of which
// half of a pair has no UTF-8 and would name another file through a stand-in.
void OpenHandedInTest::AnArgumentsBytesAreItsName() {
  // ED A0 80 is the three-byte pattern of UTF-8 carrying D, 100000 and 000000 in bits, which makes
  // D800. Strict UTF-8 does not allow halves of pairs.
  const std::string half = "\xed\xa0\x80.dat";  // as Utf8Arguments keeps U+D800
  const CommandLine line = ReadCommandLine({"Welinor", half});
#ifdef _WIN32
  QCOMPARE(line.exitStatus.value_or(-1), 2);
  QCOMPARE(QString::fromStdString(line.errors),
           QStringLiteral("Welinor: FILE: the name holds half of a UTF-16 pair, which this "
                          "program cannot take.\nTry 'Welinor --help'.\n"));
#else
  QVERIFY(!line.exitStatus);
  QCOMPARE(line.file, std::optional<std::string>(half));
#endif
}

// Qt shows the byte FF as U+FFFD, and its text of the name would name the other file.
void OpenHandedInTest::ANameThatIsNotUtf8IsTheFileHandedIn() {
#ifdef _WIN32
  QSKIP("Windows names are UTF-16: Qt holds every one as it is");
#else
  // The byte FF occurs nowhere in UTF-8, while EF BF BD is the proper UTF-8 of U+FFFD. Both names
  // look alike as a QString, so the two files have different keys and lines to show which one was
  // opened.
  const std::string invalid = "inv\xff.dat";
  const std::string lookalike = "inv\xef\xbf\xbd.dat";
  std::ofstream(folder_->File(invalid), std::ios::binary) << StoredFile({"ff"}, 77);
  const std::string other = StoredFile({"fffd"}, 1234);
  std::ofstream(folder_->File(lookalike), std::ios::binary) << other;

  // From the command line, as the program's entry reads it.
  std::string given[] = {"Welinor", invalid};
  char* argv[] = {given[0].data(), given[1].data(), nullptr};
  ProgramArguments arguments(2, argv);
  const CommandLine line = ReadCommandLine(arguments.Left());
  QCOMPARE(line.file, std::optional<std::string>(invalid));
  {
    BoxCollector shown;
    window_->OpenHandedIn(*line.file, line.key);
    QCOMPARE(shown.texts, QStringList{});
  }
  QCOMPARE(Klucz().text(), QStringLiteral("77"));
  QCOMPARE(Lines(), QStringList{"ff"});
  // Compared as bytes, since the status text would look the same for either file.
  QCOMPARE(welinor::CurrentFileName, folder_->File(invalid));
  Edytor().setPlainText(QStringLiteral("zapisane"));
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QCOMPARE(ReadElementFile(folder_->File(invalid), 77), std::vector<std::string>{"zapisane"});
  // The file with the lookalike name must be untouched by the save.
  QCOMPARE(welinor::test::ReadBytes(folder_->File(lookalike)),
           welinor::test::Bytes(other.begin(), other.end()));

  // Dropped: the address holds the byte as %FF.
  const auto address = [this](const std::string& name) {
    // Built from the percent-encoded bytes, because a way through QString would already have
    // replaced the FF. Slashes are left unencoded so that the path keeps its parts.
    return QUrl::fromEncoded("file://" +
                             QByteArray::fromStdString(folder_->File(name)).toPercentEncoding("/"));
  };
  QCOMPARE(address(invalid).toString(QUrl::FullyEncoded).right(10), QStringLiteral("inv%FF.dat"));
  // The lookalike goes first: the field already shows 77 from before, so the second drop has a
  // change to make.
  DropUrl(address(lookalike));
  QTRY_COMPARE(Klucz().text(), QStringLiteral("1234"));
  QCOMPARE(Lines(), QStringList{"fffd"});
  DropUrl(address(invalid));
  QTRY_COMPARE(Klucz().text(), QStringLiteral("77"));
  QCOMPARE(Lines(), QStringList{"zapisane"});
  QCOMPARE(welinor::CurrentFileName, folder_->File(invalid));

  // In the dialog both show alike, so neither can be chosen by it.
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  BoxCollector shown;
  bool stayed = false;
  welinor::test::WhenModal<QFileDialog>([&stayed](QFileDialog& dialog) {
    welinor::test::TypeAndAccept(dialog, QStringLiteral("inv\uFFFD.dat"));
    // Read before the dialog is cancelled: still being open is the sign that it refused the name.
    stayed = dialog.isVisible();
    welinor::test::Cancel(dialog);
  });
  Press(QKeySequence(Qt::CTRL | Qt::Key_L));
  QTRY_COMPARE(shown.texts, QStringList{"the name is not UTF-8, so the dialog cannot tell which "
                                        "file it is; hand the file to the program on its "
                                        "command line or by a drop instead."});
  QVERIFY(stayed);
  QVERIFY(welinor::CurrentFileName.empty());
  QCOMPARE(Lines(), QStringList{});
#endif
}

// With lnk a link to real/sub, lnk/../g.dat is real/g.dat to the system, not ./g.dat.
void OpenHandedInTest::ALinkBeforeDotDotIsFollowedAsTheSystemDoes() {
#ifdef _WIN32
  QSKIP("Windows takes '..' by its spelling itself");
#else
  fs::create_directories(folder_->Path() / "real" / "sub");
  fs::create_symlink(folder_->Path() / "real" / "sub", folder_->Path() / "lnk");
  // Stripping "lnk/.." as text would lead to the other g.dat. Different keys and lines show which
  // of the two was opened.
  std::ofstream(folder_->File("real/g.dat"), std::ios::binary) << StoredFile({"real"}, 5);
  const std::string here = StoredFile({"here"}, 6);
  std::ofstream(folder_->File("g.dat"), std::ios::binary) << here;

  window_->OpenHandedIn("lnk/../g.dat", std::nullopt);
  // The binding keeps the name as spelled, with the link and ".." in it, and is not resolved.
  const QString bound = QString::fromStdString(folder_->File("lnk/../g.dat"));
  QCOMPARE(StatusText(), bound);
  QCOMPARE(Lines(), QStringList{"real"});
  Edytor().setPlainText(QStringLiteral("zapisane"));
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  QCOMPARE(ReadElementFile(folder_->File("real/g.dat"), 5), std::vector<std::string>{"zapisane"});
  QCOMPARE(welinor::test::ReadBytes(folder_->File("g.dat")),
           welinor::test::Bytes(here.begin(), here.end()));
  // The dialogs start where the system found the file.
  const QString real = QString::fromStdString(fs::canonical(folder_->Path() / "real").string());
  // Opening and cancelling the dialog must not change the binding, which the next line checks.
  QCOMPARE(DialogStart(QKeySequence(Qt::CTRL | Qt::Key_L)), qMakePair(real, QString()));
  QCOMPARE(StatusText(), bound);
#endif
}

// Each file handed in, opened or not, sets where both dialogs start; a path chosen
// in a dialog then takes over in that dialog, until the next file handed in.
void OpenHandedInTest::DialogsStartBesideTheFileHandedIn() {
  // Before anything is handed in, the dialog starts in the current folder.
  const QString here = QDir::current().canonicalPath();
  const fs::path inner = folder_->Path() / fs::u8path("wewnątrz");
  fs::create_directory(inner);
  const QString innerPath = QDir(QString::fromStdString(Utf8Of(inner))).canonicalPath();
  std::ofstream(inner / "f.dat", std::ios::binary) << StoredFile({"jeden"}, 3);
  std::ofstream(inner / "tekst.txt", std::ios::binary) << "zwykły tekst";
  const fs::path other = folder_->Path() / "inny";
  fs::create_directory(other);
  const QString otherPath = QDir(QString::fromStdString(Utf8Of(other))).canonicalPath();
  std::ofstream(other / "g.dat", std::ios::binary) << StoredFile({"dwa"}, 4);

  const auto ctrlL = QKeySequence(Qt::CTRL | Qt::Key_L);
  const auto ctrlS = QKeySequence(Qt::CTRL | Qt::Key_S);
  QCOMPARE(DialogStart(ctrlL), qMakePair(here, QString()));
  window_->OpenHandedIn(Utf8Of(inner / "f.dat"), std::nullopt);
  QCOMPARE(Lines(), QStringList{"jeden"});
  QCOMPARE(DialogStart(ctrlL), qMakePair(innerPath, QString()));
  // Clears the binding first: with a file bound, Ctrl+S would write to it without asking and no
  // dialog would come up.
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  QCOMPARE(DialogStart(ctrlS), qMakePair(innerPath, QStringLiteral("Plik")));

  // A path chosen in the open dialog takes over there; the save dialog keeps its start.
  Klucz().setText(QStringLiteral("4"));
  ChooseThroughTheDialog(ctrlL, QString::fromStdString(Utf8Of(other / "g.dat")));
  QCOMPARE(Lines(), QStringList{"dwa"});
  QCOMPARE(DialogStart(ctrlL), qMakePair(otherPath, QStringLiteral("g.dat")));
  Press(QKeySequence(Qt::CTRL | Qt::Key_N));
  QCOMPARE(DialogStart(ctrlS), qMakePair(innerPath, QStringLiteral("Plik")));

  // A file that is not opened moves both all the same.
  {
    BoxCollector shown;
    // The detour through the other folder and ".." has to end at the inner folder, the one the
    // dialogs are then expected to start in. The text file is refused with one box.
    window_->OpenHandedIn(Utf8Of(other / ".." / fs::u8path("wewnątrz") / "tekst.txt"),
                          std::nullopt);
    QCOMPARE(shown.texts.size(), 1);
  }
  QCOMPARE(DialogStart(ctrlL), qMakePair(innerPath, QString()));
  QCOMPARE(DialogStart(ctrlS), qMakePair(innerPath, QStringLiteral("Plik")));
}

// Opening a named pipe for reading and writing would end the wait of a reader at
// its other end with nothing: it is refused by its name, from outside or a dialog.
void OpenHandedInTest::WhatIsNoFileIsNeverOpened() {
#ifdef _WIN32
  QSKIP("Windows has no named pipes among its files; devices are refused by name");
#else
  const std::string pipe = folder_->File("potok.dat");
  QVERIFY(::mkfifo(pipe.c_str(), 0666) == 0);
  // Written by the reader's thread and read by the test's, hence atomic.
  std::atomic<bool> readerGone = false;
  // Opening a pipe for reading blocks until some process opens it for writing. As long as
  // readerGone is false, the program has not opened the pipe for writing.
  std::thread reader([&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    readerGone = true;
    if (fd >= 0) ::close(fd);
  });
  const QString refused = QStringLiteral("a named pipe, not a file, so it was not opened.");
  const QStringList before = Lines();
  {
    BoxCollector shown;
    window_->OpenHandedIn("potok.dat", std::nullopt);
    QCOMPARE(shown.texts, QStringList{refused});
  }
  QCOMPARE(Lines(), before);
  QVERIFY(StatusText().isEmpty());
  for (const auto keys : {Qt::Key_L, Qt::Key_S}) {
    BoxCollector shown(true);  // Yes: the save dialog asks before it takes a name that exists
    bool stayed = false;
    welinor::test::WhenModal<QFileDialog>([&stayed](QFileDialog& dialog) {
      welinor::test::TypeAndAccept(dialog, QStringLiteral("potok.dat"));
      stayed = dialog.isVisible();
      welinor::test::Cancel(dialog);
    });
    Press(QKeySequence(Qt::CTRL | keys));
    QTRY_VERIFY(!shown.texts.isEmpty());
    // The last text is compared, since the save dialog may first ask about the existing name and
    // that question is collected too.
    QCOMPARE(shown.texts.back(),
             keys == Qt::Key_L
                 ? refused
                 : QStringLiteral("a named pipe, not a file, so nothing was written."));
    QVERIFY(stayed);
  }
  QCOMPARE(Lines(), before);
  QVERIFY(StatusText().isEmpty());
  // Gives the reader's thread time to wake and set its flag, had the pipe been opened.
  QTest::qWait(50);
  QVERIFY(!readerGone);
  // Both ends now open together, which ends the reader's wait. Without a writer join() would block
  // for good.
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // lets the reader go
  reader.join();
  if (writer >= 0) ::close(writer);
  // The save must not have put an ordinary file in the pipe's place either.
  QVERIFY(fs::is_fifo(pipe));
#endif
}

// The class has Q_OBJECT in a source file, so the code moc makes for it is included below, where
// the class is already defined.
WELINOR_WINDOW_TEST_MAIN(OpenHandedInTest)

#include "open_handed_in_test.moc"
