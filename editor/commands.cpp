#include "editor/commands.h"

#include <exception>

#include "editor/read_key.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"

namespace welinor {

std::string CurrentFileName;

namespace {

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
  view.ClearText();
  view.SetFileNameStatus(CurrentFileName);
}

void Otwrz1Click(EditorView& view) {
  const auto path = view.ChooseFileToOpen();
  if (!path) return;
  view.ClearText();
  CurrentFileName = *path;
  view.SetFileNameStatus(CurrentFileName);

  ElementFile file = ElementFile::OpenExisting(CurrentFileName);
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
    WriteAllLines(view, file);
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
  file.Commit();
  CurrentFileName = *path;
  view.SetFileNameStatus(CurrentFileName);
}

void Zamknij1Click(EditorView& view) { view.CloseMainWindow(); }

void Oprogramie1Click(EditorView& view) { view.ShowAbout(); }

void RunCommand(EditorView& view, Command command) noexcept {
  try {
    try {
      command(view);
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
