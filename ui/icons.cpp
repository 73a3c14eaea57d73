#include "icons.h"

#include <QFile>
#include <QString>

// The images live in a static library; without a reference to them the linker drops them.
// Outside any namespace, as Q_INIT_RESOURCE declares the registration function where it stands.
static bool RegisterImages() {
  Q_INIT_RESOURCE(resources);
  return true;
}

QIcon WelinorIcon(const char* name) {
  static const bool registered = RegisterImages();
  Q_UNUSED(registered);

  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(name)).arg(size);
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}
