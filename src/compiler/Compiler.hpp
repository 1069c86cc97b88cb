#pragma once
// One compilation of one Vesl source text for one sequencer core: parsing,
// evaluation of the syntax tree into instruction entries and placeholders,
// the program frame, the optimiser passes, the waveform-load planning stage
// and the final instruction list, with every diagnostic collected on the way.
//
// The evaluator walks the syntax tree depth first. Every node becomes one
// EvalResults (or none); compile-time values fold, run-time values live in
// virtual registers. The evaluators of the operators, the user functions,
// switch and loops are members too and live in their own source files.
// An evaluator given an operand result that only its caller holds moves the
// operand's entries into its own result (the caller reads only the operand's
// values and name afterwards); a shared operand is copied.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "builtins/AccessMode.hpp"

#include "codegen/AsmList.hpp"
#include "codegen/Assembler.hpp"
#include "codegen/EvalResults.hpp"
#include "codegen/InstructionRefs.hpp"
#include "codegen/Node.hpp"
#include "compiler/CompilerException.hpp"
#include "compiler/CompilerMessage.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "device/NodeMap.hpp"
#include "foundation/CancelCallback.hpp"
#include "foundation/OwnedBlockAllocator.hpp"
#include "frontend/Expression.hpp"
#include "frontend/Resources.hpp"
#include "frontend/VeslParserContext.hpp"

namespace vexil {

class AsmCommands;
class CustomFunctions;
class StaticResources;
class WaveformFront;
class WaveformGenerator;
class WavetableFront;
class WavetableIR;

// The names of the list elements that are plain variables, an empty text for
// any other element (messages about calls). The scope is not used.
std::vector<std::string> getListElements(const Expression::Ptr& node,
                                         const std::shared_ptr<Resources>& scope);

// Writes a dump file of a compilation: QXAWGCompilerException (message 148)
// when the file cannot be opened.
void writeFile(const std::string& path, const std::string& text);

class Compiler {
 public:
  using ResultPtr = EvalResults::Ptr;
  using ScopePtr = std::shared_ptr<Resources>;
  using NodePtr = Expression::Ptr;
  using CaseList = std::vector<ResultPtr>;
  using NodeToModeMap = std::unordered_map<NodeMapItem, std::set<AccessMode>>;
  // The final instructions (placeholders removed), as references into
  // `program`, and the compiled wave table.
  using CompileResult = std::pair<InstructionRefs, std::shared_ptr<WavetableIR>>;

  // Budget units per count of some work: `units` for every `per` of them.
  struct WorkRate {
    std::uint64_t units;
    std::uint64_t per;
  };

  // Limits of one compilation (see the work budget below).
  struct Limits {
    // The evaluation work one compilation may spend. A unit is about the time
    // of entering one syntax-tree node (a tenth of a microsecond here); the
    // work that enters no node is converted by the rates below, measured
    // against it. The budget ends any program within about the time that
    // 200,000 generated statements take (a few seconds), and lets those
    // compile (bench/compiler_failing_programs.py).
    std::uint64_t workBudget = 65'000'000;
    // An instruction entry the evaluation makes: it is carried up the
    // program's nesting, optimised, planned and given registers.
    WorkRate entryRate{25, 1};
    // A play/load node (of a play, a branch or a loop): the load planner
    // walks and rewrites the tree of them.
    WorkRate nodeRate{60, 1};
    // An entry or value moved or copied from one result into another: a list
    // is passed up once per level of the program's nesting.
    WorkRate moveRate{1, 1};
    // A step from a scope to its enclosing one in a lookup (a scope made
    // counts as 24 of them).
    WorkRate scopeRate{1, 4};
    // A waveform sample generated.
    WorkRate sampleRate{1, 1};
    // A multiply-add of a wave filter, charged before the filter runs.
    WorkRate filterRate{1, 64};
    // A byte of text joined at compile time.
    WorkRate textRate{1, 1};
    // Instruction entries one compilation may make. A long program's entries
    // take most of its memory, about 0.7 KB each at the peak, so the limit
    // keeps a compilation near a gigabyte, while 200,000 generated statements
    // make 1.3 million and the largest program that fits any target's
    // instruction memory a few tens of thousands.
    std::uint64_t entryLimit = 1'600'000;
    // Samples (all channels) that the waveforms of one compilation may hold
    // together; 0 derives it from the target: what its played waves may take,
    // with room for waves that are made but never played.
    std::uint64_t waveSampleBudget = 0;
    // Native stack a compilation runs on, in bytes.
    std::size_t stackSize = std::size_t{512} << 20;
  };

  Compiler(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
           std::shared_ptr<WavetableFront> wavetable);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // ---- Pipeline ----
  // Throws CompilerException when the compilation fails; the messages stay readable.
  CompileResult compile(std::string_view source);
  // The root of the syntax tree, empty when the parser built none; throws
  // CompilerException on a scanner or syntax error.
  NodePtr parse(std::string_view text);
  static std::string unifyLineEndings(std::string_view text);
  void reset();
  void setLineNr(int line);
  void setCancelCallback(std::weak_ptr<CancelCallback> callback);
  void setProgressCallback(std::weak_ptr<ProgressCallback> callback);
  void setLimits(const Limits& limits);
  const Limits& limits() const { return limits_; }

  // ---- Diagnostics ----
  void compilerMessage(CompilerMessage::CompilerMessageType type, int line,
                       const std::string& text);
  // A line below 0 stands for `currentLine`. An error sets `errorFlag`.
  void errorMessage(const std::string& text, int line = -1);
  void warningMessage(const std::string& text, int line = -1);
  void infoMessage(const std::string& text, int line = -1);
  // Scanner and parser errors: the line is kept as given, and the parse is
  // marked as failed instead of `errorFlag`.
  void parserMessage(int line, const std::string& text);
  std::vector<CompilerMessage> getCompileMessages() const { return messages; }
  // {used channels, four-channel mode 0 or 1}.
  std::vector<int> getChannelInfo() const { return {usedChannels, fourChannelMode ? 1 : 0}; }
  bool usedDeviceSampleRate() const { return usesDeviceSampleRate; }
  bool hadSyntaxError() const { return parserContext.hadSyntaxError(); }
  // The instrument nodes the program accesses, in order of first use, and how.
  const std::vector<NodeMapItem>& getNodeAccessList() const;
  const NodeToModeMap& getNodeToModeMap() const;
  // The built-in library (required options, external triggering).
  const std::shared_ptr<CustomFunctions>& getCustomFunctions() const { return customFunctions; }

  // ---- Line map and listings ----
  // Four ints per instruction: offset + index, index, list position, source line.
  OwnedVector<std::int32_t> getLineMap(std::int32_t offset) const;
  void printAST(const NodePtr& node, const std::string& prefix) const;

  // ---- Waveform-load planning (the stage between the two optimiser runs) ----
  // The entries of `program` move into the planned list it returns; when
  // placing fails, `program` is left as it was.
  std::pair<AsmList, std::shared_ptr<WavetableIR>> runPrefetcher(
      std::shared_ptr<WavetableIR> ir, AsmList& program,
      const std::shared_ptr<AsmCommands>& commands, AsmList::Asm placeholder,
      const DeviceConstants& constants, const AWGCompilerConfig& configuration);

  // ---- Work budget, shared by every evaluator ----
  // Spends `units` of the compilation's evaluation work; throws
  // CompilerLimitException (reported at `currentLine`) once the budget is gone.
  // The evaluator charges one unit per node; loops charge each unrolled pass
  // and calls each inlined body. Every charge adds the work done since the
  // last one without entering a node: the entries made and moved, the scope
  // work of the thread and the samples of the waveforms made.
  void chargeWork(std::uint64_t units = 1);
  std::uint64_t workSpent() const { return workSpent_; }
  // Counts the samples of the waveforms made since the last check, and those of
  // `recent` again (it may have grown), against the compilation's wave memory;
  // throws CompilerLimitException beyond it. `evaluate` calls it for every node.
  void checkWaveMemory(const std::shared_ptr<WaveformFront>& recent = nullptr);
  // Refuses, before they are made, `samples` new samples of a waveform that
  // would take the compilation's wave memory or its work budget beyond what
  // the checks above allow once they are made, with the same errors.
  void admitWaveSamples(std::uint64_t samples);
  // The samples the waveforms of this compilation may hold together.
  std::uint64_t waveSampleBudget() const { return waveSampleBudget_; }
  // The text of the error for waveforms holding `held` samples, more than `budget`.
  static std::string waveSamplesExceeded(std::uint64_t held, std::uint64_t budget);
  // The text of the error for a program that spent the work budget.
  std::string workBudgetExceeded() const;
  // The most waveform samples the work budget pays for, with nothing else done.
  std::uint64_t workBudgetSamples() const;

  // A placeholder entry carrying a new play/load node of the kind, stamped
  // with the emitter's current line (the emitter's placeholder operation of
  // that kind where it has one).
  AsmList::Asm newPlaceholder(Node::NodeType type);

  // ---- Evaluation dispatch ----
  ResultPtr evaluate(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalCommand(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalStmtList(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalStmt(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalArg(const NodePtr& node, const ScopePtr& scope);

  // ---- Values, variables, arrays and declarations ----
  ResultPtr evalValue(const NodePtr& node);
  ResultPtr evalVariable(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalArray(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalArgList(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalDeclList(const NodePtr& node, const ScopePtr& scope);

  // ---- Assignment, increment and decrement ----
  ResultPtr evalAssign(const ResultPtr& target, const ResultPtr& value, const NodePtr& node,
                       const ScopePtr& scope);
  ResultPtr evalInc(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr evalDec(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);

  // ---- User functions ----
  ResultPtr evalFunctionCall(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalFunction(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalReturn(const NodePtr& node, const ScopePtr& scope);

  // ---- Conditions and branches ----
  ResultPtr evalIf(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalIfElse(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalCondExpression(const NodePtr& node, const ScopePtr& scope);
  ResultPtr valueToBool(const ResultPtr& value, const ScopePtr& scope);
  AsmList::Entries jumpIfZero(const ResultPtr& value, const std::string& label);
  AsmList::Entries jumpIfNotZero(const ResultPtr& value, const std::string& label);

  // ---- Switch and case ----
  ResultPtr evalSwitch(const NodePtr& node, const ScopePtr& scope);
  CaseList evalCases(const NodePtr& body, const ScopePtr& switchScope,
                     const ResultPtr& switchValue);
  void evalCaseBody(const NodePtr& caseLabel, CaseList& caseList, const ScopePtr& switchScope,
                    const ResultPtr& switchValue);
  ResultPtr evalCase(const NodePtr& caseLabel, const ScopePtr& switchScope);

  // ---- Unary operators ----
  ResultPtr evalNeg(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalPos(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalInv(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalNot(const NodePtr& node, const ScopePtr& scope);

  // ---- Loops ----
  ResultPtr evalFor(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalWhile(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalDoWhile(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalRepeat(const NodePtr& node, const ScopePtr& scope);

  // ---- Operator dispatch and arithmetic ----
  ResultPtr evalOperation(const NodePtr& node, const ScopePtr& scope);
  ResultPtr evalPlus(const ResultPtr& a, const ResultPtr& b, const ScopePtr& scope);
  ResultPtr evalMinus(const ResultPtr& a, const ResultPtr& b, const ScopePtr& scope);
  ResultPtr evalMult(const ResultPtr& a, const ResultPtr& b, const ScopePtr& scope);
  ResultPtr evalDiv(const ResultPtr& a, const ResultPtr& b);
  ResultPtr evalMod(const ResultPtr& a, const ResultPtr& b);
  ResultPtr computeMult(const ResultPtr& var, const ResultPtr& number, const ScopePtr& scope);

  // ---- Wave arithmetic ----
  ResultPtr combineWaveforms(const std::string& op, const ResultPtr& a, const ResultPtr& b);
  ResultPtr constWaveform(int length, double value);
  ResultPtr scaleWaveform(int factor, const ResultPtr& wave);
  ResultPtr scaleWaveform(const ResultPtr& factor, const ResultPtr& wave);

  // ---- Shift, bitwise and logical operators ----
  ResultPtr evalShift(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope,
                      bool shiftRight);
  ResultPtr evalAnd(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr evalOr(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr evalLogAnd(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr evalLogOr(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);

  // ---- Comparisons ----
  ResultPtr evalGreater(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr evalLower(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr evalEqual(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope);
  ResultPtr invertBool(const ResultPtr& value, const ScopePtr& scope);

  // ---- State of the compilation (read and written by every evaluator) ----
  const AWGCompilerConfig& config;
  const DeviceConstants& deviceConstants;
  // Line of the node being evaluated; messages given line -1 go here.
  int currentLine = 0;
  bool errorFlag = false;
  // Errors reported so far, repeats of an earlier message included: a
  // compile-time loop unrolls no further once its passes have reported one.
  std::uint64_t errorCount = 0;
  // Above 0 while code is only checked, its instructions dropped (the untaken
  // side of a compile-time choice, a loop's trial): loops there make at most
  // one pass.
  int checkOnlyDepth = 0;
  // A user-function body is being inlined.
  bool inFunctionCall = false;
  // A function body is being checked at its definition.
  bool inFunctionDefinition = false;
  // Nesting of `evaluate` (limit 500).
  std::uint64_t evalDepth = 0;
  int usedChannels = 0;
  bool fourChannelMode = false;
  bool usesDeviceSampleRate = false;
  // Play/load node of the body of `main`.
  std::shared_ptr<Node> mainNode;
  std::vector<CompilerMessage> messages;
  // Return labels of the user functions being inlined, innermost last.
  std::vector<std::string> returnLabels;
  // The parsed texts, whole, kept for the annotated listing only: one string
  // per text costs less than one per line, and a list never moves them, so
  // the views below stay valid.
  std::list<std::string> sourceTexts;
  // The parsed source, line n at n-1.
  std::vector<std::string_view> sourceLines;
  AsmList program;
  std::shared_ptr<WavetableFront> wavetableFront;
  std::shared_ptr<AsmCommands> asmCommands;
  std::shared_ptr<WaveformGenerator> waveformGenerator;
  std::shared_ptr<CustomFunctions> customFunctions;
  std::weak_ptr<CancelCallback> cancelCallback;
  std::weak_ptr<ProgressCallback> progressCallback;
  VeslParserContext parserContext;

 private:
  // The pipeline after the device check, run on the large stack.
  CompileResult compileOnThisThread(std::string_view source);
  // The empty outcome of a cancelled or empty compilation.
  CompileResult emptyOutcome();
  std::shared_ptr<WavetableIR> makeWavetableIR() const;
  // `evaluate` of the root with the handlers of the evaluation stage.
  ResultPtr evaluateProgram(const NodePtr& root, const ScopePtr& globalScope);
  // Frame, optimiser passes, dumps, load planning, start-up and listings.
  // `printedScope` is the global scope when the scopes are printed at the end, else empty.
  CompileResult assembleProgram(const ResultPtr& body, bool hasMain, const ScopePtr& printedScope);
  void annotateSource();
  // Lets go of the play/load tree (the nodes of the entries, the program's
  // and main's), which only the planning reads: what follows reads the
  // instructions alone, and a long program's tree is a fifth of its peak
  // memory. The output-file listing shows the placeholders' nodes: with it
  // the tree stays.
  void releasePlayTree(const ResultPtr& body, AsmList::Asm& placeholder);
  // Closes the finished list up where its room is a mapping of its own.
  void dropDeletedEntries();
  // The optional list dump and the serialisation check (list written out and read back).
  void dumpAndRoundTrip(AsmList& list, AsmList::Asm& placeholder);
  bool cancelRequested() const;
  // Throws CompilerLimitException when the evaluation runs short of stack.
  void checkNativeStack() const;
  // An error with the text of a caught exception at the node's line, or at
  // `currentLine` when the line is negative.
  void errorAtNode(const std::string& text, const NodePtr& node);
  // The element write of `w[i] = v`.
  void writeWaveElement(const EvalResults& element, const EvalResultValue& value,
                        const NodePtr& node, const ScopePtr& scope);
  // The rows of an assignment to a wave variable or to a wave element.
  void assignToWave(EvalResults& result, const EvalResults& destination, const ResultPtr& value,
                    const NodePtr& node, const ScopePtr& scope);
  ResultPtr stepVariable(const ResultPtr& left, const ResultPtr& right, const ScopePtr& scope,
                         int delta);
  // The shared frame of evalNeg, evalInv and evalNot: the operand, or the
  // finished result when the operand cannot be worked on.
  ResultPtr unaryOperand(const NodePtr& node, const ScopePtr& scope, int errorId, bool& done);
  ResultPtr evalIfRunTime(const NodePtr& node, const ScopePtr& scope, const ResultPtr& condition,
                          const std::string& endLabel, ResultPtr result);
  ResultPtr evalIfElseRunTime(const NodePtr& node, const ScopePtr& scope,
                              const ResultPtr& condition, ResultPtr result);
  ResultPtr evalIfElseCompileTime(const NodePtr& node, const ScopePtr& scope,
                                  const ResultPtr& condition, ResultPtr result);
  ResultPtr evalCondRunTime(const NodePtr& node, const ScopePtr& scope, const ResultPtr& condition,
                            ResultPtr result);
  ResultPtr evalCondCompileTime(const NodePtr& node, const ScopePtr& scope,
                                const ResultPtr& condition, ResultPtr result);
  AsmList::Entries conditionalJump(const ResultPtr& value, const std::string& label,
                                            bool jumpWhenZero);

  Limits limits_;
  // "<line>\n<text>" of every message in `messages`, as of its first
  // `indexedMessages_` entries.
  std::unordered_set<std::string> reportedMessages_;
  std::size_t indexedMessages_ = 0;
  // A count that only grows, turned into budget units as it grows; what is
  // short of a whole unit carries over to the next reading.
  struct WorkMeter {
    std::uint64_t seen = 0;
    std::uint64_t unitsSince(std::uint64_t now, WorkRate rate);
  };
  std::uint64_t sideWork();
  // Samples of the waveforms registered since the last count, not yet counted.
  std::uint64_t uncountedWaveSamples() const;

  std::uint64_t workSpent_ = 0;
  WorkMeter entryMeter_;
  WorkMeter nodeMeter_;
  WorkMeter moveMeter_;
  WorkMeter scopeMeter_;
  WorkMeter sampleMeter_;
  std::uint64_t waveSampleBudget_ = 0;
  // Samples of each waveform of the front table as last counted, in registration order.
  std::vector<std::uint64_t> countedWaveSamples_;
  std::uint64_t waveSamplesSpent_ = 0;
  // Lowest stack address the evaluation may reach (0: not checked).
  std::uintptr_t stackLimit_ = 0;
  // A cancel was seen during evaluation.
  bool cancelled_ = false;
  // Bytes of the parsed text, which bound the room instruction lists reserve.
  std::size_t sourceBytes_ = 0;
  // The syntax tree of the program being compiled: its statements are let go
  // once evaluated, so that their memory serves what evaluation makes next.
  const Expression* programRoot_ = nullptr;
  std::shared_ptr<StaticResources> staticScope_;
};

}  // namespace vexil
