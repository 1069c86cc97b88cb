#pragma once
// Assembler text into statements, line by line, with the grammar of the text
// form. The machine-code assembler encodes the statements; the instruction-list
// reader turns them back into list entries.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codegen/AsmExpression.hpp"
#include "codegen/AsmParserContext.hpp"

namespace vexil {

// The statement of one line, or none (an empty or comment line, or a line the
// parser refused; refusals go to the context's error callback). Every line
// advances the context's line number.
std::shared_ptr<AsmExpression> parseAsmLine(AsmParserContext& context, const std::string& line);

// The text split at "\n"; the separators are not part of the lines.
std::vector<std::string> splitAsmLines(const std::string& text);
// The text after the first "//" of a line; empty when there is none.
std::string asmLineComment(const std::string& line);

// The statements of every statement line, placeholder line and comment-only
// line of a text, each with its comment and protection flag; `onLine` sees
// the text of each such line. Diagnostics go to the context's error callback.
std::vector<std::shared_ptr<AsmExpression>> parseAsmStatements(
    AsmParserContext& context, const std::string& text,
    const std::function<void(const std::string& line)>& onLine = {});

}  // namespace vexil
