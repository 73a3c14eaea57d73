#pragma once

// Keeps out of the user's console the one warning Qt's Windows platform gives under wine
// as it starts: "SetProcessDpiAwarenessContext(...) failed", where the manifest has set
// the DPI awareness already and wine refuses to set it again. Every other message goes
// on to Qt's own handler. Call before the application object is made.
void HideWineDpiAwarenessWarning();
