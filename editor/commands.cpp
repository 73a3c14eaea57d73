#include "editor/commands.h"

#include <exception>
#include <optional>

#include "editor/read_key.h"
#include "storage/code_page.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "storage/utf8.h"

namespace welinor {

std::string CurrentFileName;

namespace {

// The file as this program last read or wrote it under its name: the name Open or
// Save-as last bound, and what was there then (nothing, when Open found no file).
struct SeenFile {
  std::string path;
  std::optional<FileIdentity> identity;
};
SeenFile LastSeen;

// Taken after the last write, so that a Save of this program's own is no change.
void Remember(const ElementFile& file) noexcept {
  try {
    LastSeen.identity = file.Identity();
  } catch (...) {
    LastSeen.identity.reset();
  }
}

// Writing into a file that another program has replaced, rewritten or made since
// would mix the two programs' elements, perhaps under two keys. A name bound
// otherwise than by Open or Save-as has nothing seen to compare with.
void CheckUnchangedSinceSeen(const ElementFile& file) {
  if (LastSeen.path != CurrentFileName) return;
  if (!LastSeen.identity || !(*LastSeen.identity == file.Identity()))
    throw ReplacementRefused(ChangedMeanwhile);
}

TElement StoredLine(const EditorView& view, std::size_t index) {
  const std::int32_t key = ReadKey(view.KeyText());
  return EncodeElement(TextToElement(view.GetLine(index)), key);
}

void WriteAllLines(const EditorView& view, ElementFile& file) {
  for (std::size_t i = 0; i < view.LineCount(); ++i) {
    const TElement stored = StoredLine(view, i);
    file.Seek(i);
    file.Write(stored);
  }
}

}  // namespace

void Nowy1Click(EditorView& view) {
  CurrentFileName.clear();
  LastSeen = {};
  view.ClearText();
  view.SetFileNameStatus(CurrentFileName);
}

void Otwrz1Click(EditorView& view) {
  const auto path = view.ChooseFileToOpen();
  if (!path) return;
  view.ClearText();
  CurrentFileName = *path;
  LastSeen = {CurrentFileName, std::nullopt};
  view.SetFileNameStatus(CurrentFileName);

  ElementFile file = ElementFile::OpenExisting(CurrentFileName);
  // As it is before the first read: a change made while Open reads is a change too.
  Remember(file);
  for (std::uint64_t i = 0; !file.AtEnd(); ++i) {
    file.Seek(i);
    const TElement stored = file.Read();
    const std::int32_t key = ReadKey(view.KeyText());
    const std::string text = ElementToText(DecodeElement(stored, key));
    // Only whole elements are shown: a cut one would be saved back cut.
    if (!view.FitsWhole(text)) break;
    // Appended after what is there: an element holding a line break shows as two lines.
    view.InsertLine(view.LineCount(), text);
  }
  file.Close();
}

void Zapisz1Click(EditorView& view) {
  if (!CurrentFileName.empty()) {
    ElementFile file = ElementFile::OpenExisting(CurrentFileName);
    CheckUnchangedSinceSeen(file);
    try {
      WriteAllLines(view, file);
    } catch (...) {
      // What this program wrote before the failure is no other program's change.
      Remember(file);
      throw;
    }
    Remember(file);
    file.Commit();
    return;
  }

  const auto path = view.ChooseFileToSave();
  if (!path) return;
  // An invalid key must not cost an existing file its contents.
  if (view.LineCount() > 0) ReadKey(view.KeyText());
  // Written aside and put in place whole, so that a failure on the way leaves an
  // existing file as it was and no new one.
  ElementFile file = ElementFile::CreateReplacing(*path);
  WriteAllLines(view, file);
  const FileIdentity written = file.Identity();
  file.Commit();
  CurrentFileName = *path;
  LastSeen = {CurrentFileName, written};
  view.SetFileNameStatus(CurrentFileName);
}

void Zamknij1Click(EditorView& view) { view.CloseMainWindow(); }

void Oprogramie1Click(EditorView& view) { view.ShowAbout(); }

namespace {

// A failure of the file layer in the view's code page: its messages are UTF-8 and
// may name a part of the path; a character the code page lacks shows as "?".
std::string InCodePage(std::string_view message) {
  std::string bytes;
  for (std::size_t at = 0; at < message.size();) {
    const Utf8Char read = DecodeUtf8(message, at);
    at += read.length;
    const std::optional<std::uint8_t> byte =
        read.valid ? UnicodeToWindows1250(read.character) : std::nullopt;
    bytes += byte ? static_cast<char>(*byte) : '?';
  }
  return bytes;
}

}  // namespace

void RunCommand(EditorView& view, Command command) noexcept {
  try {
    try {
      command(view);
    } catch (const IoError& error) {
      view.ShowError(InCodePage(MessageWithFullStop(error.what())));
    } catch (const ReplacementRefused& error) {
      view.ShowError(InCodePage(MessageWithFullStop(error.what())));
    } catch (const std::exception& error) {
      view.ShowError(MessageWithFullStop(error.what()));
    } catch (...) {
      view.ShowError(MessageWithFullStop("Unknown error"));
    }
  } catch (...) {
    // Showing the error failed too (out of memory); there is nothing left to tell.
  }
}

}  // namespace welinor
