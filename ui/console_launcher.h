#pragma once

// Welinor.exe is a windowed program: started from cmd it gets no console of its own, and
// cmd gives the prompt back at once, before its help or a usage error is printed.
// Welinor.com beside it (console_launcher_main.cpp), which cmd finds first, starts it
// with the console's streams and waits until it either ends or says it goes on to its
// window, through a named event whose name it hands over in this variable.
inline constexpr const wchar_t* LauncherEventVariable = L"WELINOR_LAUNCHER_EVENT";
inline constexpr const wchar_t* LauncherEventPrefix = L"Local\\Welinor-launcher-";

// Tells the launcher, if one started the program, that no more text comes: the prompt
// may return. The console's streams are let go then, so nothing the program or Qt writes
// later lands in the console after the prompt. Does nothing without a launcher, and
// anywhere but on Windows.
void ReleaseConsoleLauncher();
