// Files handed to the program from outside: its arguments, and files dropped on the window.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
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
#include <unistd.h>
#endif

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

Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

namespace fs = std::filesystem;
using welinor::test::ReadElementFile;
using welinor::test::StoredFile;

// What Open reports for `path`, from the storage layer itself.
QString OpenError(const std::string& path) {
  try {
    welinor::ElementFile::OpenExisting(path).Close();
  } catch (const std::exception& error) {
    return QString::fromStdString(welinor::MessageWithFullStop(error.what()));
  }
  return {};
}

// The texts of the message boxes that come up while it lives, each closed with Enter.
class BoxCollector {
 public:
  BoxCollector() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      texts << box->text();
      titles << box->windowTitle();
      QTest::keyClick(box, Qt::Key_Return);
    });
    timer_.start(10);
  }
  QStringList texts;
  QStringList titles;

 private:
  QTimer timer_;
};

// On POSIX root ignores file modes: the rows that need them run as nobody meanwhile.
class Unprivileged {
 public:
  Unprivileged() {
#ifndef _WIN32
    dropped_ = ::geteuid() == 0 && ::seteuid(welinor::test::NobodyUid) == 0;
#endif
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  ~Unprivileged() {
#ifndef _WIN32
    if (dropped_ && ::seteuid(0) != 0) qFatal("cannot become root again");
#endif
  }

 private:
  bool dropped_ = false;
};

}  // namespace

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

 private:
  QString StatusText() const {
    return window_->findChild<QLabel*>(QStringLiteral("PasekStanuPanel0"))->text();
  }
  QStringList Lines() const {
    QStringList lines;
    for (std::size_t i = 0; i < window_->LineCount(); ++i)
      lines << QString::fromLatin1(window_->GetLine(i));
    return lines;
  }
  // A drag over `target` and its drop, as a file manager makes them.
  static bool Drop(QWidget& target, const QPoint& at, QMimeData& data) {
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    if (dropped.isAccepted() && dropped.dropAction() != Qt::CopyAction) return false;
    return enter.isAccepted() && dropped.isAccepted();
  }
  QWidget& DropTarget(const QString& name) const {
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
  QTest::newRow("a mistyped option")
      << QStringList{"--kye", "1", "f.dat"} << none << none << 2 << ""
      << "Welinor: The following arguments were not expected: f.dat --kye." + usage;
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
  std::vector<std::string> line{"Welinor"};
  for (const QString& argument : arguments) line.push_back(argument.toStdString());
  const CommandLine read = ReadCommandLine(line);
  QCOMPARE(read.exitStatus.value_or(-1), status);
  QCOMPARE(QString::fromStdString(read.output), output);
  QCOMPARE(QString::fromStdString(read.errors), errors);
  QCOMPARE(read.file, file);
  QCOMPARE(read.key, key);

  const CommandLine help = ReadCommandLine({"Welinor", "--help"});
  QCOMPARE(help.exitStatus.value_or(-1), 0);
  QVERIFY(help.output.starts_with("Edits element files"));
  QVERIFY(help.output.find("Usage: Welinor [OPTIONS] [FILE]") != std::string::npos);
}

// Files handed in

void OpenHandedInTest::HandedInFileOpensWithItsKey_data() {
  QTest::addColumn<QString>("name");      // in the scratch folder
  QTest::addColumn<QByteArray>("bytes");  // what the file holds; null: no file
  QTest::addColumn<bool>("readOnly");
  QTest::addColumn<QString>("key");        // as given; null: none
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
  QTest::newRow("a key given as hexadecimal")
      << "f.dat" << bytes({"jeden", "dwa"}, 255) << false << "$FF" << true << "$FF" << two;
  QTest::newRow("the key found") << "f.dat" << bytes({"jeden", "dwa"}, -77) << false << none << true
                                 << "-77" << two;
  // No element, so no key to find or to need: the key field's.
  QTest::newRow("an empty file") << "pusty.dat" << QByteArray("") << false << none << true << "5926"
                                 << QStringList{};
  // A full line leaves one byte of fill: too little to single out its key.
  const std::string full(1024, 'x');
  QTest::newRow("a key that cannot be told")
      << "pelny.dat" << bytes({full}, 5926) << false << none << false << none << kept;
  // Shorter than an element: no element file, which a Save would turn it into.
  const QByteArray text = QStringLiteral(
                              "Zażółć gęślą jaźń.\r\nTo jest zwykły plik tekstowy, "
                              "nie plik elementowy.\r\n")
                              .toUtf8();
  QTest::newRow("a text file") << "polski.txt" << text << false << none << false << none << kept;
  QTest::newRow("a text file with a key given")
      << "polski.txt" << text << false << "17" << false << none << kept;
  QTest::newRow("a missing file") << "brak.dat" << QByteArray() << false << none << true << "5926"
                                  << QStringList{};
  QTest::newRow("a missing folder")
      << "brak/f.dat" << QByteArray() << false << none << true << "5926" << QStringList{};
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
  if (!bytes.isNull()) std::ofstream(fs::u8path(path), std::ios::binary) << bytes.toStdString();
  if (readOnly) {
    fs::permissions(folder_->Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::others_read);
  }
  std::optional<Unprivileged> unprivileged;
  if (readOnly) unprivileged.emplace();
  if (readOnly && std::ofstream(fs::u8path(path), std::ios::app).is_open())
    QSKIP("read-only files are writable here (wine run as root ignores file modes)");

  const QStringList before = Lines();
  QStringList boxes;
  const QString failure = opened ? OpenError(path) : QString();
  if (!failure.isEmpty()) boxes << failure;
  if (!opened)
    boxes << "Nie można ustalić klucza pliku '" + bound +
                 "', więc go nie otwarto. Wpisz właściwy klucz w polu Koduj Kluczem i otwórz "
                 "plik poleceniem Otwórz.";
  {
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
  if (!opened) {
    welinor::test::WhenModal<QFileDialog>([&asked](QFileDialog& dialog) {
      asked = dialog.objectName();
      welinor::test::Cancel(dialog);
    });
  }
  Press(QKeySequence(Qt::CTRL | Qt::Key_S));
  unprivileged.reset();
  QTRY_COMPARE(shown.texts, failure.isEmpty() ? QStringList{} : QStringList{failure});
  if (!opened) QTRY_COMPARE(asked, QStringLiteral("Save"));
  if (opened && failure.isEmpty()) {
    QCOMPARE(ReadElementFile(path, welinor::ReadKey(keyField.toStdString())).front(),
             std::string("zapisane"));
  } else if (bytes.isNull()) {
    QVERIFY(!fs::exists(fs::u8path(path)));
  } else {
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
  std::ofstream(fs::u8path(path), std::ios::binary) << StoredFile({"jeden", "dwa"}, 777);
  QMimeData data;  // as a file manager offers a file: its address, and that as text
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  data.setUrls({url});
  data.setText(url.toString());
  QWidget& widget = DropTarget(target);
  QVERIFY(Drop(widget, widget.rect().center(), data));
  QTRY_COMPARE(StatusText(), QString::fromStdString(path));
  QCOMPARE(Lines(), (QStringList{"jeden", "dwa"}));
  QCOMPARE(Klucz().text(), QStringLiteral("777"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void OpenHandedInTest::OtherDropsChangeNothing_data() {
  QTest::addColumn<QList<QUrl>>("urls");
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
  data.setText(text.join(u'\n'));
  for (const char* target : {"text area", "key field", "tool bar"}) {
    QWidget& widget = DropTarget(target);
    QVERIFY2(!Drop(widget, widget.rect().center(), data), target);
  }
  QTest::qWait(20);
  QCOMPARE(Lines(), before);
  QCOMPARE(Klucz().text(), QStringLiteral("5926"));
  QVERIFY(StatusText().isEmpty());
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

WELINOR_WINDOW_TEST_MAIN(OpenHandedInTest)

#include "open_handed_in_test.moc"
