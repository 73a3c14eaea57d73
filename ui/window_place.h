#pragma once

#include <QPoint>

class QWidget;

// Puts the outer corner of `window`, its frame included, at `corner` on every show, as
// a window of the design sits on Windows; where the window would then leave the
// available area of its screen it moves only as far as needed to lie on it (to the
// area's top left corner when it is larger). Placed again once the window manager's
// frame becomes known, as that frame counts too. Call it once the window has the size it
// is shown with: a window resized after it is made on the screen is placed by its client
// area under X11 window managers.
void KeepAtDesignedPlace(QWidget& window, QPoint corner);
