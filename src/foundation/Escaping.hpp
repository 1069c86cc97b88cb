#pragma once
// Text transformations to and from other notations: percent-encoding of link
// queries, character references, JSON string escaping and XML escaping. Texts
// are byte strings; no function fails on any input.

#include <cstddef>
#include <string>

namespace vexil {

// Percent-encodes the bytes that are special in a link's query part.
std::string linkToQuery(const std::string& text);
// Decodes "%" followed by two hexadecimal digits; anything else is copied.
std::string queryToLink(const std::string& text);

// The few named references the product writes, as numeric references.
std::string entityNameToNumber(const std::string& text);
// The few numeric references the product writes, as plain text.
std::string entityNumberToTxt(const std::string& text);

// Makes the text safe inside a JSON string that an XML document also carries:
// the result holds no double quote.
void escapeStringForJson(std::string& text);
// Escapes "&" (unless it starts a known reference), "<" and ">".
void xmlEscapeCritical(std::string& text);
// Writes every byte from 0x80 as a decimal numeric reference.
void xmlEscapeUtf8Critical(std::string& text);
// Decodes numeric references to UTF-8; references to control characters and
// unpaired surrogates stay visible as text.
void xmlUnescape(std::string& text);
std::string xmlUnescapeCopy(std::string text);
// Cuts the text to at most `maxBytes` bytes without cutting a reference or a
// UTF-8 sequence.
void truncateXmlSafe(std::string& text, std::size_t maxBytes);

}  // namespace vexil
