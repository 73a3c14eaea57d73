#include "ui/fonts.h"

#include <QFont>
#include <QStringList>

void InstallFontStandIns() {
  // Windows has the first; fonts-liberation brings the second, metric-compatible with Arial.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Microsoft Sans Serif"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}
