#include "ui/access_keys.h"

#include <QObject>
#include <QStringList>
#include <QTest>
#include <string>
#include <vector>

#include "tests/support/window_test_main.h"

namespace {

std::vector<std::string> ToCaptions(const QStringList& list) {
  std::vector<std::string> captions;
  for (const QString& caption : list) captions.push_back(caption.toStdString());
  return captions;
}

QStringList FromCaptions(const std::vector<std::string>& captions) {
  QStringList list;
  for (const std::string& caption : captions) list << QString::fromStdString(caption);
  return list;
}

}  // namespace

class AccessKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void AssignsByTheRule_data();
  void AssignsByTheRule();
};

void AccessKeysTest::AssignsByTheRule_data() {
  QTest::addColumn<QStringList>("captions");
  QTest::addColumn<QStringList>("expected");

  QTest::newRow("file menu: Zamknij gets A, Z being Zapisz's")
      << QStringList{"&Nowy", "-", "&Zapisz", "&Otwórz", "-", "Zamknij"}
      << QStringList{"&Nowy", "-", "&Zapisz", "&Otwórz", "-", "Z&amknij"};
  QTest::newRow("menu bar") << QStringList{"Plik", "Help"} << QStringList{"&Plik", "&Help"};
  QTest::newRow("help menu") << QStringList{"O programie"} << QStringList{"&O programie"};
  QTest::newRow("an own key stands against an earlier caption without one")
      << QStringList{"Zamknij", "&Zapisz"} << QStringList{"Z&amknij", "&Zapisz"};
  QTest::newRow("an own key taken by an earlier caption moves on")
      << QStringList{"&Nowy", "&Nic"} << QStringList{"&Nowy", "N&ic"};
  QTest::newRow("keys compare without case")
      << QStringList{"&abc", "Alpha", "ALx"} << QStringList{"&abc", "A&lpha", "AL&x"};
  QTest::newRow("digits are keys, other signs are skipped")
      << QStringList{"1 raz", "1 dwa", "...Save"} << QStringList{"&1 raz", "1 &dwa", "...&Save"};
  QTest::newRow("a doubled ampersand is a plain one")
      << QStringList{"&& x", "Tom && Jerry", "&&U"}
      << QStringList{"&& &x", "&Tom && Jerry", "&&&U"};
  QTest::newRow("a trailing ampersand marks nothing") << QStringList{"ab&"} << QStringList{"&ab&"};
  QTest::newRow("letters outside ASCII are passed over")
      << QStringList{"Ósemka", "Żółw"} << QStringList{"Ó&semka", "Żół&w"};
  QTest::newRow("no free letter leaves the caption bare")
      << QStringList{"&a", "a", "A"} << QStringList{"&a", "a", "A"};
  QTest::newRow("separators and empty captions take none")
      << QStringList{"-", "", "-x"} << QStringList{"-", "", "-&x"};
}

void AccessKeysTest::AssignsByTheRule() {
  QFETCH(QStringList, captions);
  QFETCH(QStringList, expected);
  QCOMPARE(FromCaptions(welinor::WithAccessKeys(ToCaptions(captions))), expected);
}

WELINOR_WINDOW_TEST_MAIN(AccessKeysTest)
#include "access_keys_test.moc"
