#pragma once

#include <string>
#include <string_view>

#include "storage/replacement_name.h"

namespace welinor {

// Whether Windows takes the UTF-8 `path` for a device rather than a file, so that
// opening it could already reach the device (a serial port, the console, a
// printer). Either its last component is a name Windows keeps for a device (CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with ¹ ² ³, CONIN$,
// CONOUT$) in any case, whatever follows a dot or a colon and with spaces before
// them; or the path is in the device namespace (\\.\ or \\?\ or \??\) and names no
// file on a drive or a share there. Pure text: it holds on every system.
bool NamesWindowsDevice(std::string_view path);

// What a file's name is wanted for, which a refusal says.
enum class NameUse { Open, New, Replace };

// Why Windows would not take the UTF-8 `path` for the file it seems to name,
// worded for `use`; empty where it would. Either it names a device
// (NamesWindowsDevice), or a component other than . and .. ends in a dot or a
// space, which Windows drops, so that another file than the one named would be
// read or written ("kropka." would be "kropka"). Pure text: it holds on every
// system, and Linux takes such names as they are.
std::string WindowsNameRefusal(std::string_view path, NameUse use);

// Whether every component of the UTF-8 `path` is within `limit`.
bool EachComponentFits(std::string_view path, NameLimit limit);

}  // namespace welinor
