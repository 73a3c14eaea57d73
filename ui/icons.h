#pragma once

#include <QIcon>
#include <functional>

class QWidget;

// One of the program's own images (":/icons/<name>-<size>.png") as an icon holding every
// size that is embedded, so Qt picks the sharp one for the screen's scale. Built from PNG
// renders: loading SVG would need Qt's SVG plugin at run time. Null for an unknown name.
// The window icon stops at 128 px, sharp in title bars, taskbars and window switchers up
// to twice the scale: X11 takes every size into the window's properties, and the larger
// views (menus, launchers) show the installed theme icon the desktop entry names.
QIcon WelinorIcon(const char* name);

// Runs `action` once, from the event loop, after `window` (a top-level widget) has first
// been shown on the screen and painted: for the images the first frame can do without,
// such as the desktop theme's look-up and the window icon's every size.
void AfterFirstFrame(QWidget& window, std::function<void()> action);
