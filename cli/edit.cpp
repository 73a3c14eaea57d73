#include "cli/edit.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/escaped_text.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/key_choice.h"
#include "cli/line_codec.h"
#include "storage/child_process.h"
#include "storage/element.h"
#include "storage/io_error.h"
#include "storage/key_cipher.h"

namespace welinor::cli {

namespace {

// Enough bytes for any line that can still be an element's text, escaped: 1024
// characters of at most three bytes each, or two for an escape, and more.
constexpr std::size_t LineLimit = 4 * (MaxLineLength + 1);

// Quicker than this, an editor that made no change has not waited for its window.
constexpr std::chrono::seconds WaitingEditor{1};

// A file as it was read, whole, with the key its elements are read under.
struct ReadFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  FileStamp stamp;
  std::int32_t key = 0;
  std::uint64_t elements = 0;
  std::size_t trailing = 0;

  const std::uint8_t* Element(std::uint64_t index) const {
    return bytes.data() + index * ElementSize;
  }
};

// The whole file from its start, wherever reading has got to.
std::vector<std::uint8_t> ReadWhole(FileStream& file) {
  file.SetPosition(0);
  return ReadToEnd(file);
}

// Reads `file` and settles its key: `given`, or found as the editor finds it. A file
// none of whose first elements looks intact under the key is refused, as is one
// without elements when no key is given, since lines added need one.
ReadFile ReadUnderKey(FileStream& file, const std::string& name,
                      std::optional<std::int32_t> given) {
  ReadFile read;
  read.name = name;
  read.stamp = file.Stamp();
  read.bytes = ReadWhole(file);
  read.elements = read.bytes.size() / ElementSize;
  read.trailing = read.bytes.size() % ElementSize;
  const std::span<const std::uint8_t> start(
      read.bytes.data(), std::min<std::uint64_t>(read.elements, SearchedElements) * ElementSize);
  const std::optional<std::int32_t> key = given ? given : ChooseKey(start, given, name);
  if (!key) throw Failure(name + ": no whole element to find the key by; give the key with -k");
  if (given && !start.empty() && !AnyIntact(start, *given))
    throw Failure(name + ": no element looks intact under key " + std::to_string(*given) +
                  " (of the first " + std::to_string(start.size() / ElementSize) +
                  "); nothing was done; is it the right key? (find-key tells)");
  read.key = *key;
  return read;
}

std::string TextOf(const KeyStream& stream, const std::uint8_t* stored) {
  TElement text;
  const KeyStream::Text decoded = stream.DecodeText(stored, text.data());
  return {reinterpret_cast<const char*>(text.data()), decoded.length};
}

// An element's text as its line shows it, without the line's end.
std::string LineOf(std::string_view text, const LineFormat& form) {
  std::string line;
  if (form.raw) {
    line = text;
  } else {
    line.resize(Utf8Room(text.size()));
    line.resize(ToUtf8(text, line.data()));
  }
  return form.escaped ? EscapeText(line) : line;
}

// The new file made from the old one and the lines: every element whose text the
// lines leave as it is, byte for byte, and each other one as the editor writes it.
struct Merged {
  std::vector<std::uint8_t> bytes;
  std::uint64_t changed = 0;
  std::uint64_t added = 0;
  std::vector<std::string> faults;  // why nothing may be written, each told
  std::uint64_t moreFaults = 0;     // those beyond ToldFaults
};

Merged MergeLines(const ReadFile& old, ByteSource& given, const LineFormat& form,
                  const std::string& textName) {
  WithoutByteOrderMark withoutMark(given);
  ByteSource& source = form.raw ? given : withoutMark;
  RecordReader records(source, form.nulTerminated ? '\0' : '\n', LineLimit);
  const KeyStream stream(old.key);
  Merged merged;
  merged.bytes.reserve(old.bytes.size());
  const auto fault = [&](std::string text) {
    if (merged.faults.size() < ToldFaults)
      merged.faults.push_back(std::move(text));
    else
      ++merged.moreFaults;
  };
  TElement text;
  std::uint64_t line = 0;
  while (const auto record = records.Next()) {
    const std::uint64_t index = line++;
    std::string_view bytes = record->bytes;
    if (!form.nulTerminated && record->ended && bytes.ends_with('\r')) bytes.remove_suffix(1);
    const bool known = index < old.elements;
    std::string oldText;
    if (known) {
      oldText = TextOf(stream, old.Element(index));
      // As it was listed: kept whatever it holds, a text too long for a line included.
      if (!record->cut && bytes == LineOf(oldText, form)) {
        merged.bytes.insert(merged.bytes.end(), old.Element(index),
                            old.Element(index) + ElementSize);
        continue;
      }
    }
    text.fill(0);
    LineResult result = form.escaped ? EscapedRecordToText(bytes, form.raw, text.data())
                                     : RecordToText(bytes, form.raw, text.data());
    if (!result.error && record->cut)
      result.error = LineError{LineProblem::TooLong, result.length + 1};
    if (result.error) {
      fault(textName + ": " + DescribeLineError(line, *result.error) + "; nothing was written");
      continue;
    }
    const std::string_view packed(reinterpret_cast<const char*>(text.data()), result.length);
    if (known && packed == oldText) {
      merged.bytes.insert(merged.bytes.end(), old.Element(index), old.Element(index) + ElementSize);
      continue;
    }
    ++(known ? merged.changed : merged.added);
    const TElement stored = EncodeElement(TextToElement(packed), old.key);
    merged.bytes.insert(merged.bytes.end(), stored.begin(), stored.end());
  }
  if (line < old.elements)
    fault(textName + ": " + Plural(line, "line", "lines") + " for " +
          Plural(old.elements, "element", "elements") + " of " + old.name +
          "; an element cannot be taken out, as every later one would move to another index; "
          "empty its line instead; nothing was written");
  if (line > old.elements && old.trailing > 0)
    fault(textName + ": " + Plural(line - old.elements, "line", "lines") + " more than " +
          old.name + " has elements, which ends in " + Plural(old.trailing, "byte", "bytes") +
          " that make no whole element, so no element can follow them; nothing was written");
  if (line <= old.elements)
    merged.bytes.insert(merged.bytes.end(),
                        old.bytes.end() - static_cast<std::ptrdiff_t>(old.trailing),
                        old.bytes.end());
  return merged;
}

// Tells every fault; true when there was one.
bool TellFaults(const Merged& merged, Console& console) {
  for (const std::string& fault : merged.faults) TellFailure(console, fault);
  if (merged.moreFaults > 0)
    TellFailure(console,
                Plural(merged.moreFaults, "more fault", "more faults") + "; nothing was written");
  return !merged.faults.empty();
}

// Writing over a file another program has changed since it was read would undo that
// change. The last change is what programs do not set back; where the clock is too
// coarse to tell, the bytes are read again.
void CheckUnchangedSinceRead(const ReadFile& read, FileStream& current) {
  if (!(current.Stamp() == read.stamp) || ReadWhole(current) != read.bytes)
    throw ReplacementRefused(ChangedMeanwhile, read.name);
}

std::filesystem::path PathOf(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string NameOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The text handed to the editor, in a folder of its own that goes with it unless kept.
class TextFile {
 public:
  explicit TextFile(const std::string& elementFile) {
    folder_ = MakePrivateFolder("welinor-cli-");
    // Named after the file, in letters no shell or cmd takes for anything: on Windows an
    // editor that is a batch file gets the name through cmd, which expands % in quotes.
    std::string stem = NameOf(PathOf(elementFile).filename());
    for (char& c : stem) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (!plain) c = '_';
    }
    if (stem.find_first_not_of('.') == std::string::npos) stem = "elements";
    path_ = NameOf(PathOf(folder_) / PathOf(stem + ".txt"));
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() {
    if (kept_) return;
    std::error_code error;
    // The editor's own leftovers (a backup, a swap file) go with it.
    std::filesystem::remove_all(PathOf(folder_), error);
  }

  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string folder_;
  std::string path_;
  bool kept_ = false;
};

std::string EditorCommand() {
  if (auto visual = EnvironmentText("VISUAL")) return *visual;
  if (auto editor = EnvironmentText("EDITOR")) return *editor;
  return PlainEditorCommand();
}

#ifdef _WIN32
constexpr std::string_view LineEnd = "\r\n";  // as Notepad writes it
#else
constexpr std::string_view LineEnd = "\n";
#endif

}  // namespace

int EditElements(const EditOptions& options, Console& console) {
  const std::string& path = options.file;
  // What cannot be replaced is told before any work goes into it.
  const NameLookup found = LookUpName(path);
  if (found.found && !found.notAFile.empty()) throw Failure(path + ": " + found.notAFile);
  FileStream file = FileStream::OpenForReading(path);
  const ReadFile old = ReadUnderKey(file, path, options.key);
  file.Close();
  LineFormat form;
  form.escaped = true;

  std::string listed;
  {
    const KeyStream stream(old.key);
    for (std::uint64_t i = 0; i < old.elements; ++i)
      listed.append(LineOf(TextOf(stream, old.Element(i)), form)).append(LineEnd);
  }
  TextFile text(path);
  const std::string kept = "the text is kept in " + text.Path();
  const auto keep = [&](const std::string& why) {
    text.Keep();
    TellFailure(console, path + ": " + why + "; nothing was written, and " + kept);
    return StatusFailed;
  };
  try {
    {
      NativeFile made = NativeFile::CreateReadWrite(text.Path());
      if (!made.WriteAll({reinterpret_cast<const std::uint8_t*>(listed.data()), listed.size()}))
        throw IoError(IoErrorKind::DiskFull, text.Path());
      made.Close();
    }
    const std::string editor = EditorCommand();
    const auto started = std::chrono::steady_clock::now();
    const ProgramEnd end = RunEditorOn(
        editor, text.Path(), "welinor-cli: " + path + ": left as it was, and " + kept + ".\n");
    const auto took = std::chrono::steady_clock::now() - started;
    if (!end.succeeded) return keep("the editor " + editor + " " + end.how);

    FileStream edited = FileStream::OpenForReading(text.Path());
    const std::vector<std::uint8_t> back = ReadWhole(edited);
    edited.Close();
    const bool untouched =
        std::string_view(reinterpret_cast<const char*>(back.data()), back.size()) == listed;
    if (untouched && took < WaitingEditor)
      return keep("the editor " + editor +
                  " returned at once without a change, so it did not wait for its window to "
                  "close; set VISUAL or EDITOR to a command that waits (code --wait, "
                  "subl --wait, gvim -f)");
    if (untouched) return StatusHolds;

    FileStream again = FileStream::OpenForReading(text.Path());
    const Merged merged = MergeLines(old, again, form, text.Path());
    again.Close();
    if (TellFaults(merged, console)) return keep("the text cannot be packed as it is");
    if (merged.changed == 0 && merged.added == 0) return StatusHolds;

    // Only now: a replacement begun earlier would show its new file beside the old one
    // for as long as the editor runs, where the system gives it a name.
    Replacement replacement(path, Replacement::Target::MustExist,
                            [&console](std::string_view text) { Warn(console, text); });
    CheckUnchangedSinceRead(old, replacement.Current());
    replacement.File().Write(merged.bytes);
    replacement.Commit();
  } catch (...) {
    text.Keep();
    TellFailure(console, path + ": nothing was written, and " + kept);
    throw;
  }
  return StatusHolds;
}

void PackOnto(const PackOntoOptions& options, Console& console) {
  FileStream oldFile = FileStream::OpenForReading(options.onto);
  const ReadFile old = ReadUnderKey(oldFile, options.onto, options.key);
  oldFile.Close();

  std::optional<FileStream> inputFile;
  const bool fromInput = options.input.empty() || options.input == "-";
  if (!fromInput) inputFile = FileStream::OpenForReading(options.input);
  ByteSource& given = inputFile ? static_cast<ByteSource&>(*inputFile) : console.input;
  const Merged merged = MergeLines(old, given, options.format, given.Name());
  if (TellFaults(merged, console)) throw Failure(given.Name() + ": nothing was written");
  if (options.checkOnly) return;

  if (options.file == "-") {
    console.output.Write(merged.bytes);
    return;
  }
  Replacement replacement(options.file, Replacement::Target::MayBeNew,
                          [&console](std::string_view text) { Warn(console, text); });
  // Onto itself: the file must still be the one the lines were merged with.
  if (replacement.Current().IsOpen()) {
    const FileIdentity target = replacement.Current().Stamp().identity;
    if (target.device == old.stamp.identity.device && target.file == old.stamp.identity.file)
      CheckUnchangedSinceRead(old, replacement.Current());
  }
  replacement.File().Write(merged.bytes);
  replacement.Commit();
}

}  // namespace welinor::cli
