#include "ui/icons.h"

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <utility>

#include "ui/icons_pixels.h"

QIcon WelinorIcon(const char* name) {
  QIcon icon;
  for (const EmbeddedImage& image : EmbeddedImages()) {
    if (std::strcmp(image.name, name) != 0) continue;
    // Over the built-in pixels, not a copy: they are in the format a pixmap keeps.
    const QImage pixels(reinterpret_cast<const uchar*>(image.pixels), image.size, image.size,
                        QImage::Format_ARGB32_Premultiplied);
    icon.addPixmap(QPixmap::fromImage(pixels));
  }
  return icon;
}

namespace {

// Without a desktop naming a theme Qt names hicolor, the theme every other one ends in:
// it holds programs' icons, not actions' images, and reading its index takes milliseconds.
bool DesktopThemeSet() {
  const QString theme = QIcon::themeName();
  return !theme.isEmpty() && theme != QLatin1String("hicolor");
}

}  // namespace

QIcon ThemeOrOwnIcon(const char* name) {
  if (!DesktopThemeSet()) return WelinorIcon(name);
  return QIcon::fromTheme(QLatin1String(name), WelinorIcon(name));
}

namespace {

// Watches the widget until it has its native window, then that window until it is
// exposed. Qt paints a widget's window while it handles the expose event, so an action
// queued from here runs after the first frame.
class FirstFrameWatch : public QObject {
 public:
  FirstFrameWatch(QWidget& window, std::function<void()> action)
      : QObject(&window), window_(window), action_(std::move(action)) {
    window.installEventFilter(this);
    if (window.windowHandle() != nullptr) window.windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle() != nullptr) {
      window_.windowHandle()->removeEventFilter(this);  // never twice
      window_.windowHandle()->installEventFilter(this);
    } else if (watched == window_.windowHandle() && event->type() == QEvent::Expose &&
               window_.windowHandle()->isExposed()) {
      window_.removeEventFilter(this);
      watched->removeEventFilter(this);
      QTimer::singleShot(0, &window_, std::move(action_));
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> action_;
};

}  // namespace

void AfterFirstFrame(QWidget& window, std::function<void()> action) {
  new FirstFrameWatch(window, std::move(action));
}
