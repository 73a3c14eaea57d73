#include "ui/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#ifdef _WIN32
#include <dwmapi.h>
#include <windows.h>
#endif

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

#ifdef _WIN32
// Qt's idea of the frame can fall a few pixels short of the frame Windows draws (5 px at
// 144 dpi under wine), so the window would run past the work area's edge by that much:
// the window is checked against the system's own rectangles, in device pixels, and moved
// as far as it still leaves its monitor's work area (the screen less the taskbar). The
// frame counted is the one drawn, without Windows 10's invisible resize borders.
void KeepInsideWorkArea(const QWidget& window) {
  const auto handle = reinterpret_cast<HWND>(window.winId());
  RECT outer{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetWindowRect(handle, &outer) == 0 ||
      ::GetMonitorInfoW(::MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor) == 0)
    return;
  RECT drawn = outer;
  if (::DwmGetWindowAttribute(handle, DWMWA_EXTENDED_FRAME_BOUNDS, &drawn, sizeof drawn) != S_OK)
    drawn = outer;
  const RECT& room = monitor.rcWork;
  const int dx = Fit(drawn.left, drawn.right - drawn.left, room.left, room.right) - drawn.left;
  const int dy = Fit(drawn.top, drawn.bottom - drawn.top, room.top, room.bottom) - drawn.top;
  if (dx == 0 && dy == 0) return;
  ::SetWindowPos(handle, nullptr, outer.left + dx, outer.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
#endif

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
#ifdef _WIN32
        // Once shown: Qt sets the native window's place again as it shows it.
        QTimer::singleShot(0, this, [this] { KeepInsideWorkArea(window_); });
#endif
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
