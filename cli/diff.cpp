#include "cli/diff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "cli/escaped_text.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/json.h"
#include "cli/key_choice.h"
#include "cli/line_codec.h"
#include "editor/file_key.h"
#include "editor/key_search.h"
#include "editor/read_key.h"
#include "editor/terminal_text.h"
#include "storage/element.h"
#include "storage/key_cipher.h"

namespace welinor::cli {

namespace {

// How many elements a read brings in when no more are held.
constexpr std::size_t ReadElements = 256;

// How diff takes a key, named when none stands out.
constexpr const char* KeyOptions = "-k, --key-a or --key-b";

// The whole elements of a byte stream one by one, and the bytes left after them.
class ElementReader {
 public:
  explicit ElementReader(ByteSource& source) : source_(source) {}

  // The next `count` elements (fewer at the end), read ahead without being taken.
  std::span<const std::uint8_t> Ahead(std::size_t count) {
    Fill(count * ElementSize);
    const std::size_t held = std::min(end_ - begin_, count * ElementSize);
    return {buffer_.data() + begin_, held - held % ElementSize};
  }

  // The next element, valid until the next call; nullptr when no whole one is left.
  const std::uint8_t* Next() {
    if (end_ - begin_ < ElementSize) Fill(ReadElements * ElementSize);
    if (end_ - begin_ < ElementSize) return nullptr;
    const std::uint8_t* element = buffer_.data() + begin_;
    begin_ += ElementSize;
    return element;
  }

  // The bytes after the last whole element, once Next has returned nullptr.
  std::span<const std::uint8_t> Trailing() const {
    return {buffer_.data() + begin_, end_ - begin_};
  }

 private:
  // Reads until `size` bytes are held or the source ends.
  void Fill(std::size_t size) {
    if (end_ - begin_ >= size || atEnd_) return;
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (buffer_.size() < size) buffer_.resize(size);
    const std::size_t wanted = size - end_;
    const std::size_t got = ReadFull(source_, std::span(buffer_).subspan(end_, wanted));
    end_ += got;
    atEnd_ = got < wanted;
  }

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // held bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

struct Side {
  const std::uint8_t* stored = nullptr;  // nullptr: the file has no such element
  std::string text;                      // as UTF-8
  bool intact = false;
};

Side Read(const std::uint8_t* stored, const KeyStream& stream) {
  Side side;
  side.stored = stored;
  if (!stored) return side;
  TElement text;
  const KeyStream::Text decoded = stream.DecodeText(stored, text.data());
  side.intact = decoded.intact;
  side.text.resize(Utf8Room(decoded.length));
  side.text.resize(
      ToUtf8({reinterpret_cast<const char*>(text.data()), decoded.length}, side.text.data()));
  return side;
}

bool Differ(const Side& a, const Side& b) {
  if (!a.stored || !b.stored) return true;
  // Intact, the text is all an element holds; otherwise its bytes are all that is
  // known of it, whatever key wrote them.
  if (a.intact && b.intact) return a.text != b.text;
  return std::memcmp(a.stored, b.stored, ElementSize) != 0;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += Digits[byte >> 4];
    text += Digits[byte & 0xF];
  }
  return text;
}

// The differences as text, a heading and a line for each file ("<" for A, ">" for B),
// or as one JSON object a line.
class DiffReport {
 public:
  DiffReport(Report style, ByteSink& sink) : style_(style), out_(sink) {}

  void Keys(std::int32_t a, std::int32_t b) {
    if (style_ == Report::Json) {
      Json("key").Number("a", std::int64_t{a}).Number("b", std::int64_t{b});
      Put();
      return;
    }
    Put("key\n< " + std::to_string(a) + "\n> " + std::to_string(b) + "\n");
  }

  void Element(std::uint64_t index, const Side& a, const Side& b) {
    if (style_ == Report::Json) {
      JsonObject& json = Json("element").Number("index", index);
      for (const auto& [name, side] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
        if (side->stored)
          json.Text(name, side->text);
        else
          json.Null(name);
      }
      for (const auto& [name, side] : {std::pair{"a_intact", &a}, std::pair{"b_intact", &b}}) {
        if (side->stored)
          json.Bool(name, side->intact);
        else
          json.Null(name);
      }
      Put();
      return;
    }
    std::string notIntact;
    if (a.stored && !a.intact) notIntact = "A";
    if (b.stored && !b.intact) notIntact += notIntact.empty() ? "B" : " and B";
    std::string text = "element " + std::to_string(index);
    if (!a.stored || !b.stored) text += a.stored ? " (only in A)" : " (only in B)";
    if (!notIntact.empty()) text += " (not intact in " + notIntact + ")";
    text += "\n";
    // One line each, whatever the texts hold: line breaks escaped as list --escape
    // writes them, other control characters shown as "?".
    if (a.stored) text += "< " + ShownText(EscapeText(a.text)) + "\n";
    if (b.stored) text += "> " + ShownText(EscapeText(b.text)) + "\n";
    Put(text);
  }

  void Counts(std::uint64_t a, std::uint64_t b) {
    if (style_ == Report::Json) {
      Json("elements").Number("a", a).Number("b", b);
      Put();
      return;
    }
    Put("elements\n< " + std::to_string(a) + "\n> " + std::to_string(b) + "\n");
  }

  void Trailing(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (style_ == Report::Json) {
      Json("trailing_bytes")
          .Number("a", std::uint64_t{a.size()})
          .Number("b", std::uint64_t{b.size()})
          .Text("a_bytes", Hex(a))
          .Text("b_bytes", Hex(b));
      Put();
      return;
    }
    const auto side = [](std::span<const std::uint8_t> bytes) {
      return std::to_string(bytes.size()) + (bytes.empty() ? "" : ": " + Hex(bytes));
    };
    Put("trailing bytes\n< " + side(a) + "\n> " + side(b) + "\n");
  }

  void Flush() { out_.Flush(); }

 private:
  JsonObject& Json(std::string_view difference) {
    json_ = JsonObject();
    return json_.Text("difference", difference);
  }
  void Put() { Put(json_.Line()); }
  void Put(const std::string& text) { out_.Append(text); }

  Report style_;
  OutputBuffer out_;
  JsonObject json_;
};

}  // namespace

bool DiffElementFiles(const DiffOptions& options, Console& console) {
  std::optional<FileStream> openedA;
  std::optional<FileStream> openedB;
  if (options.fileA != "-") openedA = FileStream::OpenForReading(options.fileA);
  if (options.fileB != "-") openedB = FileStream::OpenForReading(options.fileB);
  ByteSource& sourceA = openedA ? static_cast<ByteSource&>(*openedA) : console.input;
  ByteSource& sourceB = openedB ? static_cast<ByteSource&>(*openedB) : console.input;
  ElementReader readerA(sourceA);
  ElementReader readerB(sourceB);
  const std::optional<std::int32_t> keyA =
      ChooseKey(readerA.Ahead(SearchedElements), options.keyA, sourceA.Name(), KeyOptions);
  const std::optional<std::int32_t> keyB =
      ChooseKey(readerB.Ahead(SearchedElements), options.keyB, sourceB.Name(), KeyOptions);
  const KeyStream streamA(keyA.value_or(0));
  const KeyStream streamB(keyB.value_or(0));

  DiffReport report(options.style, console.output);
  bool differ = false;
  // A file without elements has no key to differ in.
  const bool bothHaveElements = !readerA.Ahead(1).empty() && !readerB.Ahead(1).empty();
  if (bothHaveElements && *keyA != *keyB) {
    report.Keys(*keyA, *keyB);
    differ = true;
  }
  std::uint64_t index = 0;
  std::uint64_t countA = 0;
  std::uint64_t countB = 0;
  for (;; ++index) {
    const std::uint8_t* storedA = readerA.Next();
    const std::uint8_t* storedB = readerB.Next();
    if (!storedA && !storedB) break;
    countA += storedA ? 1 : 0;
    countB += storedB ? 1 : 0;
    const Side a = Read(storedA, streamA);
    const Side b = Read(storedB, streamB);
    if (!Differ(a, b)) continue;
    report.Element(index, a, b);
    differ = true;
  }
  if (countA != countB) {
    report.Counts(countA, countB);
    differ = true;
  }
  const std::span<const std::uint8_t> trailingA = readerA.Trailing();
  const std::span<const std::uint8_t> trailingB = readerB.Trailing();
  if (!std::equal(trailingA.begin(), trailingA.end(), trailingB.begin(), trailingB.end())) {
    report.Trailing(trailingA, trailingB);
    differ = true;
  }
  report.Flush();
  if (openedA) openedA->Close();
  if (openedB) openedB->Close();
  return differ;
}

}  // namespace welinor::cli
