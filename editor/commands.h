#pragma once

#include <string>

#include "editor/editor_view.h"
#include "storage/io_error.h"

namespace welinor {

// Full path of the element file bound to the editor; empty when none is. Changed
// only through BindFile.
extern std::string CurrentFileName;

// Binds the editor to `path` (empty: to no file) with nothing seen of it yet, so
// that Save has nothing to compare it with until Open or Save-as reads or writes it.
// The one way the bound file changes, and what Save checks goes with it.
void BindFile(const std::string& path);

// The editor's commands, named after the main window's handlers. Each runs to its
// end or stops at the first failure by throwing; none catches anything. Save writes
// into the bound file in place, unless it is no longer the file this program last
// read or wrote there (another program replaced, rewrote or made it), another
// program holds a lock on it, or a line would land on an element Open did not show:
// then it writes nothing. Without a bound file it replaces a chosen one whole.
void Nowy1Click(EditorView& view);        // New
void Otwrz1Click(EditorView& view);       // Open
void Zapisz1Click(EditorView& view);      // Save
void Zamknij1Click(EditorView& view);     // Close
void Oprogramie1Click(EditorView& view);  // About

using Command = void (*)(EditorView&);

// Runs `command` and shows whatever it throws through view.ShowError, so that no
// exception leaves a window's handler.
void RunCommand(EditorView& view, Command command) noexcept;

}  // namespace welinor
