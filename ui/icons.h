#pragma once

#include <QIcon>

// One of the program's own images (":/icons/<name>-<size>.png") as an icon holding every
// size that is embedded, so Qt picks the sharp one for the screen's scale. Built from PNG
// renders: loading SVG would need Qt's SVG plugin at run time. Null for an unknown name.
QIcon WelinorIcon(const char* name);
