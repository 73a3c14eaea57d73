#include "ui/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

#include "storage/code_page.h"

namespace {

// Lines columns up: fixed-pitch and drawing Latin letters, which symbol faces such as
// Webdings or Marlett, fixed-pitch too, do not.
bool DrawsTextInColumns(const QString& family) {
  return QFontDatabase::isFixedPitch(family) &&
         QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

// Draws every letter of the code page lines are kept in by itself, not through another
// face: wine's bitmap Courier, say, has no Polish letters, which Qt then takes from
// whatever face has them, a proportional one, so lines holding them lose their columns.
// The face `font` resolves to is asked, as loaded for `font` itself: no second look-up.
bool DrawsTheCodePageLetters(const QFont& font) {
  const QRawFont face = QRawFont::fromFont(font);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const QChar character(welinor::Windows1250ToUnicode(static_cast<std::uint8_t>(byte)));
    if (character.isLetter() && !face.supportsCharacter(character)) return false;
  }
  return true;
}

// A face as the text area asks for it: wine draws its bitmap Courier only where a
// fixed-pitch face is asked for, and a serif face for any other request.
QFont AsTheTextAreaAsks(const QString& family) {
  QFont font(family, 10);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

struct StandIn {
  QString family;  // empty when the system has no fixed-pitch face
  bool drawsLetters = false;
};

// A fixed-pitch face that draws the code page's letters where Courier New is missing or
// lacks them, else a fixed-pitch face that lacks them, else none.
StandIn FixedPitchStandIn() {
  QStringList candidates;
  // Metric-compatible with Courier New: lines and columns come out at the designed size.
  for (const QString& family : {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")}) {
    if (QFontDatabase::hasFamily(family)) candidates.append(family);
  }
  // On Windows this asks for Courier New again, and may end in a proportional face.
  const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  if (system.fixedPitch()) candidates.append(system.family());
  // The rare system left: any fixed-pitch face, the scalable ones before the bitmap ones.
  QStringList bitmaps;
  for (const QString& family : QFontDatabase::families()) {
    if (!DrawsTextInColumns(family)) continue;
    (QFontDatabase::isSmoothlyScalable(family) ? candidates : bitmaps).append(family);
  }
  candidates.append(bitmaps);
  for (const QString& family : candidates) {
    const QFont font = AsTheTextAreaAsks(family);
    if (QFontInfo(font).fixedPitch() && DrawsTheCodePageLetters(font)) return {family, true};
  }
  return {candidates.value(0), false};
}

// The last stand-in for the windows' face: a scalable sans-serif face that draws Latin text.
// Where even the general face is missing (a Windows without Tahoma), Qt would take the first
// face it has, which may be a math or symbol face whose tall lines leave the key field's
// digits out of sight.
QString SansSerifStandIn() {
  for (const QString& family : QFontDatabase::families()) {
    if (family.contains(QStringLiteral("Sans")) && !family.contains(QStringLiteral("Mono")) &&
        !QFontDatabase::isFixedPitch(family) && QFontDatabase::isSmoothlyScalable(family) &&
        QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin))
      return family;
  }
  return {};
}

}  // namespace

void InstallFontStandIns() {
  // Windows has the first; fonts-liberation brings the second, metric-compatible with Arial.
  // Where none is there, the system's general face rather than Qt's guess.
  QStringList windowFaces = {QStringLiteral("Microsoft Sans Serif"),
                             QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                             QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
  const QString sansSerif = SansSerifStandIn();
  if (!sansSerif.isEmpty()) windowFaces.append(sansSerif);
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), windowFaces);

  // As the text area asks for it. Where the answer is fixed-pitch and draws the code
  // page's letters (Courier New itself, or what fontconfig's aliases give for it) it stays;
  // the face is loaded now that the text area would load anyway, so in that case the
  // check costs next to nothing. Where no fixed-pitch face draws them, a fixed-pitch
  // answer stays too: its letters are whole, the code page's own from another face.
  const QFont designed = AsTheTextAreaAsks(QStringLiteral("Courier New"));
  const bool fixedPitch = QFontInfo(designed).fixedPitch();
  if (fixedPitch && DrawsTheCodePageLetters(designed)) return;
  const StandIn standIn = FixedPitchStandIn();
  if (standIn.family.isEmpty() || (fixedPitch && !standIn.drawsLetters)) return;
  QFont::insertSubstitution(QStringLiteral("Courier New"), standIn.family);
}

void GiveStyleHint(const char* className, QFont::StyleHint hint) {
  QFont natural = QApplication::font(className);
  if (natural.styleHint() == hint) return;
  natural.setStyleHint(hint);
  QApplication::setFont(natural, className);
}

void GiveWindowFace(const char* className) {
  GiveStyleHint(className, QFont::SansSerif);
  // Asked for 8 points, GDI draws a bitmap face at its smallest size, 10 points for wine's
  // own MS Sans Serif, and the windows' texts outgrow the boxes designed for them. Qt
  // passes over faces that are not outlines only when told to. The font database knows a
  // bitmap face's sizes: resolving the face here instead cost every start under wine 30 ms,
  // as the windows then resolved it again.
  const QString face = QStringLiteral("MS Sans Serif");
  constexpr int Designed = 8;
  if (!QFontDatabase::hasFamily(face) || QFontDatabase::isSmoothlyScalable(face)) return;
  const QList<int> sizes = QFontDatabase::pointSizes(face);
  if (std::any_of(sizes.begin(), sizes.end(), [](int size) { return size <= Designed; })) return;
  QFont natural = QApplication::font(className);
  natural.setStyleStrategy(QFont::ForceOutline);
  QApplication::setFont(natural, className);
}
