#include "cli/header_listing.h"

#include <optional>
#include <string>

#include "cli/escaped_text.h"
#include "cli/file_stream.h"
#include "cli/line_codec.h"
#include "cli/whole_file.h"
#include "editor/terminal_text.h"
#include "storage/key_cipher.h"
#include "storage/sha256.h"

namespace welinor::cli {

void ListWithHeader(const ListOptions& options, Console& console) {
  std::optional<FileStream> opened;
  if (options.file != "-") opened = FileStream::OpenForReading(options.file);
  ByteSource& source = opened ? static_cast<ByteSource&>(*opened) : console.input;
  const WholeFile file = ReadWholeFile(source, options.key);
  if (opened) opened->Close();

  const LineFormat format = options.format;
  const char end = format.nulTerminated ? '\0' : '\n';
  const bool escaped = !format.nulTerminated;
  const std::optional<KeyStream> stream =
      file.key ? std::optional<KeyStream>(KeyStream(*file.key)) : std::nullopt;

  // The texts first, while the bytes they leave out are counted into the digest: an
  // element that looks intact is its text under the key, every other one is its bytes.
  Sha256 hidden;
  std::string texts;
  std::string notIntact;
  std::uint64_t notIntactCount = 0;
  TElement text;
  for (std::uint64_t i = 0; stream && i < file.elements; ++i) {
    const KeyStream::Text decoded = stream->DecodeText(file.Element(i), text.data());
    if (!decoded.intact) {
      hidden.Add({file.Element(i), ElementSize});
      if (notIntactCount++ > 0) notIntact += ' ';
      notIntact += std::to_string(i);
    }
    std::string line(reinterpret_cast<const char*>(text.data()), decoded.length);
    if (escaped) line = EscapeText(line);
    if (!format.raw) {
      std::string utf8(Utf8Room(line.size()), '\0');
      utf8.resize(ToUtf8(line, utf8.data()));
      line = std::move(utf8);
    }
    if (console.outputIsTerminal) line = ShownText(line);
    texts += line;
    texts += end;
  }
  if (!stream) hidden.Add(std::span(file.bytes).first(file.elements * ElementSize));
  hidden.Add(file.Trailing());

  std::string header;
  const auto put = [&](const std::string& line) {
    header.append("# ").append(line).append(1, end);
  };
  put("size: " + std::to_string(file.bytes.size()) + " bytes");
  if (file.key)
    put("key: " + std::to_string(*file.key));
  else if (file.elements == 0)
    put("key: none, no whole element");
  else
    put("key: none found, " + file.doubt);
  put("elements: " + std::to_string(file.elements));
  if (stream)
    put("not intact: " + (notIntactCount == 0 ? std::string("none")
                                              : std::to_string(notIntactCount) + ": " + notIntact));
  // Their bytes are in the digest.
  const std::span<const std::uint8_t> trailing = file.Trailing();
  put("trailing bytes: " + std::to_string(trailing.size()));
  put(std::string("sha256 of the bytes not shown as text: ") + hidden.FinishHex());
  WriteText(console.output, header + texts);
}

}  // namespace welinor::cli
