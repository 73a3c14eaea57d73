#pragma once

#include <string_view>

namespace welinor {

// Whether Windows takes the UTF-8 `path` for a device rather than a file, so that
// opening it could already reach the device (a serial port, the console, a
// printer). Either its last component is a name Windows keeps for a device (CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with ¹ ² ³, CONIN$,
// CONOUT$) in any case, whatever follows a dot or a colon and with spaces before
// them; or the path is in the device namespace (\\.\ or \\?\ or \??\) and names no
// file on a drive or a share there. Pure text: it holds on every system.
bool NamesWindowsDevice(std::string_view path);

}  // namespace welinor
