#pragma once

// Qt's own file dialog stores its history, last folder and layout in the user's
// "QtProject" settings and reads them back when it is made. The program keeps no
// settings and restores nothing, so every QSettings of the process is sent where
// nothing can be read or written: a folder beneath a file. Called once at start,
// before any window is made. (On Windows the settings live in the registry, which
// this cannot redirect; there the dialogs are never destroyed, see ~TFormularz.)
void KeepNoSettings();
