#include "ui/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

QMargins FrameMargins(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

// One axis: `start` moved as little as possible so that [start, start + length) lies in
// [low, high), or to `low` when it cannot.
int Fit(int start, int length, int low, int high) {
  return std::max(low, std::min(start, high - length));
}

// The window's place is set before it is made on the screen, when Qt still takes it for the
// frame's and has X11 window managers put the frame there. Once made, a window moved with
// its frame still unknown (or resized before it is shown) would be placed by its client
// area instead, so the window is moved afterwards only when the frame's place is wrong.
class DesignedPlace : public QObject {
 public:
  DesignedPlace(QWidget& window, QPoint corner)
      : QObject(&window), window_(window), corner_(corner) {
    window.installEventFilter(this);
    window.move(Fitted());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && window_.isVisible()) {
      const bool shown = event->type() == QEvent::Show;
      const bool framed = (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                          FrameMargins(window_) != placedWith_;
      if (shown || framed) {
        placedWith_ = FrameMargins(window_);
        const QPoint place = Fitted();
        if (window_.frameGeometry().topLeft() != place) window_.move(place);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPoint Fitted() const {
    const QScreen* screen = QGuiApplication::screenAt(corner_);
    if (screen == nullptr) screen = window_.screen();
    if (screen == nullptr) return corner_;
    const QRect room = screen->availableGeometry();
    const QSize outer = window_.size().grownBy(FrameMargins(window_));
    return {Fit(corner_.x(), outer.width(), room.left(), room.left() + room.width()),
            Fit(corner_.y(), outer.height(), room.top(), room.top() + room.height())};
  }

  QWidget& window_;
  const QPoint corner_;
  QMargins placedWith_;
};

}  // namespace

void KeepAtDesignedPlace(QWidget& window, QPoint corner) { new DesignedPlace(window, corner); }
