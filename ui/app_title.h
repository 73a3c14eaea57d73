#pragma once

#include <QString>

// The application's title as message boxes show it: the executable's file name
// without its folder, cut before its first full stop, its first character kept
// and every later one in lower case ("/usr/bin/Welinor" gives "Welinor").
QString ApplicationTitle(const QString& executablePath);

// The title of the running program.
QString ApplicationTitle();
