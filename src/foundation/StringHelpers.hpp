#pragma once
// Small text helpers shared by the product: byte texts and UTF-8, lists,
// units in labels, file names and superscript/subscript markup.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexil {

// The characters up to the first zero byte; empty for a null pointer.
std::string toCheckedString(const char* text);

// Copies `source` into `destination` as a zero-terminated string, cut to fit.
// True only when the whole source fitted; an empty destination gets nothing.
bool toRawByteArray(std::string_view source, std::span<std::uint8_t> destination);

// Whether `item` equals, ignoring case, one of the comma-separated, trimmed,
// non-empty pieces of `list`. The item itself is not trimmed.
bool isInList(std::string_view list, std::string_view item);

// Puts `newUnit` in place of the parenthesised `oldUnit` of a label, or
// appends it in parentheses when the label has none; trailing index groups
// such as " [0]" are dropped. "Amplitude (V) [0]" with V -> mV gives "Amplitude (mV)".
std::string replaceUnit(const std::string& label, const std::string& oldUnit,
                        const std::string& newUnit);

// The structure of UTF-8 sequences only: over-long forms and surrogates pass.
bool isValidUtf8(std::string::const_iterator begin, std::string::const_iterator end);
bool isValidUtf8(std::string_view text);
bool isPureAscii(std::string_view text);
// Cuts `text` to at most `maxBytes` bytes without leaving a partial UTF-8
// sequence at its end.
void truncateUtf8Safe(std::string& text, std::size_t maxBytes);

// Deletes path separators, "../", "..\", ':', '*', '?', '"' and '|'.
void sanitizeFilename(std::string& text);
// As sanitizeFilename, and a name whose stem is a reserved device name (COM1
// to COM9, PRN, any case) keeps only its extension.
void sanitizeInvalidFilename(std::string& text);

// Numeric character references of the superscript forms of digits, '+', '-'
// and '.'; other characters are dropped.
std::string toSuperscript(std::string_view text);
// Numeric character references of the subscript digits; everything else
// (a minus sign included) is dropped.
std::string toSubscript(std::string_view text);
std::string toSubscript(std::int64_t number);

}  // namespace vexil
