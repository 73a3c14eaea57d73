#pragma once

#include <QIcon>
#include <functional>

class QWidget;

// One of the program's own images (ui/icons/<name>-<size>.png) as an icon holding every
// size that is embedded, so Qt picks the sharp one for the screen's scale. The build turns
// the PNG renders into pixels, so nothing is decoded at start-up, and SVG would need Qt's
// SVG plugin at run time. Null for an unknown name.
// The window icon stops at 128 px, sharp in title bars, taskbars and window switchers up
// to twice the scale: X11 takes every size into the window's properties, and the larger
// views (menus, launchers) show the installed theme icon the desktop entry names.
QIcon WelinorIcon(const char* name);

// The desktop theme's image `name` where the desktop names a theme and it has the image,
// else WelinorIcon's.
QIcon ThemeOrOwnIcon(const char* name);

// Runs `action` once, from the event loop, after `window` (a top-level widget) has first
// been shown on the screen and painted: for work that needs the window up, such as
// opening a file handed in, whose messages belong over it.
void AfterFirstFrame(QWidget& window, std::function<void()> action);
