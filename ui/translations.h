#pragma once

#include <QCoreApplication>

// Qt's own texts (the standard dialogs, the message box's buttons, the text fields'
// context menus) in the language of the desktop, from Qt's qtbase catalogue for the
// current locale. The windows' own texts are written in Polish and stay as they are.
// Calling it again replaces the catalogue an earlier call installed. Without a
// catalogue for the locale (or without Debian's qt6-translations-l10n) Qt's English stays.
void InstallQtTranslations(QCoreApplication& app);
