#pragma once
// Reads the text form of an instruction list back into a list: the inverse of
// `AsmList::serialize`. It lives beside the assembler because it splits the
// text with the assembler's own parser.

#include <string>
#include <utility>

#include "codegen/AsmList.hpp"

namespace vexil {

// The list read from the text, and the assembler's report. New entry ids come
// from the per-thread counter; messages, errors and comment lines take none.
// A syntax error throws the assembler's QXAWGCompilerException; malformed
// placeholder JSON throws the JSON library's error.
std::pair<AsmList, std::string> parseStringToAsmList(const std::string& text);
// The list alone.
AsmList deserializeAsmList(const std::string& text);

}  // namespace vexil
