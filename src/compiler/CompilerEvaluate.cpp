// Evaluation dispatch: the central `evaluate`, the command dispatcher, the
// statement-list walker and the narrow dispatchers of statements and arguments.

#include <algorithm>
#include <array>
#include <optional>

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

using message_ids::kEmptyList;
constexpr int kCaseOutsideSwitch = 29;
constexpr int kUnreachable = 34;
constexpr int kExpectedCommand = 33;
constexpr int kNotSupported = 212;
constexpr std::uint64_t kDepthLimit = 500;

using NodeEvaluator = Compiler::ResultPtr (Compiler::*)(const Compiler::NodePtr&,
                                                       const Compiler::ScopePtr&);

// Which evaluator each node kind reaches through `evaluate`, `evalStmt` and
// `evalArg`; an empty slot is an internal error of that dispatcher.
struct KindRoute {
  EOperationType type;
  NodeEvaluator any;
  NodeEvaluator statement;
  NodeEvaluator argument;
};

Compiler::ResultPtr evalValueOnly(Compiler& compiler, const Compiler::NodePtr& node) {
  return compiler.evalValue(node);
}

const std::array<KindRoute, 13>& kindRoutes() {
  static const std::array<KindRoute, 13> routes{{
      {eCOMMAND, &Compiler::evalCommand, &Compiler::evalCommand, &Compiler::evalCommand},
      {eFUNCTION, &Compiler::evalFunction, &Compiler::evalFunction, nullptr},
      {eFUNCTIONCALL, &Compiler::evalFunctionCall, &Compiler::evalFunctionCall,
       &Compiler::evalFunctionCall},
      {eVARIABLE, &Compiler::evalVariable, &Compiler::evalVariable, &Compiler::evalVariable},
      {eOPERATOR, &Compiler::evalOperation, &Compiler::evalOperation, &Compiler::evalOperation},
      {eARRAY, &Compiler::evalArray, nullptr, &Compiler::evalArray},
      {eARGLIST, &Compiler::evalArgList, nullptr, nullptr},
      {eDECLLIST, &Compiler::evalDeclList, &Compiler::evalDeclList, nullptr},
      {ePARAMLIST, nullptr, nullptr, nullptr},
      {eSTMTLIST, &Compiler::evalStmtList, &Compiler::evalStmtList, nullptr},
      {eLABEL, nullptr, nullptr, nullptr},
      {eVARIABLETYPE, nullptr, nullptr, nullptr},
      // Values take no scope; the three dispatchers special-case them below.
      {eVALUE, nullptr, nullptr, nullptr},
  }};
  return routes;
}

const KindRoute* routeOf(EOperationType type) {
  if (type < eCOMMAND || type > eVALUE) return nullptr;
  return &kindRoutes()[static_cast<std::size_t>(type)];
}

// The command kinds that have an evaluator of their own.
const std::array<std::optional<NodeEvaluator>, 17>& commandRoutes() {
  static const std::array<std::optional<NodeEvaluator>, 17> routes{{
      &Compiler::evalIf,        // eIF
      &Compiler::evalIfElse,    // eIFELSE
      &Compiler::evalSwitch,    // eSWITCH
      std::nullopt,             // eCASE
      &Compiler::evalFor,       // eFOR
      &Compiler::evalWhile,     // eWHILE
      &Compiler::evalDoWhile,   // eDOWHILE
      &Compiler::evalRepeat,    // eREPEAT
      &Compiler::evalCondExpression,  // eCONDEXPR
      std::nullopt,             // eCONTINUE
      std::nullopt,             // eBREAK
      &Compiler::evalReturn,    // eRETURN
      &Compiler::evalNeg,       // eNEG
      &Compiler::evalPos,       // ePOS
      &Compiler::evalInv,       // eINV
      &Compiler::evalNot,       // eNOT
      std::nullopt,             // eNOCMD
  }};
  return routes;
}

// Keeps `evalDepth` counting the `evaluate` calls in progress, however they end.
class DepthGuard {
 public:
  explicit DepthGuard(std::uint64_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::uint64_t& depth_;
};

// Makes room for `incoming` more entries of statement `index` of `count`.
// A long program's list would otherwise double many times, moving every
// entry again and holding the old and the new room at once each time. Once
// enough statements have shown their typical size, it grows instead to what
// they project for the whole list, with a quarter to spare. Room that is
// never filled costs address space, not memory; still, so that unusual first
// statements cannot claim absurd room, it projects at most eightfold or one
// entry per two bytes of the program's text (programs of plain statements
// need about one per five).
void reserveForStatement(AsmList::Entries& entries, std::size_t incoming,
                         std::size_t index, std::size_t count, std::size_t sourceBytes) {
  constexpr std::size_t kSampleStatements = 64;
  constexpr std::size_t kSourceBytesPerEntry = 2;
  const std::size_t needed = entries.size() + incoming;
  if (needed <= entries.capacity() || index + 1 < kSampleStatements) return;
  const double projected =
      1.25 * static_cast<double>(needed) * static_cast<double>(count) / static_cast<double>(index + 1);
  const std::size_t limit = std::max(needed * 8, needed + sourceBytes / kSourceBytesPerEntry);
  const std::size_t target =
      projected < static_cast<double>(limit) ? static_cast<std::size_t>(projected) : limit;
  entries.reserve(std::max({needed, target, entries.capacity() * 2}));
}

// Fetches the nodes of the statement after `current` into the cache while
// `current` is evaluated. A statement's nodes were made one after the other
// as it was parsed, its own node last, so the next statement's nodes are the
// ones between the two statements' own nodes. In a long program they were
// made long before they are evaluated, and reading them one by one would miss
// the cache at every node. Statements far apart (another block of the tree,
// an unusually large statement) only have their own node fetched.
void prefetchNextStatement(const Expression* current, const Expression* next) {
  constexpr std::size_t kCacheLine = 64;
  constexpr std::size_t kMostBytes = 64 * kCacheLine;
  const auto* to = reinterpret_cast<const char*>(next) + sizeof(Expression);
  const char* from = reinterpret_cast<const char*>(next);
  if (current != nullptr) {
    const auto* afterCurrent = reinterpret_cast<const char*>(current) + sizeof(Expression);
    if (afterCurrent < to && static_cast<std::size_t>(to - afterCurrent) <= kMostBytes) {
      from = afterCurrent;
    }
  }
  for (const char* line = from; line < to; line += kCacheLine) __builtin_prefetch(line);
}

// Appends the entries and values of a statement's result. A result nobody
// else holds gives them up instead of copying them: programs are long, and
// every enclosing list would copy them again.
void takeEntriesAndValues(EvalResults& result, const Compiler::ResultPtr& statement,
                          std::size_t index, std::size_t count, std::size_t sourceBytes) {
  const bool owned = statement.use_count() == 1;
  reserveForStatement(result.asmEntries, statement->asmEntries.size(), index, count, sourceBytes);
  appendElements(result.asmEntries, statement->asmEntries, owned);
  appendElements(result.values, statement->values, owned);
}

[[noreturn]] void internalError(EOperationType type, const char* where) {
  throw CompilerException("Internal compiler error: type " + str(type) + " should never " +
                          where);
}

}  // namespace

Compiler::ResultPtr Compiler::evaluate(const NodePtr& node, const ScopePtr& scope) {
  if (!node) return nullptr;
  DepthGuard depth(evalDepth);
  if (evalDepth >= kDepthLimit) {
    throw CompilerException(
        "Internal compiler error: Recursion depth limit (500) exceeded during program evaluation");
  }
  if (cancelled_ || cancelRequested()) {
    cancelled_ = true;
    throw EvaluationCancelled{};
  }
  setLineNr(node->line);
  chargeWork();
  checkNativeStack();

  ResultPtr result;
  if (node->type == eVALUE) {
    result = evalValue(node);
  } else if (node->type == eLABEL) {
    result = EvalResults::make();
    const std::string label = node->children.empty() || !node->children[0]
                                  ? std::string()
                                  : node->children[0]->text;
    result->addAssembler(asmCommands->asmLabel(label));
  } else if (node->type == eVARIABLETYPE) {
    return nullptr;
  } else {
    const KindRoute* route = routeOf(node->type);
    if (!route || !route->any) internalError(node->type, "need to be evaluated.");
    result = (this->*(route->any))(node, scope);
  }
  checkWaveMemory(result ? result->waveform : nullptr);
  return result;
}

namespace {

Compiler::ResultPtr dispatchListElement(Compiler& compiler, const Compiler::NodePtr& node,
                                        const Compiler::ScopePtr& scope, bool statement) {
  if (node->type == eVALUE && !statement) return evalValueOnly(compiler, node);
  const KindRoute* route = routeOf(node->type);
  const NodeEvaluator evaluator = !route ? nullptr : statement ? route->statement : route->argument;
  if (!evaluator) {
    internalError(node->type, statement ? "appear in a statement list." : "appear in an argument list.");
  }
  return (compiler.*evaluator)(node, scope);
}

}  // namespace

Compiler::ResultPtr Compiler::evalStmt(const NodePtr& node, const ScopePtr& scope) {
  if (!node) return nullptr;
  setLineNr(node->line);
  chargeWork();
  checkNativeStack();
  return dispatchListElement(*this, node, scope, true);
}

Compiler::ResultPtr Compiler::evalArg(const NodePtr& node, const ScopePtr& scope) {
  if (!node) return nullptr;
  setLineNr(node->line);
  chargeWork();
  checkNativeStack();
  return dispatchListElement(*this, node, scope, false);
}

Compiler::ResultPtr Compiler::evalCommand(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  const ECommandType command = node->command;
  if (command < eIF || command > eNOCMD) return result;
  if (const auto& evaluator = commandRoutes()[static_cast<std::size_t>(command)]) {
    return (this->*(*evaluator))(node, scope);
  }
  switch (command) {
    case eCASE: throw CompilerException(errMsg[kCaseOutsideSwitch]);
    case eCONTINUE: errorAtNode(ErrorMessages::format(kNotSupported, "continue"), node); break;
    case eBREAK: errorAtNode(ErrorMessages::format(kNotSupported, "break"), node); break;
    case eNOCMD: errorMessage(errMsg[kExpectedCommand]); break;
    default: break;
  }
  return result;
}

namespace {

// One statement list on the way: a nested list (a block) gets a frame of its
// own instead of a nested call, so that deep blocks neither recurse nor move
// every inner entry once per enclosing level. Entries, values and the name
// text go straight into the one result, in program order; the node chain
// stays per list and joins the enclosing list's when the nested list ends,
// as one statement. A return drops the name and chain of every nested list
// it leaves, as the enclosing lists drop a statement that returned.
struct ListFrame {
  ListFrame(const Expression::Children& list, std::size_t firstValue,
            std::size_t nameStart)
      : statements(&list), valuesStart(firstValue), nameStart(nameStart) {}
  const Expression::Children* statements;
  std::size_t next = 0;
  std::size_t valuesStart;  // the values this list appended begin here
  std::size_t nameStart;    // its name text (from the separator before it) begins here
  flow::NodeChain chain;
};

// Ends the innermost nested frame; its chain joins the enclosing list's.
void closeFrame(std::vector<ListFrame>& frames) {
  flow::NodeChain done = std::move(frames.back().chain);
  frames.pop_back();
  frames.back().chain.append(std::move(done));
}

}  // namespace

Compiler::ResultPtr Compiler::evalStmtList(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  std::string& name = result->name;
  std::vector<ListFrame> frames;
  frames.emplace_back(node->children, 0, 0);
  const auto finish = [&] {
    result->node = frames.front().chain.head();
    return result;
  };
  // The program's own statements are evaluated once only: let each go, so
  // that its memory serves what evaluation makes next.
  const bool isProgram = node.get() == programRoot_;
  if (isProgram) {
    // Room in front for the frame's label and load placeholder, which the
    // assembly puts there: inserting them after the evaluation would move
    // every entry of a long program. Blanks draw no entry id, so the ids
    // come out as if the frame were inserted.
    for (int blank = 0; blank < 2; ++blank) {
      result->asmEntries.emplace_back(-1, Assembler(Assembler::EMPTY), 0, nullptr, false);
    }
  }
  const auto letGoOfProgramStatement = [&] {
    if (frames.size() == 1 && isProgram) node->children[frames[0].next - 1].reset();
  };
  // Nobody reads the program's own name or values: only a return reads the
  // last value of the statement that returned. A long program would
  // otherwise gather a name and a value for every statement it has.
  const auto appendName = [&](std::string_view text) {
    if (!isProgram) name += text;
  };
  // The enclosing list takes the nested list as one statement.
  const auto closeNested = [&] {
    closeFrame(frames);
    wavetableFront->releaseUnreachableSamples();
    letGoOfProgramStatement();
  };
  while (frames.size() > 1 || frames.back().next < frames.back().statements->size()) {
    ListFrame& frame = frames.back();
    if (frame.next == frame.statements->size()) {
      closeNested();
      continue;
    }
    const std::size_t i = frame.next++;
    const NodePtr& current = (*frame.statements)[i];
    if (current && current->type == eSTMTLIST) {
      // What evalStmt does before it hands the list to this function.
      setLineNr(current->line);
      chargeWork();
      checkNativeStack();
      const std::size_t separatorAt = name.size();
      if (i != 0) appendName(", ");
      frames.emplace_back(current->children, result->values.size(), separatorAt);
      continue;
    }
    if (i + 1 < frame.statements->size()) {
      if (const Expression* next = (*frame.statements)[i + 1].get()) {
        prefetchNextStatement(current.get(), next);
      }
    }
    const ResultPtr statement = evalStmt(current, scope);
    if (!statement) {
      // Ends this list only; an enclosing list goes on after it.
      warningMessage(ErrorMessages::format(kEmptyList, "statement"));
      if (frames.size() == 1) return finish();
      closeNested();
      continue;
    }
    const std::size_t outerIndex = frames.size() == 1 ? i : frames.front().next - 1;
    const bool returned = statement->returned;
    const bool hasValues = !statement->values.empty();
    if (isProgram && frames.size() == 1) result->values.clear();
    takeEntriesAndValues(*result, statement, outerIndex, frames.front().statements->size(),
                         sourceBytes_);
    chargeWork(0);
    if (returned) {
      if (current->type == eCOMMAND && current->command == eRETURN && i + 1 < frame.statements->size()) {
        const NodePtr& next = (*frame.statements)[i + 1];
        warningMessage(errMsg[kUnreachable], next && next->line >= 0 ? next->line : currentLine);
      }
      // Each list the return leaves hands its enclosing list, as its own
      // result, the values it collected; the last of them becomes the return
      // value again.
      scope->setReturnValue(hasValues ? result->values.back().value : Value());
      if (frames.size() > 1) name.resize(frames[1].nameStart);
      while (frames.size() > 1) {
        const bool collected = result->values.size() > frames.back().valuesStart;
        frames.pop_back();
        scope->setReturnValue(collected ? result->values.back().value : Value());
      }
      result->returned = true;
      return finish();
    }
    if (i != 0) appendName(", ");
    appendName(statement->name);
    frame.chain.add(statement->node);
    // The waves this statement made but did not keep need no samples any more.
    wavetableFront->releaseUnreachableSamples();
    letGoOfProgramStatement();
  }
  return finish();
}

}  // namespace vexil
