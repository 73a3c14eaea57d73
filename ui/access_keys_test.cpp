#include "ui/access_keys.h"

#include <QByteArrayList>
#include <QObject>
#include <QTest>
#include <string>
#include <vector>

#include "tests/support/window_test_main.h"

namespace {

// Bytes, not QString: a caption need not be UTF-8.
std::vector<std::string> ToCaptions(const QByteArrayList& list) {
  std::vector<std::string> captions;
  for (const QByteArray& caption : list) captions.push_back(caption.toStdString());
  return captions;
}

QByteArrayList FromCaptions(const std::vector<std::string>& captions) {
  QByteArrayList list;
  for (const std::string& caption : captions) list << QByteArray::fromStdString(caption);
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
  QTest::addColumn<QByteArrayList>("captions");
  QTest::addColumn<QByteArrayList>("expected");

  QTest::newRow("file menu: Zamknij gets A, Z being Zapisz's")
      << QByteArrayList{"&Nowy", "-", "&Zapisz", "&Otwórz", "-", "Zamknij"}
      << QByteArrayList{"&Nowy", "-", "&Zapisz", "&Otwórz", "-", "Z&amknij"};
  QTest::newRow("menu bar") << QByteArrayList{"Plik", "Help"} << QByteArrayList{"&Plik", "&Help"};
  QTest::newRow("help menu") << QByteArrayList{"O programie"} << QByteArrayList{"&O programie"};
  QTest::newRow("an own key stands against an earlier caption without one")
      << QByteArrayList{"Zamknij", "&Zapisz"} << QByteArrayList{"Z&amknij", "&Zapisz"};
  QTest::newRow("an own key taken by an earlier caption moves on")
      << QByteArrayList{"&Nowy", "&Nic"} << QByteArrayList{"&Nowy", "N&ic"};
  QTest::newRow("keys compare without case")
      << QByteArrayList{"&abc", "Alpha", "ALx"} << QByteArrayList{"&abc", "A&lpha", "AL&x"};
  QTest::newRow("digits are keys, other signs are skipped")
      << QByteArrayList{"1 raz", "1 dwa", "...Save"}
      << QByteArrayList{"&1 raz", "1 &dwa", "...&Save"};
  QTest::newRow("a doubled ampersand is a plain one")
      << QByteArrayList{"&& x", "Tom && Jerry", "&&U"}
      << QByteArrayList{"&& &x", "&Tom && Jerry", "&&&U"};
  QTest::newRow("a trailing ampersand marks nothing")
      << QByteArrayList{"ab&"} << QByteArrayList{"&ab&"};
  QTest::newRow("letters outside ASCII are passed over")
      << QByteArrayList{"Ósemka", "Żółw"} << QByteArrayList{"Ó&semka", "Żół&w"};
  QTest::newRow("no free letter leaves the caption bare")
      << QByteArrayList{"&a", "a", "A"} << QByteArrayList{"&a", "a", "A"};
  QTest::newRow("bytes that are no UTF-8 hide no letter after them")
      << QByteArrayList{"\xE2" "ab", "\xC0" "b", "\xF0\x9F" "c"}
      << QByteArrayList{"\xE2" "&ab", "\xC0&b", "\xF0\x9F&c"};
  QTest::newRow("separators and empty captions take none")
      << QByteArrayList{"-", "", "-x"} << QByteArrayList{"-", "", "-&x"};
}

void AccessKeysTest::AssignsByTheRule() {
  QFETCH(QByteArrayList, captions);
  QFETCH(QByteArrayList, expected);
  QCOMPARE(FromCaptions(welinor::WithAccessKeys(ToCaptions(captions))), expected);
}

WELINOR_WINDOW_TEST_MAIN(AccessKeysTest)
#include "access_keys_test.moc"
