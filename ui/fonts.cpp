#include "ui/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

namespace {

// Lines columns up: fixed-pitch and drawing Latin letters, which symbol faces such as
// Webdings or Marlett, fixed-pitch too, do not.
bool DrawsTextInColumns(const QString& family) {
  return QFontDatabase::isFixedPitch(family) &&
         QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

// A fixed-pitch face for a system without Courier New, or an empty string if it has none.
QString FixedPitchStandIn() {
  // Metric-compatible with Courier New: lines and columns come out at the designed size.
  for (const QString& family : {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")}) {
    if (QFontDatabase::hasFamily(family)) return family;
  }
  // On Windows this asks for Courier New again, and may end in a proportional face.
  const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  if (system.fixedPitch()) return system.family();
  // The rare system left: any fixed-pitch face, a scalable one before a bitmap one.
  QString bitmap;
  for (const QString& family : QFontDatabase::families()) {
    if (!DrawsTextInColumns(family)) continue;
    if (QFontDatabase::isSmoothlyScalable(family)) return family;
    if (bitmap.isEmpty()) bitmap = family;
  }
  return bitmap;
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

  // As the text area asks for it. Where the answer is fixed-pitch (Courier New itself, or
  // what fontconfig's aliases give for it) it stays; the face is loaded now that the text
  // area would load anyway, so in that case the check costs next to nothing.
  QFont designed(QStringLiteral("Courier New"), 10);
  designed.setStyleHint(QFont::TypeWriter);
  if (QFontInfo(designed).fixedPitch()) return;
  const QString standIn = FixedPitchStandIn();
  if (!standIn.isEmpty()) QFont::insertSubstitution(QStringLiteral("Courier New"), standIn);
}

void GiveStyleHint(const char* className, QFont::StyleHint hint) {
  QFont natural = QApplication::font(className);
  if (natural.styleHint() == hint) return;
  natural.setStyleHint(hint);
  QApplication::setFont(natural, className);
}
