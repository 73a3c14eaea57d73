#include "ui/no_settings.h"

#include <QSettings>
#include <QString>

void KeepNoSettings() {
  for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    }
  }
}
