#include "editor/commands.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "editor/read_key.h"
#include "storage/code_page.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "storage/utf8.h"

namespace welinor {

std::string CurrentFileName;

namespace {

// The bound file as this program last read or wrote it: whether Open or Save-as
// bound it, what was there then (nothing, when Open found no file), and what of it
// the text area stands for.
struct SeenFile {
  bool seen = false;
  std::optional<FileStamp> stamp;
  // Elements 0 on as this program last read or wrote them, stored: at most the text
  // area's worth.
  std::vector<TElement> known;
  // How many elements the file held, and how many of them the text area showed.
  std::uint64_t held = 0;
  std::uint64_t shown = 0;
};
SeenFile LastSeen;

constexpr const char* UnshownElements =
    "holds more elements than the text area shows; saving would overwrite elements that "
    "were never shown, so nothing was written";

// Taken after the last write, so that a Save of this program's own is no change.
void Remember(const ElementFile& file) noexcept {
  try {
    LastSeen.stamp = file.Stamp();
  } catch (...) {
    LastSeen.stamp.reset();
  }
}

// Writing into a file that another program has replaced, rewritten or made since
// would mix the two programs' elements, perhaps under two keys. The last change is
// one that programs do not set back as they do the last write; where the system's clock is too
// coarse to tell two changes in a row apart, the elements this program knows are read again, which
// leaves only the moment between that reading and the writing. A name bound otherwise than by Open
// or Save-as has nothing seen to compare with.
void CheckUnchangedSinceSeen(ElementFile& file) {
  if (!LastSeen.seen) return;
  if (!LastSeen.stamp || !(*LastSeen.stamp == file.Stamp()))
    throw ReplacementRefused(ChangedMeanwhile);
  // A device or a pipe cannot be read again as it was written.
  if (!file.IsRegularFile()) return;
  if (file.ElementCount() < LastSeen.known.size()) throw ReplacementRefused(ChangedMeanwhile);
  for (std::size_t i = 0; i < LastSeen.known.size(); ++i) {
    file.Seek(i);
    if (file.Read() != LastSeen.known[i]) throw ReplacementRefused(ChangedMeanwhile);
  }
}

// A line past the elements Open showed would land on an element the person never
// saw, unless the file had none there.
void CheckNothingUnshownOverwritten(const EditorView& view) {
  if (!LastSeen.seen) return;
  const std::uint64_t lines = view.LineCount();
  if (lines > LastSeen.shown && LastSeen.held > LastSeen.shown)
    throw ReplacementRefused(UnshownElements);
}

TElement StoredLine(const EditorView& view, std::size_t index) {
  const std::int32_t key = ReadKey(view.KeyText());
  return EncodeElement(TextToElement(view.GetLine(index)), key);
}

// Writes line i as element i; `written` gets each element once it is in the file.
void WriteAllLines(const EditorView& view, ElementFile& file, std::vector<TElement>& written) {
  for (std::size_t i = 0; i < view.LineCount(); ++i) {
    const TElement stored = StoredLine(view, i);
    file.Seek(i);
    file.Write(stored);
    written.push_back(stored);
  }
}

// What a Save in place leaves known of the file: the elements written, and those
// after them as they were. After a failure the element that failed, perhaps written
// in part, and those after it are no longer known.
void RememberWritten(std::vector<TElement> written, bool whole) {
  auto& known = LastSeen.known;
  if (!whole && known.size() > written.size()) known.resize(written.size());
  if (known.size() < written.size()) known.resize(written.size());
  std::copy(written.begin(), written.end(), known.begin());
  LastSeen.held = std::max<std::uint64_t>(LastSeen.held, written.size());
  LastSeen.shown = std::max<std::uint64_t>(LastSeen.shown, written.size());
}

}  // namespace

void BindFile(const std::string& path) {
  CurrentFileName = path;
  LastSeen = {};
}

void Nowy1Click(EditorView& view) {
  BindFile({});
  view.ClearText();
  view.SetFileNameStatus(CurrentFileName);
}

void Otwrz1Click(EditorView& view) {
  const auto path = view.ChooseFileToOpen();
  if (!path) return;
  view.ClearText();
  BindFile(*path);
  LastSeen.seen = true;
  view.SetFileNameStatus(CurrentFileName);

  ElementFile file = ElementFile::OpenExisting(CurrentFileName);
  // As it is before the first read: a change made while Open reads is a change too.
  Remember(file);
  LastSeen.held = file.ElementCount();
  for (std::uint64_t i = 0; !file.AtEnd(); ++i) {
    file.Seek(i);
    const TElement stored = file.Read();
    const std::int32_t key = ReadKey(view.KeyText());
    const std::string text = ElementToText(DecodeElement(stored, key));
    // Only whole elements are shown: a cut one would be saved back cut.
    if (!view.FitsWhole(text)) break;
    // Appended after what is there: an element holding a line break shows as two lines.
    view.InsertLine(view.LineCount(), text);
    LastSeen.known.push_back(stored);
    LastSeen.shown = i + 1;
  }
  LastSeen.held = std::max(LastSeen.held, file.ElementCount());
  file.Close();
}

void Zapisz1Click(EditorView& view) {
  if (!CurrentFileName.empty()) {
    ElementFile file = ElementFile::OpenExisting(CurrentFileName);
    // Windows fails a write into a range another program has locked, and the file
    // would be left written in part: the whole file's lock first, or nothing.
    if (!file.LockWhole()) throw ReplacementRefused(HeldByAnother);
    CheckUnchangedSinceSeen(file);
    CheckNothingUnshownOverwritten(view);
    std::vector<TElement> written;
    try {
      WriteAllLines(view, file, written);
    } catch (...) {
      // What this program wrote before the failure is no other program's change.
      Remember(file);
      RememberWritten(std::move(written), false);
      throw;
    }
    Remember(file);
    RememberWritten(std::move(written), true);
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
  std::vector<TElement> written;
  WriteAllLines(view, file, written);
  file.Commit();
  BindFile(*path);
  // As the new file is in its place: putting it there changed its name and perhaps
  // its mode and owner, which is no other program's change.
  const std::uint64_t count = written.size();
  LastSeen = {true, file.Placed(), std::move(written), count, count};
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
    } catch (const FileFailure& error) {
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
