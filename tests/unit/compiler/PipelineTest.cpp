// The compilation pipeline around the evaluator: line ends, the program frame,
// cancellation, annotation, the line map, diagnostics and the result records
// that the play/load tree is built from.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "CompilerFixture.hpp"
#include "codegen/AsmCommands.hpp"

namespace vexil::test {
namespace {

TEST(UnifyLineEndings, FollowsTheFirstKindOfLineEndFound) {
  const struct {
    const char* text;
    const char* unified;
  } cases[] = {
      {"a\r\nb\rc\r\n", "a\nb\rc\n"},  // CR LF present: a lone CR stays
      {"a\rb\r", "a\nb\n"},            // only CR: every CR becomes LF
      {"a\nb", "a\nb"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Compiler::unifyLineEndings(c.text), c.unified) << c.text;
}

TEST(CompilerPipeline, ProgramsWithoutStatementsCompileToNothing) {
  for (const char* source : {"", "// only a comment\n/* and a block */"}) {
    CompilerFixture fixture;
    EXPECT_EQ(fixture.compiledListing(source), "") << source;
    EXPECT_EQ(fixture.messages(), "");
    EXPECT_EQ(fixture.thrown, "");
  }
}

// Index 1 is rejected when the count is 1. The source would not parse either, so a thrown device
// message with no parser messages shows that this check runs first.
TEST(CompilerPipeline, ADeviceIndexOutsideTheGroupFailsBeforeParsing) {
  CompilerFixture fixture;
  fixture.config.deviceIndex = 1;
  fixture.config.deviceCount = 1;
  EXPECT_EQ(fixture.compiledListing("syntax error here"), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "invalid device nr 1, just 1 devices activated");
  EXPECT_EQ(fixture.messages(), "");
}

// A syntax error gives a fixed thrown text, leaves the parser's messages in the list and sets
// hadSyntaxError.
TEST(CompilerPipeline, SyntaxErrorsFailTheParse) {
  CompilerFixture fixture;
  EXPECT_EQ(fixture.compiledListing("var x = ;"), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Syntax error while parsing sequence");
  EXPECT_NE(fixture.messages(), "");
  EXPECT_TRUE(fixture.compiler().hadSyntaxError());
}

TEST(CompilerPipeline, AnEvaluationErrorFailsAfterEvaluation) {
  CompilerFixture fixture;
  EXPECT_EQ(fixture.compiledListing("var x = 1;\nx = y;"), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Compiler error while evaluating sequence");
  EXPECT_EQ(fixture.messages(), "Compiler Error (line: 2): tried to access unknown variable 'y'\n");
}

// Only the Tarvik frame opens with the two stores. Both targets close the same way, with wwvf, nop
// and end.
TEST(CompilerPipeline, TheFrameHasStartUpStoresOnTarvikTargetsOnly) {
  CompilerFixture tarvik(AwgDeviceType::RASKKA);
  const std::string tarvikListing = tarvik.compiledListing("var x = 5;");
  // rfind with a start position of 0 can only match at 0, so this checks for a prefix.
  EXPECT_EQ(tarvikListing.rfind("\tst R0, 68\n\tst R0, 69\n", 0), 0u) << tarvikListing;
  CompilerFixture monder(AwgDeviceType::KELMDI);
  const std::string monderListing = monder.compiledListing("var x = 5;");
  EXPECT_EQ(monderListing.find("st R0, 68"), std::string::npos) << monderListing;
  for (const std::string& text : {tarvikListing, monderListing}) {
    const std::string frameEnd = "\twwvf\n\tnop\n\tend\n";
    // This guards the substr below. If the text were shorter, size minus frameEnd.size() would
    // wrap around and substr would throw instead of failing the check.
    ASSERT_GE(text.size(), frameEnd.size());
    EXPECT_EQ(text.substr(text.size() - frameEnd.size()), frameEnd) << text;
  }
}

// A run-time if makes the compiler emit placeholder entries. None may reach the returned
// instructions as Assembler::EMPTY.
TEST(CompilerPipeline, TheFinalListHasNoPlaceholders) {
  CompilerFixture fixture;
  auto [instructions, ir] = fixture.compiler().compile("var x = 1;\nif (x) { x = 2; }");
  (void)ir;
  ASSERT_FALSE(instructions.empty());
  for (const Assembler& instruction : instructions) EXPECT_NE(instruction.command, Assembler::EMPTY);
}

// With the output-file print on, the play/load tree outlives compilation. The LOAD node links
// forward to main, and main's weak parent leads back to it.
TEST(CompilerPipeline, TheLoadNodeLeadsToMainWhenThereIsOne) {
  CompilerFixture fixture;
  // The output-file listing shows the placeholders' nodes, so the play/load
  // tree stays with it.
  fixture.config.debugPrint = AWGCompilerConfig::PrintOutputFile;
  ::testing::internal::CaptureStdout();
  fixture.compiledListing("var g = 1;\nvoid main() {\n  var x = 2;\n}");
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(fixture.thrown, "") << fixture.messages();
  const AsmList::Entries& entries = fixture.compiler().program.entries;
  const auto load = std::find_if(entries.begin(), entries.end(), [](const AsmList::Asm& entry) {
    return entry.node && entry.node->type == Node::LOAD;
  });
  ASSERT_NE(load, entries.end());
  ASSERT_TRUE(fixture.compiler().mainNode);
  EXPECT_EQ(load->node->next, fixture.compiler().mainNode);
  EXPECT_EQ(fixture.compiler().mainNode->parent.lock(), load->node);
}

// Only the planning reads the play/load tree: without the listing it goes
// before the optimiser's second run, and no entry keeps a node of it.
TEST(CompilerPipeline, ThePlayTreeGoesOnceTheLoadsArePlanned) {
  // One program has a main function. The other plays a wave inside a run-time if, so play nodes
  // are covered as well as the load node.
  for (const char* program : {"var g = 1;\nvoid main() {\n  var x = 2;\n}",
                              "wave w = zeros(64);\nvar x = 1;\nif (x) { playWave(w); }\n"}) {
    CompilerFixture fixture;
    fixture.compiledListing(program);
    ASSERT_EQ(fixture.thrown, "") << fixture.messages();
    for (const AsmList::Asm& entry : fixture.compiler().program.entries) {
      EXPECT_FALSE(entry.node) << program;
    }
    EXPECT_FALSE(fixture.compiler().mainNode) << program;
  }
}

// Only the first instruction of each run of same-line instructions gets the "line: source"
// comment. Later instructions on that line get an empty comment.
TEST(CompilerPipeline, AnnotationCommentsTheFirstInstructionOfEachLineRun) {
  CompilerFixture fixture;
  fixture.config.annotateSource = true;
  fixture.compiledListing("var x = 3;\nwhile (x) {\nx = x - 1; x = x - 1;\n}");
  ASSERT_EQ(fixture.thrown, "") << fixture.messages();
  std::vector<std::string> comments;
  for (const AsmList::Asm& entry : fixture.compiler().program.entries) {
    // Placeholders are not instructions, so they are skipped. That keeps this list aligned with
    // the final listing.
    if (entry.assembler.command == Assembler::EMPTY) continue;
    comments.push_back(entry.assembler.comment.str());
  }
  const std::vector<std::string> expected = {
      "", "", "",  // start-up stores and the frame's play configuration (line 0)
      "1: var x = 3;",
      "",  // label
      "2: while (x) {",
      "3: x = x - 1; x = x - 1;", "",  // two instructions of line 3: the first commented
      "",                              // the jump back, still line 3
      "", "", "", ""};                 // label, wwvf, nop, end
  EXPECT_EQ(comments, expected);
}

// Answers true from the `after`-th question on.
class CancelAfter : public CancelCallback {
 public:
  // The counter starts at `after`. With after = 0 the very first call answers true.
  explicit CancelAfter(int after) : remaining_(after) {}
  // The post-decrement compares the old value. For example, with 2 the calls see 2, 1 and 0, so
  // they answer false, false, then true. The atomic decrement is a single read-modify-write.
  bool isCancelled() override { return remaining_-- <= 0; }

 private:
  std::atomic<int> remaining_;
};

// A cancel at any point yields an empty list, raises no exception and adds no message. Because
// after = 40 must also cancel, compiling these 30 declarations has to ask more than 40 times.
TEST(CompilerPipeline, ACancelEndsTheCompilationWithoutInstructionsOrException) {
  for (int after : {0, 1, 5, 40}) {
    CompilerFixture fixture;
    auto cancel = std::make_shared<CancelAfter>(after);
    fixture.compiler().setCancelCallback(cancel);
    std::string source;
    // This builds "var v0 = 0;" through "var v29 = 29;", one per line.
    for (int i = 0; i < 30; ++i) source += "var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    auto [instructions, ir] = fixture.compiler().compile(source);
    (void)ir;
    EXPECT_TRUE(instructions.empty()) << after;
    EXPECT_EQ(fixture.messages(), "") << after;
  }
}

// A one-statement program reports progress exactly once, with the value 0.0.
TEST(CompilerPipeline, ProgressStartsAtZero) {
  struct Recorder : ProgressCallback {
    void setProgress(double progress) override { seen.push_back(progress); }
    std::vector<double> seen;
  };
  CompilerFixture fixture;
  auto recorder = std::make_shared<Recorder>();
  fixture.compiler().setProgressCallback(recorder);
  fixture.compiledListing("var x = 1;");
  EXPECT_EQ(recorder->seen, std::vector<double>{0.0});
}

// ---- Whole compilations: final listings after the optimiser and load planning ----

struct CompiledCase {
  // The name becomes the test's suffix through the generator below and through operator<<.
  const char* name;
  AwgDeviceType target;
  const char* source;
  // This is the exact final listing text expected, tabs and newlines included.
  const char* listing;
};

// This lets gtest print a failing case by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const CompiledCase& c) { return out << c.name; }

class CompiledPrograms : public ::testing::TestWithParam<CompiledCase> {};

TEST_P(CompiledPrograms, GiveTheirFinalListing) {
  const CompiledCase& c = GetParam();
  CompilerFixture fixture(c.target);
  // On failure, the compiler's messages and any thrown text are printed next to the listing diff.
  EXPECT_EQ(fixture.compiledListing(c.source), c.listing) << fixture.messages() << fixture.thrown;
  EXPECT_EQ(fixture.messages(), "");
}

// x = x - 1 written twice on one line becomes two separate addi -1 instructions, not one folded
// subtraction.
const char* const kRunTimeWhile = "var x = 3;\nwhile (x) {\nx = x - 1; x = x - 1;\n}";
const char* const kIfElseThenWhile =
    "var x = 3;\nvar y = 0;\nif (x) {\ny = 2;\n} else {\ny = 3;\n}\nwhile (y) { y = y - 1; }";

// The Tarvik listings jump back with brz R0 where Monder uses jmp. In the if/else case, the while
// loop's head reuses the if's end label end2. The fully compile-time program leaves only the
// target's frame.
const CompiledCase kCompiledPrograms[] = {
    {"TarvikWhile", AwgDeviceType::RASKKA, kRunTimeWhile,
     "\tst R0, 68\n\tst R0, 69\n\tcwvf 5242816\n\taddi R1, R0, 3\nwhile0:\n\tbrz R1, end2\n"
     "\taddi R1, R1, -1\n\taddi R1, R1, -1\n\tbrz R0, while0\nend2:\n\twwvf\n\tnop\n\tend\n"},
    {"MonderWhile", AwgDeviceType::KELMDI, kRunTimeWhile,
     "\tcwvf 5242816\n\tst R0, 146\n\taddi R1, R0, 3\nwhile0:\n\tbrz R1, end2\n"
     "\taddi R1, R1, -1\n\taddi R1, R1, -1\n\tjmp while0\nend2:\n\twwvf\n\tnop\n\tend\n"},
    {"TarvikIfElseThenWhile", AwgDeviceType::RASKKA, kIfElseThenWhile,
     "\tst R0, 68\n\tst R0, 69\n\tcwvf 5242816\n\taddi R1, R0, 3\n\taddi R2, R0, 0\n"
     "\tbrz R1, else1\n\taddi R2, R0, 2\n\tbrz R0, end2\nelse1:\n\taddi R2, R0, 3\nend2:\n"
     "\tbrz R2, end5\n\taddi R2, R2, -1\n\tbrz R0, end2\nend5:\n\twwvf\n\tnop\n\tend\n"},
    {"CompileTimeCodeLeavesOnlyTheFrame", AwgDeviceType::KELMDI,
     "cvar n = 0;\nfor (cvar i = 0; i < 10; i++) { n = n + i; }\nconst k = n * 2;",
     "\tcwvf 5242816\n\tst R0, 146\n\twwvf\n\tnop\n\tend\n"},
};

INSTANTIATE_TEST_SUITE_P(Examples, CompiledPrograms, ::testing::ValuesIn(kCompiledPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Dumps and debug listings ----

TEST(CompilerDumps, TheWaveTableDumpIsTheTablesJson) {
  // The dump goes to gtest's temporary folder, so nothing is left in the source tree.
  const std::string path = ::testing::TempDir() + "/wavetable-dump.json";
  CompilerFixture fixture;
  fixture.config.wavetableDumpPath = path;
  fixture.compiledListing("wave w = ones(32);");
  ASSERT_EQ(fixture.thrown, "") << fixture.messages();
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This is a prefix check: the JSON object's first key must be wavetableManager.
  EXPECT_EQ(text.rfind("{\"wavetableManager\":", 0), 0u) << text;
}

// A failed write ends the compilation through the thrown text. It adds nothing to the message
// list.
TEST(CompilerDumps, AnUnwritableDumpEndsTheCompilationWithoutAMessage) {
  CompilerFixture fixture;
  fixture.config.wavetableDumpPath = "/nonexistent-folder/dump.json";
  EXPECT_EQ(fixture.compiledListing("var x = 1;"), "<failed>\n");
  EXPECT_EQ(fixture.thrown,
            "Could not write to file '/nonexistent-folder/dump.json': invalid path or filename");
  EXPECT_EQ(fixture.messages(), "");
}

TEST(CompilerDumps, DebugBitsPrintTheTreeAndTheListing) {
  CompilerFixture fixture;
  fixture.config.debugPrint =
      AWGCompilerConfig::PrintSyntaxTree | AWGCompilerConfig::PrintOutputFile;
  ::testing::internal::CaptureStdout();
  fixture.compiledListing("var x = 1;");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string rule(47, '-');
  EXPECT_EQ(out.rfind("Generated Abstract Syntax Tree:\n" + rule + "\neOPERATOR (=)  (line: 1)\n", 0),
            0u)
      << out;
  EXPECT_NE(out.find("\nOutput file:\n" + rule + "\n"), std::string::npos) << out;
}

// The block scopes stay for the scope print only; without it they go with
// their block.
TEST(CompilerDumps, TheScopePrintListsTheScopesOfEveryBlock) {
  CompilerFixture fixture;
  fixture.config.debugPrint = AWGCompilerConfig::PrintScopes;
  ::testing::internal::CaptureStdout();
  // The if condition, the while loop and the loop's body each get a scope, named by appending to
  // the enclosing scope's name with colons.
  fixture.compiledListing("var x = 1;\nif (x > 0) {\n  var y = 2;\n}\nwhile (x < 3) {\n  x += 1;\n}\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  for (const char* scope : {"scope global ", "scope global:if-args ", "scope global:while ",
                            "scope global:while:while-body "}) {
    EXPECT_NE(out.find(scope), std::string::npos) << scope << "\n" << out;
  }
}

// Past the evaluation only the scope print reads the scopes: without it the
// global scope, which holds every name of a long program, goes before the
// load planning and the optimiser run.
TEST(CompilerPipeline, TheGlobalScopeGoesOnceTheProgramIsEvaluated) {
  // This runs once without any print and once with the scope print. The global scope must survive
  // only when the scope print is on.
  for (const int debugPrint : {0, static_cast<int>(AWGCompilerConfig::PrintScopes)}) {
    CompilerFixture fixture;
    fixture.config.debugPrint = debugPrint;
    ::testing::internal::CaptureStdout();
    fixture.compiledListing("var g = 1;\nvoid main() {\n  var x = g + 2;\n}");
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(fixture.thrown, "") << fixture.messages();
    EXPECT_EQ(fixture.compiler().getCustomFunctions()->globalScope != nullptr, debugPrint != 0);
  }
}

// ---- Diagnostics ----

TEST(CompilerDiagnostics, OneRecordPerLineAndText) {
  CompilerFixture fixture;
  Compiler& compiler = fixture.compiler();
  compiler.currentLine = 7;
  compiler.errorMessage("same", 3);
  // Duplicates are found by line and text only. The kind does not matter, so a warning repeating
  // an error's line and text is dropped.
  compiler.warningMessage("same", 3);     // dropped: same line and text
  compiler.warningMessage("other", 4);
  // The duplicate error adds no record but still sets errorFlag, which the check below relies on.
  compiler.errorMessage("other", 4);      // dropped, but the error flag is set
  compiler.infoMessage("trailing\n", 5);
  // A single trailing LF is removed before the duplicate check, so this matches the record above,
  // which is stored as "trailing".
  compiler.infoMessage("trailing", 5);    // the same text once its LF is gone
  // Only one trailing LF is removed. The text is stored as "two\n", and the rendering's own
  // newline makes two.
  compiler.infoMessage("two\n\n", 6);     // one LF stays
  compiler.errorMessage("same", 8);       // another line: kept
  compiler.errorMessage("at current");    // line -1: the current line
  // A parser message keeps line -1 and is rendered without a line.
  compiler.parserMessage(-1, "parser");   // kept as given
  EXPECT_TRUE(compiler.errorFlag);
  EXPECT_EQ(messageText(compiler.getCompileMessages()),
            "Compiler Error (line: 3): same\n"
            "Warning (line: 4): other\n"
            "Info (line: 5): trailing\n"
            "Info (line: 6): two\n\n"
            "Compiler Error (line: 8): same\n"
            "Compiler Error (line: 7): at current\n"
            "Compiler Error: parser\n");
  EXPECT_TRUE(compiler.hadSyntaxError());
}

// A line of 0 is left out of the rendering. Passing true leaves the line out even when it is
// non-zero, as with 3 here.
TEST(CompilerDiagnostics, MessagesRenderForTheReport) {
  EXPECT_EQ((CompilerMessage{CompilerMessage::Error, 12, "bad"}.str()),
            "Compiler Error (line: 12): bad");
  EXPECT_EQ((CompilerMessage{CompilerMessage::Warning, 0, "w"}.str()), "Warning: w");
  EXPECT_EQ((CompilerMessage{CompilerMessage::Info, 3, "i"}.str(true)), "Info: i");
}

// A fresh compiler reports two zero channel values and no use of the device sample rate.
TEST(CompilerDiagnostics, ChannelInfoIsZeroBeforeAnyCompilation) {
  CompilerFixture fixture;
  EXPECT_EQ(fixture.compiler().getChannelInfo(), (std::vector<int>{0, 0}));
  EXPECT_FALSE(fixture.compiler().usedDeviceSampleRate());
}

// ---- Line map ----

TEST(LineMap, CountsInstructionsAndListPositions) {
  CompilerFixture fixture;
  Compiler& compiler = fixture.compiler();
  AsmCommands& emit = *compiler.asmCommands;
  AsmList& program = compiler.program;
  emit.lineNr = 4;
  program.append(emit.asmLabel("a"));
  // The placeholder takes list position 1, like the labels take positions 0 and 5, but it is not
  // counted as an instruction.
  program.append(compiler.newPlaceholder(Node::LOAD));
  for (int i = 0; i < 3; ++i) program.append(emit.nop());
  program.append(emit.asmLabel("b"));
  program.append(emit.end());
  // There are four values per instruction, for the three nops and end. The first is the
  // instruction index plus the offset. The second equals that index without the offset here. The
  // third is the list position (2, 3, 4, then 6), and the fourth is the line.
  const std::vector<std::int32_t> expected = {0, 0, 2, 4, 1, 1, 3, 4, 2, 2, 4, 4, 3, 3, 6, 4};
  const auto asList = [](const auto& map) { return std::vector<std::int32_t>(map.begin(), map.end()); };
  EXPECT_EQ(asList(compiler.getLineMap(0)), expected);
  std::vector<std::int32_t> shifted = expected;
  // Only the first value of each group of four takes the offset, so the entries at 0, 4, 8 and 12
  // rise by 100.
  for (std::size_t i = 0; i < shifted.size(); i += 4) shifted[i] += 100;
  EXPECT_EQ(asList(compiler.getLineMap(100)), shifted);
  // A compiler with an empty program gives an empty map.
  EXPECT_TRUE(CompilerFixture().compiler().getLineMap(0).empty());
}

// ---- Result records and play/load nodes ----

TEST(EvaluationResults, StatementNodesFormOneChainInOrder) {
  CompilerFixture fixture;
  const auto result = fixture.evaluate("var x = 1;\nvar y = 2;\nvar z = 3;");
  ASSERT_TRUE(result);
  std::vector<AsmRegister> chain;
  // The nodes are walked through next until null. Each statement contributes its indexOffsetReg:
  // 1, 2 and 3 for x, y and z, in declaration order.
  for (auto node = result->node; node; node = node->next) chain.push_back(node->indexOffsetReg);
  EXPECT_EQ(chain, (std::vector<AsmRegister>{AsmRegister(1), AsmRegister(2), AsmRegister(3)}));
}

// An if with an empty body lists no bodies and may skip them all. With an else, both assignments
// are listed, and one of them always runs, so skipping all is false.
TEST(EvaluationResults, RunTimeBranchNodesListTheirBodies) {
  CompilerFixture emptyIf;
  const auto plain = emptyIf.evaluate("var x = 1;\nif (x) { }");
  ASSERT_TRUE(plain && plain->node && plain->node->next);
  const auto& ifNode = plain->node->next;
  EXPECT_EQ(ifNode->type, Node::BRANCH);
  EXPECT_TRUE(ifNode->branches.empty());
  EXPECT_TRUE(ifNode->branchMaySkipAllBodies);

  CompilerFixture ifElse;
  const auto both = ifElse.evaluate("var x = 1;\nif (x) { x = 2; } else { x = 3; }");
  ASSERT_TRUE(both && both->node && both->node->next);
  const auto& branch = both->node->next;
  ASSERT_EQ(branch->branches.size(), 2u);
  EXPECT_EQ(branch->branches[0]->type, Node::SETVAR);
  EXPECT_EQ(branch->branches[1]->type, Node::SETVAR);
  EXPECT_FALSE(branch->branchMaySkipAllBodies);
}

TEST(EvaluationResults, TheJumpOverTheElsePartCarriesTheConditionsLine) {
  CompilerFixture fixture;
  const auto result = fixture.evaluate("var x = 1;\nif (x)\n{\nx = 2;\n}\nelse\n{\nx = 3;\n}");
  ASSERT_TRUE(result);
  const auto jump = std::find_if(result->asmEntries.begin(), result->asmEntries.end(),
                                 [](const AsmList::Asm& entry) { return entry.assembler.label == "end2"; });
  ASSERT_NE(jump, result->asmEntries.end());
  EXPECT_EQ(jump->line, 2);
}

TEST(EvaluationResults, LiteralsAreNamedWithFiveSignificantDigits) {
  CompilerFixture fixture;
  const struct {
    double value;
    const char* name;
  } cases[] = {{0.1, "0.1"}, {2.5e5, "2.5e+05"}, {0.333333, "0.33333"}, {7, "7"}};
  for (const auto& c : cases) {
    auto node = makeExpression(eVALUE);
    node->varType = TYPE_CONST;
    node->value = c.value;
    const auto result = fixture.compiler().evalValue(node);
    EXPECT_EQ(result->name, c.name);
    EXPECT_EQ(result->values.at(0).value.toDouble(), c.value);
  }
}

// Outer quotes go only when the first and last characters are the same quote. A lone quote counts
// as both ends and leaves an empty string. Escapes stay as written, so a backslash and n remain
// two characters.
TEST(EvaluationResults, StringLiteralsLoseOnlyMatchingQuotes) {
  CompilerFixture fixture;
  const struct {
    const char* text;
    const char* value;
  } cases[] = {{"\"ab\"", "ab"}, {"'ab'", "ab"}, {"\"ab'", "\"ab'"}, {"\"a\\n\"", "a\\n"}, {"\"", ""}};
  for (const auto& c : cases) {
    auto node = makeExpression(eVALUE);
    node->varType = TYPE_STRING;
    node->text = c.text;
    EXPECT_EQ(fixture.compiler().evalValue(node)->values.at(0).value.toString(), c.value) << c.text;
  }
}

TEST(EvaluationResults, ListElementsNameOnlyPlainVariables) {
  CompilerFixture fixture;
  const auto root = fixture.compiler().parse("f(a, 1, g(b));");
  ASSERT_TRUE(root);
  // The call node's second child is the argument list.
  Expression::Ptr call = root;
  while (call && call->type != eFUNCTIONCALL) call = call->children.empty() ? nullptr : call->children[0];
  ASSERT_TRUE(call);
  // A plain variable yields its name. A literal or a nested call yields an empty string, so an
  // element's position still lines up with its argument.
  EXPECT_EQ(getListElements(call->children[1], nullptr), (std::vector<std::string>{"a", "", ""}));
  EXPECT_EQ(getListElements(call->children[0], nullptr), (std::vector<std::string>{"f"}));
}

}  // namespace
}  // namespace vexil::test
