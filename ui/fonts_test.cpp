// The faces the main window really draws with. CTest runs this suite once for each font
// set in its table: the system's own, and sets without the designed faces or their stand-ins,
// on Linux and under wine. What must hold is the same in each: the checks below ask the
// font database which faces are there, never which row they run in.

#include "ui/fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "storage/code_page.h"
#include "tests/support/window_test_main.h"
#include "tests/support/window_test_support.h"

namespace {

// The faces known to draw the key label wider than the designed 73 pixels, which then
// widens to its text; docs/installing.md names the same. The real MS Sans Serif is a
// bitmap face that fits: a scalable one is a stand-in under its name, as wine's font
// replacements make Liberation Sans. Tahoma is wine's general face, drawn where wine's own
// MS Sans Serif, a bitmap face without the designed size, is passed over.
bool DrawsTheLabelWider(const QString& face) {
  static const QStringList wider = {
      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
      QStringLiteral("DejaVu Math TeX Gyre"), QStringLiteral("Tahoma")};
  return wider.contains(face) ||
         (face == QStringLiteral("MS Sans Serif") && QFontDatabase::isSmoothlyScalable(face));
}

// A face the system has under its own name, rather than one standing in for it.
bool IsThere(const QString& family) {
  QFont font(family, 10);
  font.setStyleStrategy(QFont::NoFontMerging);
  return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

// Courier New's line height at 10 points where it or the face with its metrics is there.
std::optional<int> DesignedLineHeight() {
  for (const QString& family : {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")}) {
    if (IsThere(family)) {
      qInfo("line height measured against %s", qPrintable(family));
      return QFontMetrics(QFont(family, 10)).lineSpacing();
    }
  }
  return std::nullopt;
}

// Whether the system has any face that lines text up in columns; where it has none, no
// stand-in can give the text area one. Qt on Linux lists fontconfig's "Monospace" alias
// as fixed-pitch whatever face it resolves to, so the face itself must be there.
bool HasAFixedPitchFace() {
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family) &&
        QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin) && IsThere(family))
      return true;
  }
  return false;
}

// The letters of the code page lines are kept in, beyond ASCII.
QString CodePageLetters() {
  QString letters;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const QChar character(welinor::Windows1250ToUnicode(static_cast<std::uint8_t>(byte)));
    if (character.isLetter()) letters += character;
  }
  return letters;
}

// Whether a fixed-pitch face that draws every one of `characters` by itself is there.
bool HasAFixedPitchFaceDrawing(const QString& characters) {
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family) || !IsThere(family)) continue;
    QFont font(family, 10);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics metrics(font);
    bool all = true;
    for (const QChar character : characters) all = all && metrics.inFont(character);
    if (all) return true;
  }
  return false;
}

// What the key 5926 adds to the picture of `field` empty.
QRect KeyInk(QLineEdit& field) {
  field.clear();
  const QImage empty = field.grab().toImage();
  field.setText(QStringLiteral("5926"));
  const QImage keyed = field.grab().toImage();
  QRect ink;
  for (int y = 0; y < keyed.height(); ++y) {
    for (int x = 0; x < keyed.width(); ++x) {
      if (keyed.pixel(x, y) != empty.pixel(x, y)) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// Skips the case where no fixed-pitch face is there, saying what the user sees instead.
#define SKIP_WITHOUT_FIXED_PITCH_FACES()                                                   \
  do {                                                                                     \
    if (!HasAFixedPitchFace())                                                             \
      QSKIP(qPrintable(                                                                    \
          QStringLiteral("the system has no fixed-pitch face: the text area draws in %1, " \
                         "proportional, so its columns do not line up")                    \
              .arg(QFontInfo(Edytor().font()).family())));                                 \
  } while (false)

}  // namespace

class FontsTest : public welinor::test::MainWindowTest {
  Q_OBJECT

 public:
  FontsTest() { InstallFontStandIns(); }

 private slots:
  void initTestCase();
  void init() { ShowWindow(); }
  void cleanup() { CloseWindow(); }

  void TextAreaDrawsAFixedPitchFaceOfTheDesignedSize();
  void TextAreaLinesUpEveryCharacterInColumns_data();
  void TextAreaLinesUpEveryCharacterInColumns();
  void TextAreaDrawsEveryCodePageCharacterWhole();
  void WindowFaceIsTheFirstThereOrTheGeneralFace();
  void KeyLabelFitsItsDesignedWidthOrItsFaceIsNamed();
  void KeyRowShowsTheWholeLabelAndEveryDigit();
};

// A row of faces the system must have, named in WELINOR_FACES_THERE (commas between),
// checks here that it has them: without them it would pass as another row.
void FontsTest::initTestCase() {
  qInfo("the faces there: %s", qPrintable(QFontDatabase::families().join(QStringLiteral(", "))));
  const QString named = qEnvironmentVariable("WELINOR_FACES_THERE");
  for (const QString& family : named.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family + " is not there"));
  }
}

void FontsTest::TextAreaDrawsAFixedPitchFaceOfTheDesignedSize() {
  const QFont font = Edytor().font();
  const QFontInfo face(font);
  qInfo("the text area draws with %s, %d px a line", qPrintable(face.family()),
        QFontMetrics(font).lineSpacing());
  QCOMPARE(Edytor().logicalDpiY(), 96);
  SKIP_WITHOUT_FIXED_PITCH_FACES();
  QVERIFY2(face.fixedPitch(), qPrintable(face.family() + " is proportional"));
  // As drawn too: a face may claim a pitch its letters do not keep.
  const QFontMetrics drawn(font);
  QVERIFY2(drawn.horizontalAdvance(QStringLiteral("iiii")) ==
               drawn.horizontalAdvance(QStringLiteral("MMMM")),
           qPrintable(QStringLiteral("%1 draws iiii %2 px and MMMM %3 px wide")
                          .arg(face.family())
                          .arg(drawn.horizontalAdvance(QStringLiteral("iiii")))
                          .arg(drawn.horizontalAdvance(QStringLiteral("MMMM")))));
  const std::optional<int> designed = DesignedLineHeight();
  if (!designed) {
    qInfo("neither Courier New nor Liberation Mono is there: any fixed-pitch face will do");
    return;
  }
  QVERIFY2(std::abs(QFontMetrics(font).lineSpacing() - *designed) <= 1,
           qPrintable(QStringLiteral("%1: %2 px a line against %3")
                          .arg(face.family())
                          .arg(QFontMetrics(font).lineSpacing())
                          .arg(*designed)));
}

void FontsTest::TextAreaLinesUpEveryCharacterInColumns_data() {
  QTest::addColumn<QString>("characters");
  QTest::newRow("narrow and wide letters") << QStringLiteral("ilIWMm");
  QTest::newRow("digits and punctuation") << QStringLiteral("0189 .,:;|_-");
  QTest::newRow("Polish letters") << QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
  QTest::newRow("the code page's letters") << CodePageLetters();
}

void FontsTest::TextAreaLinesUpEveryCharacterInColumns() {
  QFETCH(QString, characters);
  SKIP_WITHOUT_FIXED_PITCH_FACES();
  // Wine's own fixed-pitch faces beside proportional ones only: Courier and Fixedsys
  // draw none of the Polish letters, which come from another face, so that a line
  // holding them loses its columns after them. TextAreaDrawsEveryCodePageCharacterWhole
  // shows that they are still there to read.
  if (!HasAFixedPitchFaceDrawing(characters)) {
    QFont alone = Edytor().font();
    alone.setStyleStrategy(QFont::NoFontMerging);
    QStringList missing;
    for (const QChar character : characters) {
      if (!QFontMetrics(alone).inFont(character))
        missing += QStringLiteral("U+%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
    }
    QSKIP(qPrintable(QStringLiteral("no fixed-pitch face draws all %1: %2, the text area's, "
                                    "lacks %3 (%4), taken from another face")
                         .arg(characters.size())
                         .arg(QFontInfo(Edytor().font()).family())
                         .arg(missing.size())
                         .arg(missing.mid(0, 4).join(QStringLiteral(", ")) +
                              (missing.size() > 4 ? QStringLiteral(", ...") : QString()))));
  }
  // Measured as drawn, so a character taken from another face would show here.
  const QFontMetrics metrics(Edytor().font());
  const int column = metrics.horizontalAdvance(QLatin1Char('x'));
  for (const QChar character : characters) {
    QVERIFY2(metrics.horizontalAdvance(character) == column,
             qPrintable(QStringLiteral("U+%1 is %2 px wide in %3, x %4 px")
                            .arg(character.unicode(), 4, 16, QLatin1Char('0'))
                            .arg(metrics.horizontalAdvance(character))
                            .arg(QFontInfo(Edytor().font()).family())
                            .arg(column)));
  }
}

void FontsTest::TextAreaDrawsEveryCodePageCharacterWhole() {
  // Every character a line can hold, as the text area lays it out: each drawn by some
  // face, none as the empty box of a missing one, and each standing in its line, no
  // taller than it, whichever face it comes from.
  QString characters;
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    const QChar character(welinor::Windows1250ToUnicode(static_cast<std::uint8_t>(byte)));
    if (character.isPrint() && !character.isSpace() && character != QChar(0xAD))
      characters += character;
  }
  Edytor().setPlainText(characters);
  const QTextBlock block = Edytor().document()->firstBlock();
  Edytor().document()->documentLayout()->blockBoundingRect(block);  // laid out now
  QTextLayout* layout = block.layout();
  QCOMPARE(layout->lineCount(), 1);
  const QTextLine line = layout->lineAt(0);
  QMap<QString, int> faces;
  for (const QGlyphRun& run : line.glyphRuns()) {
    const QRawFont face = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      QVERIFY2(glyphs[i] != 0, qPrintable(face.familyName() + " draws a missing glyph's box"));
      // Glyphs stand on the baseline, the line's ascent below its top. The accent over a
      // capital may rise past its face's ascent (FreeSans's by 3 px), as in any text of
      // that face; a glyph taller than its line, or standing outside it, would cover the
      // letters of the next one.
      const QRectF ink = face.boundingRect(glyphs[i]).translated(positions[i]);
      const qreal top = positions[i].y() - line.ascent();
      const qreal bottom = positions[i].y() + line.descent();
      QVERIFY2(ink.height() <= line.height() + 1 && ink.center().y() >= top &&
                   ink.center().y() <= bottom,
               qPrintable(QStringLiteral("a glyph of %1 spans %2 to %3, its line %4 to %5")
                              .arg(face.familyName())
                              .arg(ink.top())
                              .arg(ink.bottom())
                              .arg(top)
                              .arg(bottom)));
    }
    faces[face.familyName()] += static_cast<int>(glyphs.size());
  }
  int drawn = 0;
  for (auto face = faces.cbegin(); face != faces.cend(); ++face) {
    qInfo("%s draws %d of the %lld characters", qPrintable(face.key()), face.value(),
          static_cast<long long>(characters.size()));
    drawn += face.value();
  }
  QCOMPARE(drawn, characters.size());
}

void FontsTest::WindowFaceIsTheFirstThereOrTheGeneralFace() {
  const QString face = QFontInfo(window_->font()).family();
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  qInfo("the window draws with %s; the system's general face is %s", qPrintable(face),
        qPrintable(general.family()));
  // The design's face counts only where it can be drawn at its 8 points: wine's own is a
  // bitmap face that starts at 10, which would outgrow the windows' boxes.
  const QFontInfo designed(QFont(QStringLiteral("MS Sans Serif"), 8));
  const bool designedFits =
      QFontDatabase::isSmoothlyScalable(designed.family()) || designed.pointSizeF() < 9;
  for (const QString& family :
       {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
        QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}) {
    if (IsThere(family) && (family != QStringLiteral("MS Sans Serif") || designedFits)) {
      QCOMPARE(face, family);
      return;
    }
  }
  // The general face where it is there (Tahoma on Windows) or resolves to a sans-serif
  // face; where it resolves to none (a Windows without Tahoma, where Qt would fall back on
  // its first face, maybe a math face): one the system has.
  const QString generalFace = QFontInfo(general).family();
  if (generalFace == general.family() || generalFace.contains(QStringLiteral("Sans"))) {
    QCOMPARE(face, generalFace);
    return;
  }
  QVERIFY2(
      face.contains(QStringLiteral("Sans")) && !QFontDatabase::isFixedPitch(face),
      qPrintable(face + " is no sans-serif face; the general face resolves to " + generalFace));
}

void FontsTest::KeyLabelFitsItsDesignedWidthOrItsFaceIsNamed() {
  auto* label = window_->findChild<QLabel*>(QStringLiteral("KluczLAbel"));
  QCOMPARE(label->text(), QStringLiteral("Koduj Kluczem:"));
  const QString face = QFontInfo(label->font()).family();
  const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
  qInfo("\"Koduj Kluczem:\" is %d px wide in %s", width, qPrintable(face));
  QVERIFY2(width <= 73 || DrawsTheLabelWider(face),
           qPrintable(face + " draws the label wider than 73 px; name it among the faces that do"));
}

void FontsTest::KeyRowShowsTheWholeLabelAndEveryDigit() {
  auto* label = window_->findChild<QLabel*>(QStringLiteral("KluczLAbel"));
  const QFontMetrics labelMetrics(label->font());
  const int text = labelMetrics.horizontalAdvance(label->text());
  qInfo("label at %d, %d px for text of %d px; key field at %d in %s", label->x(), label->width(),
        text, Klucz().x(), qPrintable(QFontInfo(Klucz().font()).family()));
  QVERIFY2(text <= label->width(), "the label's text is cut off");
  QVERIFY2(labelMetrics.height() <= label->height(),
           qPrintable(QStringLiteral("the label is %1 px tall for text %2 px tall")
                          .arg(label->height())
                          .arg(labelMetrics.height())));
  QVERIFY2(label->geometry().right() + 1 + 3 <= Klucz().x(), "the label runs up to the key field");

  // The digits as drawn: what a key adds to the empty field's picture spans the whole key,
  // as wide and as tall as its digits are in a field with room to spare, so none is
  // scrolled or cut out of sight. Measured by drawing, as a face's own cap height will not
  // do: a bitmap face without one reports its whole cell, taller than its ascent.
  const QRect ink = KeyInk(Klucz());
  QLineEdit roomy(Klucz().parentWidget());  // with the field's font and style
  roomy.resize(Klucz().width() * 3, Klucz().height() * 3);
  const QRect whole = KeyInk(roomy);
  const int wide = QFontMetrics(Klucz().font()).horizontalAdvance(QStringLiteral("5926"));
  qInfo("the key 5926 draws %dx%d px in the field, %dx%d px with room to spare, %d px advance",
        ink.width(), ink.height(), whole.width(), whole.height(), wide);
  QVERIFY2(ink.width() >= wide - 3, "the key field shows only part of the key, or none");
  QVERIFY2(ink.height() >= whole.height(), "the key field cuts its digits short");
}

WELINOR_WINDOW_TEST_MAIN(FontsTest)
#include "fonts_test.moc"
