#include "ui/qt_warnings.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler qtHandler = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("SetProcessDpiAwarenessContext")) &&
      message.contains(QLatin1String("failed")))
    return;
  if (qtHandler != nullptr) qtHandler(type, context, message);
}

}  // namespace

void HideWineDpiAwarenessWarning() { qtHandler = qInstallMessageHandler(Filter); }
