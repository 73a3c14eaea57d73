#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace welinor {

// What the editor commands need from the main window. Lines are byte strings in
// the element files' code page, without their line breaks.
class EditorView {
 public:
  virtual ~EditorView() = default;

  // Lines in the text area; an empty last line after a final break does not count.
  virtual std::size_t LineCount() const = 0;
  virtual std::string GetLine(std::size_t index) const = 0;
  // Inserts a new line at `index`; index == LineCount() appends.
  virtual void InsertLine(std::size_t index, const std::string& text) = 0;
  virtual void ClearText() = 0;
  // Whether `text` can still be appended whole as a new line within the text area's limit.
  virtual bool FitsWhole(const std::string& text) const = 0;

  virtual std::string KeyText() const = 0;
  virtual void SetFileNameStatus(const std::string& text) = 0;

  // Full path of the chosen file, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> ChooseFileToOpen() = 0;
  virtual std::optional<std::string> ChooseFileToSave() = 0;

  // Returns when the about window has been closed.
  virtual void ShowAbout() = 0;
  virtual void CloseMainWindow() = 0;
  // Reports a failed command; `message` is shown as it is, in Windows-1250 as the
  // key field's text is.
  virtual void ShowError(const std::string& message) = 0;
};

}  // namespace welinor
