#pragma once

#include "tests/support/test_only.h"

// An in-memory main window for the editor's tests and benchmarks. The text area is
// kept the way the real one keeps it: one string with CR LF between lines, at most
// TextAreaLimit characters, whatever passes the limit cut off.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_view.h"
#include "editor/shown_line.h"
#include "editor/text_limit.h"

namespace welinor::test {

inline constexpr std::string_view LineBreak = "\r\n";

class FakeEditorView : public EditorView {
 public:
  // The window as it starts: four sample lines, the default key, an empty status panel.
  FakeEditorView() {
    SetLines({"Twoje dane tekstowe element pierwszy (...)",
              "Twoje dane tekstowe element drugi (...)", "Twoje dane tekstowe element trzeci (...)",
              "itd..."});
  }

  // Replaces the text by `lines`, inserted one by one as a user would type them.
  void SetLines(const std::vector<std::string>& lines) {
    text.clear();
    for (const auto& line : lines) Insert(CountLines(), line);
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < CountLines(); ++i) lines.push_back(LineAt(i));
    return lines;
  }

  std::size_t LineCount() const override {
    Called("LineCount");
    return CountLines();
  }

  std::string GetLine(std::size_t index) const override {
    Called("GetLine");
    return LineAt(index);
  }

  void InsertLine(std::size_t index, const std::string& line) override {
    Called("InsertLine");
    Insert(index, line);
  }

  void ClearText() override {
    Called("ClearText");
    text.clear();
  }

  bool FitsWhole(const std::string& line) const override {
    Called("FitsWhole");
    return !limited || welinor::FitsWhole(text.size(), EndsWithBreak(), line);
  }

  std::string KeyText() const override {
    Called("KeyText");
    return key;
  }

  void SetFileNameStatus(const std::string& status) override {
    Called("SetFileNameStatus");
    statusShown.push_back(status);
  }

  std::optional<std::string> ChooseFileToOpen() override {
    Called("ChooseFileToOpen");
    ++openDialogs;
    return NextAnswer(openAnswers);
  }

  std::optional<std::string> ChooseFileToSave() override {
    Called("ChooseFileToSave");
    ++saveDialogs;
    return NextAnswer(saveAnswers);
  }

  void ShowAbout() override {
    Called("ShowAbout");
    ++aboutShown;
  }

  void CloseMainWindow() override {
    Called("CloseMainWindow");
    ++closeRequests;
  }

  void ShowError(const std::string& message) override {
    Called("ShowError");
    errors.push_back(message);
  }

  // What the status panel shows now.
  std::string Status() const { return statusShown.empty() ? std::string() : statusShown.back(); }

  std::string text;  // lines separated by CR LF
  std::string key = "5926";
  bool limited = true;  // false: no limit at all, for benchmarks that must read every element

  // Answers of the file dialogs, in order; nothing (or an empty queue) cancels.
  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  int openDialogs = 0;
  int saveDialogs = 0;
  int aboutShown = 0;
  int closeRequests = 0;
  std::vector<std::string> statusShown;  // every text given to the status panel
  std::vector<std::string> errors;       // every message shown as an error

  // Runs first in every view operation, with the operation's name: lets a test change
  // the key in the middle of a command or make an operation throw.
  std::function<void(std::string_view operation)> beforeOperation;

 private:
  void Called(std::string_view operation) const {
    if (beforeOperation) beforeOperation(operation);
  }

  bool EndsWithBreak() const { return text.empty() || text.ends_with(LineBreak); }

  std::size_t CountLines() const {
    std::size_t count = 0;
    for (auto at = text.find(LineBreak); at != std::string::npos;
         at = text.find(LineBreak, at + LineBreak.size()))
      ++count;
    return EndsWithBreak() ? count : count + 1;
  }

  // Offset of line `index`, which must exist or be the one after the last.
  std::size_t LineStart(std::size_t index) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      const std::size_t end = text.find(LineBreak, start);
      start = end == std::string::npos ? text.size() : end + LineBreak.size();
    }
    return start;
  }

  std::string LineAt(std::size_t index) const {
    if (index >= CountLines()) throw std::out_of_range("no line " + std::to_string(index));
    const std::size_t start = LineStart(index);
    const std::size_t end = text.find(LineBreak, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  void Insert(std::size_t index, std::string_view line) {
    const std::size_t count = CountLines();
    if (index > count) throw std::out_of_range("no line " + std::to_string(index));
    // What the window holds of the line: the bytes of its shown characters.
    const std::string held = LineBytes(ShownLine(line));
    std::string inserted;
    // Appending after a last line that lost its break starts a new line first.
    bool room = true;
    if (index == count && !EndsWithBreak()) room = Cut(inserted, LineBreak, true);
    if (room) room = Cut(inserted, held, false);
    if (room) Cut(inserted, LineBreak, true);
    text.insert(index < count ? LineStart(index) : text.size(), inserted);
  }

  // Adds `piece` to `inserted` as far as the limit lets it; a break goes in whole or
  // not at all. Returns whether all of it went in.
  bool Cut(std::string& inserted, std::string_view piece, bool isBreak) const {
    if (!limited) {
      inserted += piece;
      return true;
    }
    const std::size_t used = text.size() + inserted.size();
    const std::size_t room = used < TextAreaLimit ? TextAreaLimit - used : 0;
    if (piece.size() <= room) {
      inserted += piece;
      return true;
    }
    // The window cuts the shown text, so a break inside the piece is never split.
    if (!isBreak) inserted += LineBytes(CutToRoom(ShownLine(piece), room));
    return false;
  }

  static std::optional<std::string> NextAnswer(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace welinor::test
