#include "compiler/Compiler.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>

#include <boost/numeric/conversion/converter_policies.hpp>

#include "builtins/CustomFunctions.hpp"
#include "codegen/AsmCommands.hpp"
#include "codegen/AsmOptimize.hpp"
#include "codegen/Node.hpp"
#include "codegen/OptimizeException.hpp"
#include "compiler/EvaluationStack.hpp"
#include "foundation/AppendElements.hpp"
#include "foundation/CompilationMemory.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "frontend/GlobalResources.hpp"
#include "frontend/StaticResources.hpp"
#include "waves/Waveform.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WavetableFront.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {

namespace {

constexpr int kInvalidDevice = 40;
constexpr int kUnexpectedError = 256;
constexpr int kDumpNotWritable = 148;

const std::string kListingRule(47, '-');

// Writes a debug listing's title and its rule to standard output.
void printTitle(const std::string& title) { std::cout << title << kListingRule << "\n"; }

// The samples the target's waves may hold together, played or not.
std::uint64_t targetWaveSampleBudget(const DeviceConstants& constants) {
  const std::uint64_t bits = std::max<std::uint64_t>(constants.sampleBits, 1);
  return waveformBudgetBytes(constants) * 8 / bits;
}

}  // namespace

// The dump files of a compilation. A file that cannot be opened ends the
// compilation; a failure while writing is not reported.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw QXAWGCompilerException(ErrorMessages::format(kDumpNotWritable, path));
  out << text;
}

Compiler::Compiler(const AWGCompilerConfig& configuration, const DeviceConstants& constants,
                   std::shared_ptr<WavetableFront> wavetable)
    : config(configuration), deviceConstants(constants), wavetableFront(std::move(wavetable)) {
  auto warnAtCurrentLine = [this](const std::string& text) { warningMessage(text, -1); };
  asmCommands = std::make_shared<AsmCommands>(config, wavetableFront, warnAtCurrentLine);
  waveformGenerator = std::make_shared<WaveformGenerator>(wavetableFront, warnAtCurrentLine);
  waveformGenerator->sampleAdmission = [this](std::uint64_t samples) { admitWaveSamples(samples); };
  waveformGenerator->workCharge = [this](std::uint64_t operations) {
    const WorkRate rate = limits_.filterRate;
    chargeWork(operations / std::max<std::uint64_t>(rate.per, 1) * rate.units);
  };
  customFunctions = std::make_shared<CustomFunctions>(config, deviceConstants, wavetableFront,
                                                      waveformGenerator, asmCommands,
                                                      warnAtCurrentLine);
  wavetableFront->setWarningCallback(
      [this](const std::string& text, int line) { warningMessage(text, line); });
  parserContext.setErrorCallback(
      [this](std::int32_t line, const std::string& text) { parserMessage(line, text); });
  setLimits(limits_);
  // The thread's counts of work before this compiler count nothing.
  nodeMeter_.seen = static_cast<std::uint64_t>(std::max(Node::idCounter_, 0));
  scopeMeter_.seen = detail::threadScopeWork();
  moveMeter_.seen = threadAppendedElements();
}

Compiler::~Compiler() = default;

void Compiler::setLimits(const Limits& limits) {
  limits_ = limits;
  waveSampleBudget_ = limits_.waveSampleBudget != 0 ? limits_.waveSampleBudget
                                                     : targetWaveSampleBudget(deviceConstants);
}

void Compiler::reset() {
  errorFlag = false;
  errorCount = 0;
  checkOnlyDepth = 0;
  messages.clear();
}

void Compiler::setLineNr(int line) {
  currentLine = line;
  asmCommands->lineNr = line;
  wavetableFront->setLineNr(line);
}

void Compiler::setCancelCallback(std::weak_ptr<CancelCallback> callback) {
  cancelCallback = std::move(callback);
  waveformGenerator->cancelCallback = cancelCallback;
}

void Compiler::setProgressCallback(std::weak_ptr<ProgressCallback> callback) {
  progressCallback = std::move(callback);
}

bool Compiler::cancelRequested() const {
  const auto callback = cancelCallback.lock();
  return callback && callback->isCancelled();
}

std::string Compiler::unifyLineEndings(std::string_view text) {
  if (text.find("\r\n") != std::string::npos) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      unified.push_back(text[i]);
    }
    return unified;
  }
  if (text.find('\r') == std::string::npos) return std::string(text);
  std::string unified(text);
  std::replace(unified.begin(), unified.end(), '\r', '\n');
  return unified;
}

Expression::Ptr Compiler::parse(std::string_view text) {
  VeslParserContext::ParseOutcome outcome = parserContext.parse(text);
  if (!outcome.scannerCreated) throw CompilerException("Lexer error while parsing sequence");
  if (parserContext.hadSyntaxError()) throw CompilerException("Syntax error while parsing sequence");
  sourceBytes_ = text.size();
  // Only the annotated listing quotes source lines: without it a long
  // program's text need not be held a second time, nor its lines indexed.
  if (!config.annotateSource) return std::move(outcome.root);
  const std::string_view parsed = sourceTexts.emplace_back(text);
  sourceLines.reserve(sourceLines.size() + std::count(parsed.begin(), parsed.end(), '\n') + 1);
  std::size_t start = 0;
  while (start < parsed.size()) {
    const std::size_t end = parsed.find('\n', start);
    if (end == std::string_view::npos) {
      sourceLines.emplace_back(parsed.substr(start));
      break;
    }
    sourceLines.emplace_back(parsed.substr(start, end - start));
    start = end + 1;
  }
  return std::move(outcome.root);
}

// ---- Pipeline ----

Compiler::CompileResult Compiler::compile(std::string_view source) {
  reset();
  if (config.deviceIndex >= config.deviceCount) {
    throw CompilerException(
        ErrorMessages::format(kInvalidDevice, config.deviceIndex, config.deviceCount));
  }
  CompileResult result;
  // Evaluation recurses over the syntax tree; a stack of its own keeps deep
  // programs at the evaluator's diagnostics instead of the end of the stack.
  runWithLargeStack(limits_.stackSize, [&](std::uintptr_t stackLimit) {
    stackLimit_ = stackLimit;
    result = compileOnThisThread(source);
  });
  return result;
}

std::shared_ptr<WavetableIR> Compiler::makeWavetableIR() const {
  // The dump and the serialisation check write the samples of every wave.
  wavetableFront->restoreReleasedSamples(config.wavetableDumpPath || config.serializationCheck);
  return std::make_shared<WavetableIR>(*wavetableFront, deviceConstants, config.memoryOffset,
                                       static_cast<std::uint64_t>(config.waveformCacheSize),
                                       config.waveformCacheDir, cancelCallback);
}

Compiler::CompileResult Compiler::emptyOutcome() { return {{}, makeWavetableIR()}; }

Compiler::CompileResult Compiler::compileOnThisThread(std::string_view source) {
  AsmList::Asm::resetUniqueID();
  workSpent_ = 0;
  entryMeter_ = {};
  nodeMeter_ = {static_cast<std::uint64_t>(std::max(Node::idCounter_, 0))};
  moveMeter_ = {threadAppendedElements()};
  scopeMeter_ = {detail::threadScopeWork()};
  sampleMeter_ = {};
  waveSamplesSpent_ = 0;
  countedWaveSamples_.clear();
  cancelled_ = false;
  std::shared_ptr<ProgressCallback> progress = progressCallback.lock();
  if (!progress) progress = std::make_shared<ProgressCallback>();
  progress->setProgress(0.0);

  // Most texts have no CR: parse them as they are instead of a copy.
  const Expression::Ptr root =
      source.find('\r') == std::string::npos ? parse(source) : parse(unifyLineEndings(source));
  if (!root || cancelRequested()) return emptyOutcome();
  if (config.debugPrint & AWGCompilerConfig::PrintSyntaxTree) {
    printTitle("Generated Abstract Syntax Tree:\n");
    printAST(root, "");
  }

  staticScope_ = std::make_shared<StaticResources>(
      [this](const std::string& text) { warningMessage(text, -1); });
  staticScope_->init(config, deviceConstants);
  auto globalScope = std::make_shared<GlobalResources>(staticScope_);
  globalScope->keepsSubScopes = (config.debugPrint & AWGCompilerConfig::PrintScopes) != 0;
  customFunctions->globalScope = globalScope;
  evalDepth = 0;
  programRoot_ = root.get();
  ResultPtr body;
  try {
    body = evaluateProgram(root, globalScope);
  } catch (...) {
    programRoot_ = nullptr;
    throw;
  }
  programRoot_ = nullptr;
  if (errorFlag) throw CompilerException("Compiler error while evaluating sequence");
  if (!body || cancelled_) return emptyOutcome();
  // Past the evaluation only the scope print reads the scopes. A long
  // program's names would otherwise stay through the whole assembly, whose
  // planning and optimising set the compilation's peak memory.
  const bool hasMain = globalScope->hasMain();
  if (!(config.debugPrint & AWGCompilerConfig::PrintScopes)) {
    customFunctions->globalScope.reset();
    globalScope.reset();
  }
  return assembleProgram(body, hasMain, globalScope);
}

Compiler::ResultPtr Compiler::evaluateProgram(const NodePtr& root, const ScopePtr& globalScope) {
  try {
    ResultPtr result = evaluate(root, globalScope);
    // What the last nodes did after their own charge (the program's entries
    // carried up, the samples of a last waveform) counts as well.
    chargeWork(0);
    return result;
  } catch (const EvaluationCancelled&) {
    cancelled_ = true;
    return nullptr;
  } catch (const ResourcesException& e) {
    errorMessage(e.what());
    throw CompilerException("Internal compiler error");
  } catch (const boost::numeric::bad_numeric_cast& e) {
    errorMessage(e.what());
    throw CompilerException("Numeric error in sequence");
  } catch (const std::exception& e) {
    errorMessage(e.what());
    throw CompilerException("Error in sequence");
  } catch (...) {
    errorMessage(errMsg[kUnexpectedError]);
    throw CompilerException("Error in sequence");
  }
}

namespace {

// Sets the parent link of every node reachable from `root` through `next`,
// `branches` and `loop` to the node it was reached from.
void linkParents(const std::shared_ptr<Node>& root) {
  // The walk only reads the owning links, so it holds pointers to them
  // instead of counted copies.
  std::vector<const std::shared_ptr<Node>*> pending{&root};
  while (!pending.empty()) {
    const std::shared_ptr<Node>& node = *pending.back();
    pending.pop_back();
    auto adopt = [&](const std::shared_ptr<Node>& child) {
      if (!child) return;
      child->parent = node;
      pending.push_back(&child);
    };
    adopt(node->next);
    for (const auto& branch : node->branches) adopt(branch);
    adopt(node->loop);
  }
}

}  // namespace

// The list dump and the serialisation check.
void Compiler::dumpAndRoundTrip(AsmList& list, AsmList::Asm& placeholder) {
  if (config.assemblerDumpPath) writeFile(*config.assemblerDumpPath, list.serialize());
  if (!config.serializationCheck) return;
  AsmList::Asm::resetUniqueID();
  Node::resetIdCounter();
  list = AsmList::deserialize(list.serialize());
  placeholder = list.entries.at(1);
}

Compiler::CompileResult Compiler::assembleProgram(const ResultPtr& body, bool hasMain,
                                                  const ScopePtr& printedScope) {
  asmCommands->lineNr = 0;
  AsmList::Asm start = asmCommands->asmLabel(Resources::newLabel("start"));
  AsmList::Asm placeholder = asmCommands->asmLoadPlaceholder();
  placeholder.node =
      makeNode(Node::LOAD, static_cast<int>(placeholder.id), config.deviceCount);
  placeholder.node->next = hasMain && mainNode ? mainNode : body->node;
  linkParents(placeholder.node);
  // The body's entries are not needed after this when nothing else holds
  // them: the program takes their list over and puts the two frame entries
  // in front, which reuses the list's memory instead of moving the whole
  // program into a new one.
  if (body.use_count() == 1) {
    program.entries = std::move(body->asmEntries);
  } else {
    program.entries = body->asmEntries;
  }
  // The evaluation leaves two blanks in front of the program's list for
  // these: entries without an id, which nothing else it makes is. A list
  // without them gets the two inserted.
  const auto blank = [](const AsmList::Asm& entry) {
    return entry.id == -1 && entry.assembler.command == Assembler::EMPTY && !entry.node;
  };
  if (program.entries.size() >= 2 && blank(program.entries[0]) && blank(program.entries[1])) {
    program.entries[0] = std::move(start);
    program.entries[1] = placeholder;
    // Room for the three closing entries.
    program.entries.reserve(program.entries.size() + 3);
  } else {
    // Room for the two entries in front and the three closing ones.
    program.entries.reserve(program.entries.size() + 5);
    program.entries.insert(program.entries.begin(), {std::move(start), placeholder});
  }
  program.append(asmCommands->wwvf());
  program.append(asmCommands->nop());
  program.append(asmCommands->end());

  AsmOptimize optimizer(
      static_cast<int>(deviceConstants.registerCount), static_cast<OptMode>(config.optMode),
      [this](const std::string& text, int line) { errorMessage(text, line); },
      [this](const std::string& text, int line) { infoMessage(text, line); });
  optimizer.cancelCallback = cancelCallback;
  program = optimizer.optimizePreWaveform(std::move(program));
  dumpAndRoundTrip(program, placeholder);

  auto planned = runPrefetcher(makeWavetableIR(), program, asmCommands, placeholder,
                               deviceConstants, config);
  program = std::move(planned.first);
  // The optimiser takes the program over. Only the listing the error path
  // prints needs the program as it was before, so only then is it copied.
  std::optional<AsmList> beforeOptimizing;
  if (config.debugPrint & AWGCompilerConfig::PrintOutputFile) {
    beforeOptimizing = program;
  } else {
    releasePlayTree(body, placeholder);
  }
  try {
    program = optimizer.optimizePostWaveform(std::move(program));
  } catch (const OptimizeException& e) {
    if (beforeOptimizing) program = std::move(*beforeOptimizing);
    errorMessage(e.what(), e.line() < 0 ? currentLine : e.line());
  }
  if (config.deviceType == static_cast<std::int32_t>(AwgDeviceType::RASKKA) ||
      config.deviceType == static_cast<std::int32_t>(AwgDeviceType::RASKTE)) {
    // The start-up stores belong to the frame: line 0.
    asmCommands->lineNr = 0;
    const AsmList startUp = asmCommands->unsyncTarvik();
    program.entries.insert(program.entries.begin(), startUp.entries.begin(), startUp.entries.end());
  }
  if (config.annotateSource) annotateSource();
  if (config.debugPrint & AWGCompilerConfig::PrintOutputFile) {
    printTitle("\nOutput file:\n");
    program.print(false, std::cout, true);
  }
  if (errorFlag) throw CompilerException("Compiler error while assembling output file");
  if (printedScope) printedScope->printAll();

  dropDeletedEntries();
  InstructionRefs instructions;
  instructions.reserve(program.entries.size());
  for (const AsmList::Asm& entry : program.entries) {
    if (entry.assembler.command != Assembler::EMPTY) instructions.push_back(entry.assembler);
  }
  usesDeviceSampleRate = staticScope_->usesDeviceSampleRate;
  return {std::move(instructions), std::move(planned.second)};
}

void Compiler::releasePlayTree(const ResultPtr& body, AsmList::Asm& placeholder) {
  for (AsmList::Asm& entry : program.entries) entry.node.reset();
  placeholder.node.reset();
  body->node.reset();
  mainNode.reset();
}

// By now a long program's list is about half deleted entries. Where its room
// is a mapping of its own, the instructions close up and the room they leave
// goes back to the system before the driver writes the assembler text, the
// machine words and the image. The compilation's peak lies earlier, in the
// load planning; closing up still pays, since the walks of the output then
// read half the list, and the pages handed back here would otherwise be
// unmapped at the end at the same cost. A shorter list keeps its room: its
// block is one the thread may keep for its next compilation
// (foundation/CompilationMemory.hpp), which would only fault the pages handed
// back here in again.
void Compiler::dropDeletedEntries() {
  AsmList::Entries& entries = program.entries;
  const std::size_t roomBytes = entries.capacity() * sizeof(AsmList::Asm);
  if (roomBytes <= kKeptBlockBytes) return;
  std::erase_if(entries, [](const AsmList::Asm& entry) {
    return entry.assembler.command == Assembler::EMPTY;
  });
  releaseUnusedRoom(entries.data(), entries.size() * sizeof(AsmList::Asm), roomBytes);
}

void Compiler::annotateSource() {
  int last = 0;
  for (AsmList::Asm& entry : program.entries) {
    const int line = entry.line;
    if (line == 0) {
      last = 0;
      continue;
    }
    if (line < 0 || line == last) continue;
    if (static_cast<std::size_t>(line) > sourceLines.size()) continue;
    const std::string_view text = sourceLines[line - 1];
    if (text.empty()) continue;
    const int command = entry.assembler.command;
    if (command == Assembler::EMPTY || command == Assembler::NOP || command == Assembler::LABEL) {
      continue;
    }
    std::string comment = std::to_string(line) + ": ";
    comment += text;
    entry.assembler.comment = comment;
    last = line;
  }
}

AsmList::Asm Compiler::newPlaceholder(Node::NodeType type) {
  switch (type) {
    case Node::LOAD: return asmCommands->asmLoadPlaceholder();
    case Node::BRANCH: return asmCommands->asmBranchNode();
    case Node::LOOP: return asmCommands->asmLoopNode();
    default: return AsmList::Asm(type, asmCommands->lineNr, config.deviceCount);
  }
}

// ---- Limits ----

std::uint64_t Compiler::WorkMeter::unitsSince(std::uint64_t now, WorkRate rate) {
  // A count that went back (a list read back restarts the entry ids) starts afresh.
  if (now < seen) seen = now;
  const std::uint64_t per = std::max<std::uint64_t>(rate.per, 1);
  // Most charges follow less work than one unit: no division then.
  if (now - seen < per) return 0;
  const std::uint64_t whole = (now - seen) / per;
  seen += whole * per;
  return whole * rate.units;
}

std::uint64_t Compiler::sideWork() {
  const auto entries = static_cast<std::uint64_t>(std::max(AsmList::Asm::peekUniqueID(), 0));
  if (entries > limits_.entryLimit) {
    throw CompilerLimitException("the program makes too many instructions to compile (more than " +
                                 std::to_string(limits_.entryLimit) + " entries)");
  }
  const auto nodes = static_cast<std::uint64_t>(std::max(Node::idCounter_, 0));
  return entryMeter_.unitsSince(entries, limits_.entryRate) +
         nodeMeter_.unitsSince(nodes, limits_.nodeRate) +
         moveMeter_.unitsSince(threadAppendedElements(), limits_.moveRate) +
         scopeMeter_.unitsSince(detail::threadScopeWork(), limits_.scopeRate) +
         sampleMeter_.unitsSince(waveSamplesSpent_, limits_.sampleRate);
}

void Compiler::chargeWork(std::uint64_t units) {
  workSpent_ += units + sideWork();
  if (workSpent_ <= limits_.workBudget) return;
  throw CompilerLimitException(workBudgetExceeded());
}

std::string Compiler::workBudgetExceeded() const {
  return "the program needs too much evaluation work to compile (more than " +
         std::to_string(limits_.workBudget) +
         " units of evaluated expressions, loop passes, inlined calls, instructions, scopes and "
         "waveform samples)";
}

std::uint64_t Compiler::workBudgetSamples() const {
  const WorkRate rate = limits_.sampleRate;
  if (rate.units == 0) return UINT64_MAX;
  const std::uint64_t per = std::max<std::uint64_t>(rate.per, 1);
  const std::uint64_t units = limits_.workBudget / rate.units;
  return units > UINT64_MAX / per ? UINT64_MAX : units * per + (per - 1);
}

std::uint64_t Compiler::uncountedWaveSamples() const {
  const auto& waves = wavetableFront->manager().waveforms();
  std::uint64_t samples = 0;
  for (std::size_t i = countedWaveSamples_.size(); i < waves.size(); ++i) {
    samples += waves[i]->signal.data.size();
  }
  return samples;
}

void Compiler::admitWaveSamples(std::uint64_t samples) {
  // What `checkWaveMemory` would count after this node, then the next charge
  // of work: the same errors, only before gigabytes of samples are made for
  // them. Counting nothing here keeps the counts exactly as they were.
  const std::uint64_t made = uncountedWaveSamples() + samples;
  if (made > waveSampleBudget_ - std::min(waveSamplesSpent_, waveSampleBudget_)) {
    throw CompilerLimitException(waveSamplesExceeded(waveSamplesSpent_ + made, waveSampleBudget_));
  }
  chargeWork(0);
  const WorkRate rate = limits_.sampleRate;
  const std::uint64_t whole = made / std::max<std::uint64_t>(rate.per, 1);
  const std::uint64_t left = limits_.workBudget - workSpent_;
  if (rate.units != 0 && whole > left / rate.units) {
    throw CompilerLimitException(workBudgetExceeded());
  }
}

void Compiler::checkWaveMemory(const std::shared_ptr<WaveformFront>& recent) {
  const auto& waves = wavetableFront->manager().waveforms();
  if (countedWaveSamples_.size() == waves.size() && !recent) return;
  for (std::size_t i = countedWaveSamples_.size(); i < waves.size(); ++i) {
    countedWaveSamples_.push_back(waves[i]->signal.data.size());
    waveSamplesSpent_ += countedWaveSamples_.back();
  }
  if (recent) {
    const auto& index = wavetableFront->manager().nameIndex();
    const auto found = index.find(recent->name);
    if (found != index.end() && found->second < countedWaveSamples_.size()) {
      std::uint64_t& counted = countedWaveSamples_[found->second];
      waveSamplesSpent_ += waves[found->second]->signal.data.size() - counted;
      counted = waves[found->second]->signal.data.size();
    }
  }
  if (waveSamplesSpent_ <= waveSampleBudget_) return;
  throw CompilerLimitException(waveSamplesExceeded(waveSamplesSpent_, waveSampleBudget_));
}

std::string Compiler::waveSamplesExceeded(std::uint64_t held, std::uint64_t budget) {
  return "the waveforms of the program hold " + std::to_string(held) +
         " samples together, more than the " + std::to_string(budget) +
         " that one compilation may hold";
}

void Compiler::checkNativeStack() const {
  const char marker = 0;
  if (stackLimit_ == 0 || reinterpret_cast<std::uintptr_t>(&marker) > stackLimit_) return;
  throw CompilerLimitException("the program nests too deeply to be evaluated");
}

}  // namespace vexil
