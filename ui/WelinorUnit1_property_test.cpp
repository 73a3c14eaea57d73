// Properties of the main window over many random element files and edits, driven
// as a person drives it: the key typed into Klucz, files chosen in the real dialogs,
// edits made with the keyboard and the clipboard. The seed is fixed and printed;
// WELINOR_PROPERTY_SEED replays another and WELINOR_PROPERTY_ROUNDS sets how many
// rounds each property runs.

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "editor/shown_line.h"
#include "storage/code_page.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "tests/support/test_support.h"
#include "tests/support/window_test_main.h"
#include "tests/support/window_test_support.h"
#include "ui/WelinorUnit1.h"
#include "ui/fonts.h"
#include "ui/limited_text_edit.h"
#include "ui/qt_text.h"

using welinor::ElementSize;
using welinor::TElement;
namespace test = welinor::test;

namespace {

constexpr std::uint64_t DefaultSeed = 20240611;
constexpr int DefaultRounds = 40;    // a few seconds for both properties in a debug build
constexpr std::size_t Limit = 1024;  // characters in the text area, a line break counting two
constexpr std::size_t BreakCost = 2;
constexpr char16_t CrSymbol = u'\u240D';
constexpr char16_t LfSymbol = u'\u240A';

// SplitMix64: the same numbers from a seed with every compiler and library, which
// the standard distributions do not promise.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1; the remainder's bias is far too small to matter here.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<std::size_t>(high - low) + 1));
  }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// A byte of a line: often one that the text area or the cipher treats specially.
std::uint8_t RandomByte(Rng& rng) {
  static const std::vector<std::uint8_t> special{'\r', '\n', '\t', ' ',  0x01, 0x1F, 0x7F,
                                                 0x80, 0x81, 0x98, 0xA0, 0xAD, 0xFF};
  if (rng.OneIn(4)) return rng.Pick(special);
  return static_cast<std::uint8_t>(rng.Between(1, 255));
}

// A lone CR or LF is part of a line; CR LF would make it two.
std::string RandomLine(Rng& rng, std::size_t length) {
  std::string line;
  while (line.size() < length) {
    const std::uint8_t byte = RandomByte(rng);
    if (byte == '\n' && !line.empty() && line.back() == '\r') continue;
    line += static_cast<char>(byte);
  }
  return line;
}

// What the lines take in the text area once opened: each with its break, except
// that the last line's break is left out when there is no room, which only an
// empty last line needs to be a line at all.
std::size_t Taken(const std::vector<std::string>& lines) {
  if (lines.empty()) return 0;
  std::size_t taken = BreakCost * (lines.size() - 1) + (lines.back().empty() ? BreakCost : 0);
  for (const std::string& line : lines) taken += line.size();
  return taken;
}

// Lines that take at most `room` characters, each at most `longest` long; unless the
// last is empty they take exactly `room`.
std::vector<std::string> LinesWithin(Rng& rng, std::size_t room, std::size_t longest) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t length = rng.OneIn(3) ? 0 : 1 + rng.Below(longest);
    if (length + BreakCost < room) {
      lines.push_back(RandomLine(rng, length));
      room -= length + BreakCost;
      continue;
    }
    if (room >= BreakCost && rng.OneIn(4)) {
      lines.emplace_back();
    } else {
      lines.push_back(RandomLine(rng, room));
    }
    return lines;
  }
}

// Elements to follow `lines` in a file that the text area has no room for: Open
// stops at the first, which cannot fit whole, and never shows the rest, short as
// they may be. None when nothing can follow (an empty area takes any element).
std::vector<std::string> UnseenLines(Rng& rng, const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  const std::size_t taken = Taken(lines);
  const bool closed = lines.back().empty() || taken + BreakCost <= Limit;
  const std::size_t room = Limit - taken - (lines.back().empty() || !closed ? 0 : BreakCost);
  std::vector<std::string> unseen;
  if (!closed) {
    unseen.push_back(RandomLine(rng, rng.Below(40)));  // it would join the last line
  } else if (room < BreakCost && rng.OneIn(2)) {
    unseen.emplace_back();  // no room for its break
  } else {
    unseen.push_back(RandomLine(rng, room + 1 + rng.Below(Limit - room)));
  }
  for (std::size_t i = rng.Below(4); i > 0; --i) {
    unseen.push_back(RandomLine(rng, rng.OneIn(2) ? rng.Below(3) : 1 + rng.Below(40)));
  }
  return unseen;
}

// A file's elements: the lines Open shows, then those it has no room for.
struct Contents {
  std::vector<std::string> shown;
  std::vector<std::string> unseen;

  std::vector<std::string> All() const {
    std::vector<std::string> all = shown;
    all.insert(all.end(), unseen.begin(), unseen.end());
    return all;
  }
};

// Shapes 0 to 3 are the edges: one line that fills the area; empty lines up to the
// limit; no elements; a full area but for one character, then an empty element,
// whose break has no room, and a one-character one, which would fit. Any other
// shape is random: near the limit or anywhere below it, in lines of every length,
// now and then followed by unseen elements.
Contents RandomContents(Rng& rng, int shape) {
  switch (shape) {
    case 0:
      return {{RandomLine(rng, Limit)}, {}};
    case 1:
      return {std::vector<std::string>(Limit / BreakCost, std::string()), {}};
    case 2:
      return {};
    case 3:
      return {{RandomLine(rng, Limit - BreakCost - 1)}, {"", RandomLine(rng, 1), ""}};
    default:
      break;
  }
  const std::size_t room = rng.OneIn(2) ? Limit - rng.Below(4) : 1 + rng.Below(Limit);
  const std::vector<std::size_t> longest{3, 40, 300, Limit};
  Contents contents{LinesWithin(rng, room, rng.Pick(longest)), {}};
  if (rng.OneIn(3)) contents.unseen = UnseenLines(rng, contents.shown);
  return contents;
}

// The bytes a shown line stands for: the symbols for a lone CR and LF, every other
// character in Windows-1250; nothing when a character has no byte.
std::optional<std::string> HeldBytes(const QString& shown) {
  std::string bytes;
  for (const QChar c : shown) {
    if (c == CrSymbol) {
      bytes += '\r';
    } else if (c == LfSymbol) {
      bytes += '\n';
    } else if (const auto byte = welinor::UnicodeToWindows1250(c.unicode()); byte && *byte != 0) {
      bytes += static_cast<char>(*byte);
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

bool HasCodePageByte(QChar c) { return HeldBytes(QString(c)).has_value(); }

// Characters a person types: ASCII, Polish letters and more of Windows-1250, the
// symbols for a lone CR and LF, and some the code page lacks, which enter as "?".
const QString& TypedCharacters() {
  static const QString characters = [] {
    QString all;
    for (char16_t c = 0x20; c < 0x7F; ++c) all += QChar(c);
    all += QString::fromUtf16(
        u"\u0105\u0107\u0119\u0142\u0144\u00F3\u015B\u017A\u017C"  // ąćęłńóśźż
        u"\u0104\u0106\u0118\u0141\u0143\u00D3\u015A\u0179\u017B"  // ĄĆĘŁŃÓŚŹŻ
        u"\u20AC\u201E\u201D\u2013\u00A0\u00AD\u00DF\u240D\u240A"  // €„”– nbsp shy ß ␍ ␊
        u"\u00F1\u00F8\u0436");                                    // ñøж: not in the code page
    return all;
  }();
  return characters;
}

QString RandomTyped(Rng& rng, std::size_t length) {
  const QString& characters = TypedCharacters();
  QString text;
  for (std::size_t i = 0; i < length; ++i) {
    text +=
        characters[static_cast<qsizetype>(rng.Below(static_cast<std::size_t>(characters.size())))];
  }
  return text;
}

// Text for the clipboard: typed characters with every kind of line break among them.
QString RandomClipboardText(Rng& rng) {
  const std::size_t length = rng.OneIn(5) ? 100 + rng.Below(1000) : 1 + rng.Below(40);
  const std::vector<QString> breaks{"\n", "\r\n", "\r"};
  QString text;
  while (static_cast<std::size_t>(text.size()) < length) {
    text += rng.OneIn(8) ? rng.Pick(breaks) : RandomTyped(rng, 1);
  }
  return text;
}

// Text as the text area takes it in: each break as "\n", what it cannot hold as "?".
QString AsAdmitted(const QString& text) {
  QString admitted;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (text[i] == u'\r' || text[i] == u'\n') {
      admitted += u'\n';
    } else {
      admitted += HasCodePageByte(text[i]) ? text[i] : QChar(u'?');
    }
  }
  return admitted;
}

std::size_t Cost(QStringView text) {
  return static_cast<std::size_t>(text.size() + text.count(u'\n'));
}

// What the text area must hold: its text with "\n" for each break.
struct Expected {
  QString text;

  // Puts as much of `incoming` in place of [start, end) as the limit lets in; when
  // nothing of it fits, nothing changes, the selection included.
  QString Replace(qsizetype start, qsizetype end, QStringView incoming) {
    const std::size_t room =
        Limit - (Cost(text) - Cost(QStringView(text).sliced(start, end - start)));
    const QString fitting = AsQString(welinor::CutToRoom(AsU16(incoming), room));
    if (fitting.isEmpty()) return {};
    text.replace(start, end - start, fitting);
    return fitting;
  }
  void Remove(qsizetype start, qsizetype end) { text.remove(start, end - start); }
};

// The text area's lines as its document holds them: every block but an empty last
// one, which stands after a final break or for an empty text area.
QStringList DocumentLines(const QTextDocument& document) {
  QStringList blocks;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    blocks << block.text();
  }
  if (blocks.back().isEmpty()) blocks.removeLast();
  // The CR and LF symbols side by side are stored as CR LF, a line break.
  QStringList lines;
  for (const QString& block : blocks) lines += block.split(QStringLiteral("\u240D\u240A"));
  return lines;
}

QString DocumentText(const QTextDocument& document) {
  QStringList blocks;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    blocks << block.text();
  }
  return blocks.join(u'\n');
}

// Text for a failure message: breaks and controls spelled out, long texts shortened.
QString Readable(QStringView text, qsizetype longest = 24) {
  QString shown;
  for (qsizetype i = 0; i < std::min(text.size(), longest); ++i) {
    const QChar c = text[i];
    if (c == u'\n') {
      shown += QStringLiteral("\\n");
    } else if (c == u'\r') {
      shown += QStringLiteral("\\r");
    } else if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA1) ||
               c.unicode() == 0xAD) {
      shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    } else {
      shown += c;
    }
  }
  if (text.size() > longest) shown += QStringLiteral("...(%1 in all)").arg(text.size());
  return shown;
}

QString FirstDifference(const QString& actual, const QString& expected) {
  qsizetype at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return QStringLiteral("differs at %1 of %2/%3: held \"%4\", expected \"%5\"")
      .arg(at)
      .arg(actual.size())
      .arg(expected.size())
      .arg(Readable(QStringView(actual).sliced(at)), Readable(QStringView(expected).sliced(at)));
}

std::uint64_t Seed() {
  bool valid = false;
  const std::uint64_t seed = qEnvironmentVariable("WELINOR_PROPERTY_SEED").toULongLong(&valid, 0);
  return valid ? seed : DefaultSeed;
}

int Rounds() {
  bool valid = false;
  const int rounds = qEnvironmentVariableIntValue("WELINOR_PROPERTY_ROUNDS", &valid);
  return valid && rounds > 0 ? rounds : DefaultRounds;
}

// Each round draws from its own stream, so that changing the number of rounds
// leaves the earlier ones as they were.
Rng RoundRng(std::uint64_t seed, int round) {
  Rng mixer(seed ^ (0xD1B54A32D192ED03u * static_cast<std::uint64_t>(round + 1)));
  return Rng(mixer.Next());
}

// Tells on failure what the failing round was made of.
class RoundNote {
 public:
  RoundNote(std::uint64_t seed, int round)
      : seed_(seed), round_(round), failedBefore_(QTest::currentTestFailed()) {}
  RoundNote(const RoundNote&) = delete;
  RoundNote& operator=(const RoundNote&) = delete;
  ~RoundNote() {
    if (QTest::currentTestFailed() && !failedBefore_) {
      qWarning().noquote() << QStringLiteral(
                                  "failed in round %1 of seed %2 (WELINOR_PROPERTY_SEED=%2): %3")
                                  .arg(round_)
                                  .arg(seed_)
                                  .arg(notes_.join(QStringLiteral("; ")));
    }
  }
  void Add(const QString& note) { notes_ << note; }

 private:
  std::uint64_t seed_;
  int round_;
  bool failedBefore_;
  QStringList notes_;
};

}  // namespace

class WelinorUnit1PropertyTest : public test::MainWindowTest {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void OpenThenSaveLeavesEveryFileAsItWas();
  void EditsAreSavedLineByLineAndTheRestKeepsItsBytes();

 private:
  QTextDocument& Document() const { return *Edytor().document(); }

  void TypeKey(std::int32_t key) const;
  void OpenThroughTheDialog(const std::string& path) const;
  void Place(qsizetype anchor, qsizetype position) const;
  void TypeIntoEdytor(const QString& text) const;

  // Writes a random file in a random key, opens it and edits it at random.
  // `shown`: how many elements Open showed.
  void EditRound(Rng& rng, RoundNote& note, const std::string& path, std::int32_t& key,
                 Expected& expected, std::size_t& shown) const;
  void Edit(Rng& rng, RoundNote& note, Expected& expected) const;

  std::uint64_t seed_ = DefaultSeed;
  int rounds_ = DefaultRounds;
  QTimer errorBoxes_;
  QStringList errorsShown_;
};

void WelinorUnit1PropertyTest::initTestCase() {
  InstallFontStandIns();
  seed_ = Seed();
  rounds_ = Rounds();
  qInfo("seed %llu, %d rounds a property; replay with WELINOR_PROPERTY_SEED=%llu",
        static_cast<unsigned long long>(seed_), rounds_, static_cast<unsigned long long>(seed_));
  // No command here may fail; an error box that came up anyway would wait for a
  // click for ever, so it is noted and closed.
  errorBoxes_.setInterval(20);
  connect(&errorBoxes_, &QTimer::timeout, this, [this] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      errorsShown_ << box->text();
      box->close();
    }
  });
  errorBoxes_.start();
}

void WelinorUnit1PropertyTest::init() {
  errorsShown_.clear();
  ShowWindow();
}

void WelinorUnit1PropertyTest::cleanup() { CloseWindow(); }

void WelinorUnit1PropertyTest::TypeKey(std::int32_t key) const {
  const QString text = QString::number(key);
  Klucz().setFocus();
  Klucz().selectAll();
  QTest::keyClicks(&Klucz(), text);
  QCOMPARE(Klucz().text(), text);
}

void WelinorUnit1PropertyTest::OpenThroughTheDialog(const std::string& path) const {
  ChooseThroughTheDialog(QKeySequence(Qt::CTRL | Qt::Key_L), QString::fromStdString(path));
  QCOMPARE(errorsShown_, QStringList());
  QCOMPARE(welinor::CurrentFileName, path);
  QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("PasekStanuPanel0"))->text(),
           QString::fromStdString(path));
}

void WelinorUnit1PropertyTest::Place(qsizetype anchor, qsizetype position) const {
  QTextCursor cursor(&Document());
  cursor.setPosition(static_cast<int>(anchor));
  cursor.setPosition(static_cast<int>(position), QTextCursor::KeepAnchor);
  Edytor().setTextCursor(cursor);
}

// ASCII through QTest's key clicks, anything else as one key press carrying the
// character, as a keyboard layout sends it.
void WelinorUnit1PropertyTest::TypeIntoEdytor(const QString& text) const {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClicks(&Edytor(), QString(c));
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&Edytor(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&Edytor(), &release);
  }
}

// Open shows exactly the elements that fit whole, and Save into the same file then
// gives every file back byte for byte: the elements Open had no room for and a
// trailing part of an element included.
void WelinorUnit1PropertyTest::OpenThenSaveLeavesEveryFileAsItWas() {
  for (int round = 0; round < rounds_; ++round) {
    RoundNote note(seed_, round);
    Rng rng = RoundRng(seed_, round);
    const std::int32_t key = rng.Between(-999, 9999);
    const Contents contents = RandomContents(rng, round);
    const std::vector<std::string>& lines = contents.shown;
    const std::string path = folder_->File("round-" + std::to_string(round) + ".dat");
    test::WriteElementFile(path, contents.All(), key);
    test::Bytes before = test::ReadBytes(path);
    if (round > 3 && rng.OneIn(4)) {
      for (std::size_t i = 1 + rng.Below(ElementSize - 1); i > 0; --i) {
        before.push_back(static_cast<std::uint8_t>(rng.Below(256)));
      }
      test::WriteBytes(path, before);
    }
    note.Add(QStringLiteral("key %1, %2 lines taking %3, %4 elements, file of %5 bytes")
                 .arg(key)
                 .arg(lines.size())
                 .arg(Taken(lines))
                 .arg(contents.All().size())
                 .arg(before.size()));
    QVERIFY(Taken(lines) <= Limit);

    TypeKey(key);
    if (QTest::currentTestFailed()) return;
    OpenThroughTheDialog(path);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(window_->LineCount(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      QVERIFY2(window_->GetLine(i) == lines[i], qPrintable(QStringLiteral("line %1").arg(i)));
    }

    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(errorsShown_, QStringList());
    const test::Bytes after = test::ReadBytes(path);
    if (after != before) {
      const auto differs = std::mismatch(after.begin(), after.end(), before.begin(), before.end());
      QFAIL(qPrintable(QStringLiteral("%1 bytes, first difference at byte %2")
                           .arg(after.size())
                           .arg(differs.first - after.begin())));
    }
  }
}

void WelinorUnit1PropertyTest::Edit(Rng& rng, RoundNote& note, Expected& expected) const {
  const auto length = expected.text.size();
  qsizetype at = static_cast<qsizetype>(rng.Below(static_cast<std::size_t>(length) + 1));
  // A third of the edits act on a selection, made in either direction; half of
  // those take a few characters around a break, where its second character tells.
  qsizetype anchor = at;
  if (const qsizetype next = expected.text.indexOf(u'\n', at); next >= 0 && rng.OneIn(6)) {
    anchor = std::max<qsizetype>(next - rng.Between(0, 2), 0);
    at = std::min<qsizetype>(next + 1 + rng.Between(0, 2), length);
    if (rng.OneIn(2)) std::swap(anchor, at);
  } else if (rng.OneIn(5)) {
    anchor = static_cast<qsizetype>(rng.Below(static_cast<std::size_t>(length) + 1));
  }
  const qsizetype start = std::min(anchor, at);
  const qsizetype end = std::max(anchor, at);
  Place(anchor, at);
  const QString where = start == end ? QStringLiteral("at %1").arg(at)
                                     : QStringLiteral("over %1..%2").arg(start).arg(end);

  switch (rng.Below(11)) {
    case 0:
    case 1: {  // typing, after a few steps with the arrow keys
      qsizetype from = start;
      qsizetype to = end;
      const int steps = rng.OneIn(2) ? 0 : rng.Between(1, 3);
      const bool left = rng.OneIn(2);
      for (int i = 0; i < steps; ++i) {
        QTest::keyClick(&Edytor(), left ? Qt::Key_Left : Qt::Key_Right);
        // An arrow drops a selection at its end on that side, or else moves by one.
        const qsizetype moved = from != to
                                    ? (left ? from : to)
                                    : std::clamp<qsizetype>(from + (left ? -1 : 1), 0, length);
        from = to = moved;
      }
      const QString typed = RandomTyped(rng, 1 + rng.Below(6));
      note.Add(QStringLiteral("%1 %2x%3, type \"%4\"")
                   .arg(where, left ? "left" : "right")
                   .arg(steps)
                   .arg(Readable(typed)));
      TypeIntoEdytor(typed);
      for (const QChar c : typed) {
        const QString entered = expected.Replace(from, to, AsAdmitted(QString(c)));
        if (!entered.isEmpty()) from = to = from + entered.size();
      }
      break;
    }
    case 2:
      note.Add(QStringLiteral("%1 Enter").arg(where));
      QTest::keyClick(&Edytor(), rng.OneIn(2) ? Qt::Key_Return : Qt::Key_Enter);
      expected.Replace(start, end, u"\n");
      break;
    case 3:
      note.Add(QStringLiteral("%1 Backspace").arg(where));
      QTest::keyClick(&Edytor(), Qt::Key_Backspace);
      if (start != end) {
        expected.Remove(start, end);
      } else if (at > 0) {
        expected.Remove(at - 1, at);
      }
      break;
    case 4:
      note.Add(QStringLiteral("%1 Delete").arg(where));
      QTest::keyClick(&Edytor(), Qt::Key_Delete);
      if (start != end) {
        expected.Remove(start, end);
      } else if (at < length) {
        expected.Remove(at, at + 1);
      }
      break;
    case 5: {
      const QString incoming = RandomClipboardText(rng);
      note.Add(QStringLiteral("%1 paste \"%2\"").arg(where, Readable(incoming)));
      QGuiApplication::clipboard()->setText(incoming);
      QTest::keySequence(&Edytor(), QKeySequence::Paste);
      expected.Replace(start, end, AsAdmitted(incoming));
      break;
    }
    case 6: {  // copy or cut a selection, then paste it somewhere
      const bool cut = rng.OneIn(2);
      QTest::keySequence(&Edytor(), cut ? QKeySequence::Cut : QKeySequence::Copy);
      const QString taken = expected.text.mid(start, end - start);
      if (cut) expected.Remove(start, end);
      const auto to =
          static_cast<qsizetype>(rng.Below(static_cast<std::size_t>(expected.text.size()) + 1));
      note.Add(QStringLiteral("%1 %2, paste at %3").arg(where, cut ? "cut" : "copy").arg(to));
      Place(to, to);
      QTest::keySequence(&Edytor(), QKeySequence::Paste);
      // Nothing selected copies nothing, and the clipboard keeps the text before it.
      if (start != end)
        expected.Replace(to, to, taken);
      else
        expected.Replace(to, to, AsAdmitted(QGuiApplication::clipboard()->text()));
      break;
    }
    case 7: {  // as a program edits: straight into the document, only what fits
      const auto size = static_cast<qsizetype>(1 + rng.Below(8));
      QString text;
      while (text.size() < size) {
        const QString next = rng.OneIn(6) ? QStringLiteral("\n") : RandomTyped(rng, 1);
        if (next == u"\n" || HasCodePageByte(next[0])) text += next;
      }
      const QString fitting = expected.Replace(start, end, text);
      note.Add(QStringLiteral("%1 document insert \"%2\"").arg(where, Readable(fitting)));
      QTextCursor cursor(&Document());
      cursor.setPosition(static_cast<int>(start));
      cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
      if (!fitting.isEmpty()) cursor.insertText(fitting);
      break;
    }
    case 9: {  // undo and redo: whatever they return to must stay within the limit and savable
      const int undos = rng.Between(1, 3);
      const int redos = rng.Between(0, undos);
      note.Add(QStringLiteral("undo x%1, redo x%2").arg(undos).arg(redos));
      for (int i = 0; i < undos; ++i) QTest::keySequence(&Edytor(), QKeySequence::Undo);
      for (int i = 0; i < redos; ++i) QTest::keySequence(&Edytor(), QKeySequence::Redo);
      expected.text = DocumentText(Document());
      QVERIFY(Cost(expected.text) <= Limit);
      for (const QString& line : DocumentLines(Document())) {
        QVERIFY2(HeldBytes(line).has_value(), qPrintable(Readable(line, 2000)));
      }
      break;
    }
    default: {  // whole lines taken out straight from the document
      const QTextBlock first = Document().findBlock(static_cast<int>(start));
      const QTextBlock last = Document().findBlock(static_cast<int>(end));
      const int from = first.position();
      int to = last.position() + last.length() - 1;
      if (last.next().isValid() && rng.OneIn(2)) ++to;  // the break after them too
      note.Add(QStringLiteral("document remove %1..%2").arg(from).arg(to));
      QTextCursor cursor(&Document());
      cursor.setPosition(from);
      cursor.setPosition(to, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      expected.Remove(from, to);
      break;
    }
  }
}

void WelinorUnit1PropertyTest::EditRound(Rng& rng, RoundNote& note, const std::string& path,
                                         std::int32_t& key, Expected& expected,
                                         std::size_t& shown) const {
  key = rng.Between(-999, 9999);
  // Now and then one of the edge shapes.
  const Contents contents = RandomContents(rng, rng.OneIn(3) ? rng.Between(0, 3) : 4);
  const std::vector<std::string>& lines = contents.shown;
  test::WriteElementFile(path, contents.All(), key);
  note.Add(QStringLiteral("key %1, %2 lines taking %3, %4 elements")
               .arg(key)
               .arg(lines.size())
               .arg(Taken(lines))
               .arg(contents.All().size()));

  TypeKey(key);
  if (QTest::currentTestFailed()) return;
  OpenThroughTheDialog(path);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(window_->LineCount(), lines.size());
  shown = lines.size();
  expected.text = DocumentText(Document());

  for (int edits = rng.Between(1, 30); edits > 0; --edits) {
    Edit(rng, note, expected);
    if (QTest::currentTestFailed()) return;
    const QString held = DocumentText(Document());
    QVERIFY2(held == expected.text, qPrintable(FirstDifference(held, expected.text)));
    QCOMPARE(Edytor().Used(), Cost(expected.text));
  }
}

// After Open and any edits, Save writes line i of the text area as element i, in
// the key field's key, and leaves every element after the last line as it was;
// opened again, the file shows the saved lines first. Where there are more lines
// than Open showed elements of a file that held more, it writes nothing.
void WelinorUnit1PropertyTest::EditsAreSavedLineByLineAndTheRestKeepsItsBytes() {
  for (int round = 0; round < rounds_; ++round) {
    RoundNote note(seed_, round);
    Rng rng = RoundRng(seed_ + 1, round);
    const std::string path = folder_->File("edited-" + std::to_string(round) + ".dat");
    std::int32_t key = 0;
    Expected expected;
    std::size_t shown = 0;
    EditRound(rng, note, path, key, expected, shown);
    if (QTest::currentTestFailed()) return;
    const test::Bytes before = test::ReadBytes(path);

    if (rng.OneIn(3)) {
      key = rng.Between(-999, 9999);
      note.Add(QStringLiteral("new key %1").arg(key));
      TypeKey(key);
      if (QTest::currentTestFailed()) return;
    }
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(DocumentText(Document()), expected.text);
    const QStringList lines = DocumentLines(Document());
    const std::size_t count = static_cast<std::size_t>(lines.size());
    const test::Bytes after = test::ReadBytes(path);
    if (count > shown && before.size() / ElementSize > shown) {
      QCOMPARE(errorsShown_,
               QStringList{QStringLiteral("holds more elements than the text area shows; saving "
                                          "would overwrite elements that were never shown, so "
                                          "nothing was written.")});
      QVERIFY(after == before);
      errorsShown_.clear();
      continue;
    }
    QCOMPARE(errorsShown_, QStringList());
    QCOMPARE(after.size(), std::max(before.size(), count * ElementSize));
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::string> bytes = HeldBytes(lines[static_cast<qsizetype>(i)]);
      QVERIFY2(bytes.has_value(),
               qPrintable(QStringLiteral("line %1 holds a character without a byte: \"%2\"")
                              .arg(i)
                              .arg(Readable(lines[static_cast<qsizetype>(i)], 2000))));
      QVERIFY(bytes->size() < ElementSize);
      TElement stored;
      std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(i * ElementSize), ElementSize,
                  stored.begin());
      const TElement plain = welinor::DecodeElement(stored, key);
      TElement wanted{};
      std::copy(bytes->begin(), bytes->end(), wanted.begin());
      if (plain != wanted) {
        const auto differs = std::mismatch(plain.begin(), plain.end(), wanted.begin());
        QFAIL(qPrintable(QStringLiteral("element %1 differs at byte %2")
                             .arg(i)
                             .arg(differs.first - plain.begin())));
      }
    }
    const std::size_t written = count * ElementSize;
    if (before.size() > written) {
      const auto tail = static_cast<std::ptrdiff_t>(written);
      QVERIFY2(std::equal(before.begin() + tail, before.end(), after.begin() + tail),
               "the elements after the last line changed");
    }

    // Opened again, the file starts with the lines that were saved.
    QStringList saved;
    for (const QString& line : lines) saved << QString::fromLatin1(*HeldBytes(line));
    OpenThroughTheDialog(path);
    if (QTest::currentTestFailed()) return;
    QStringList reopened;
    for (std::size_t i = 0; i < std::min(count, window_->LineCount()); ++i) {
      reopened << QString::fromLatin1(window_->GetLine(i));
    }
    QCOMPARE(reopened, saved);
    if (QTest::currentTestFailed()) return;
  }
}

WELINOR_WINDOW_TEST_MAIN(WelinorUnit1PropertyTest)

#include "WelinorUnit1_property_test.moc"
