#pragma once

// Qt's own file dialog stores its history, last folder and layout in the user's
// "QtProject" settings and reads them back when it is made. The program keeps no
// settings and restores nothing, so every QSettings of the process is sent where
// nothing can be read or written: a folder beneath a file. Called once at start,
// before any window is made. (On Windows the settings live in the registry, which
// this cannot redirect; there the dialogs are never destroyed, see ~TFormularz.)
void KeepNoSettings();

// On Windows, as Qt's own file dialog makes its widgets it opens its registry settings
// for writing, which creates HKEY_CURRENT_USER\Software\QtProject\OrganizationDefaults
// at once, and the empty key would outlive the program. Called once a dialog is made:
// deletes that key, then Software\QtProject, each only while it holds no value and no
// key, since other Qt programs of the user keep their dialog history there. Elsewhere
// it does nothing.
void RemoveEmptyDialogSettings();
