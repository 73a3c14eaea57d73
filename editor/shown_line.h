#pragma once

// How the bytes of an element's text show as characters of the text area, and back.
// One character stands for one byte, so a line keeps its length and its cost; only
// CR LF becomes a line break ("\n"), which the text area counts as two.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace welinor {

// How a lone CR or LF of a line shows: the text area would take either for a line break.
inline constexpr char16_t CarriageReturnSymbol = u'\u240D';
inline constexpr char16_t LineFeedSymbol = u'\u240A';
// The two symbols side by side are stored as CR LF, so they end a line for Save too.
inline constexpr std::u16string_view CrLfSymbols = u"\u240D\u240A";

// Whether `c` stands for a byte of a line: a character of Windows-1250 or one of the
// two symbols. NUL is none, as it would end the element's text.
bool HasCodePageByte(char16_t c);

// A line's bytes as the text area shows them: CR LF as "\n", a lone CR or LF as its
// symbol, NUL as "?", every other byte as its Windows-1250 character.
std::u16string ShownLine(std::string_view line);

// The bytes that shown text stands for: "\n" and the two symbols side by side as CR LF,
// each symbol alone as its byte, and "?" for a character Windows-1250 lacks.
std::string LineBytes(std::u16string_view shown);

// A line of the text area as Save stores it: one line, or more where the CR and LF
// symbols stand side by side.
std::vector<std::u16string_view> SplitAtCrLfSymbols(std::u16string_view shown);

// The longest start of `text` that fits into `room` characters, "\n" counting two.
std::u16string_view CutToRoom(std::u16string_view text, std::size_t room);

// Text as it enters from the keyboard or the clipboard: every kind of line break as
// "\n", and every character without a byte (NUL and characters outside the code page,
// a surrogate pair counting one) as "?".
std::u16string AdmittedText(std::u16string_view text);

}  // namespace welinor
