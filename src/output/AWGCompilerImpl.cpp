/*
 * Compiles one program text and keeps what the writers need. The steps are a play-mode check
 * against the device, the evaluator's compile, rendering the assembler text, assembling it to
 * machine words, then checking the word and waveform counts against the device limits. Every
 * failure is raised as `QXAWGCompilerException`, after its diagnostic has been recorded for the
 * report. Waveform intake messages build up over `addWaveforms` calls, while compile messages are
 * cleared at each compilation.
 */
#include "output/AWGCompilerImpl.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <boost/throw_exception.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "output/WaveformFileIntake.hpp"
#include "waves/WavetableFront.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {

namespace {

constexpr int kFifoNotSupported = 217;
constexpr int kFifoRequired = 218;
constexpr int kProgramTooLarge = 12;
constexpr int kTooManyWaveforms = 240;
constexpr int kInputFileMissing = 113;
constexpr const char* kGenerationFailed = "Compiler error while generating assembly";
constexpr std::size_t kLabelColumn = 8;

[[noreturn]] void abortCompilation(const std::string& text) {
  BOOST_THROW_EXCEPTION(QXAWGCompilerException(text));
}

}  // namespace

// The members are built in declaration order, and `constants_` comes before the wave tables,
// evaluator and assembler that are given it; declaring it later would hand them an unbuilt object.
AWGCompilerImpl::AWGCompilerImpl(const AWGCompilerConfig& config)
    : config_(config),
      constants_(getDeviceConstants(static_cast<AwgDeviceType>(config.deviceType))),
      wavetableFront_(std::make_shared<WavetableFront>(
          constants_, config.memoryOffset, config.waveformCacheSize, config.waveformCacheDir)),
      compiler_(config_, constants_, wavetableFront_),
      assembler_(constants_) {}

AWGCompilerImpl::~AWGCompilerImpl() = default;

void AWGCompilerImpl::checkFifoPlayMode() const {
  // A config that asks for FIFO mode on a device without it gets "not supported", and one that
  // leaves it off on a device that needs it gets "required".
  if (config_.fifoPlayMode == constants_.fifoPlayMode) return;
  const int messageId = config_.fifoPlayMode ? kFifoNotSupported : kFifoRequired;
  abortCompilation(ErrorMessages::format(
      messageId, AWGCompilerConfig::getAwgDeviceTypeString(config_.deviceType)));
}

// Called on both failure and success, so the messages produced before a compiler exception still
// reach the report.
void AWGCompilerImpl::appendCompilerMessages() {
  std::vector<CompilerMessage> messages = compiler_.getCompileMessages();
  compileMessages_.insert(compileMessages_.end(), std::make_move_iterator(messages.begin()),
                          std::make_move_iterator(messages.end()));
}

void AWGCompilerImpl::compileString(std::string source) {
  ownedSource_ = std::move(source);
  // `sourceText_` views `ownedSource_`, so the view has to be set again after every assignment to
  // that string.
  sourceText_ = ownedSource_;
  compileSourceText();
}

void AWGCompilerImpl::compileBorrowedString(std::string_view source) {
  // Clearing the owned text drops a previous compilation's copy, and the view then points at the
  // caller's text alone.
  ownedSource_.clear();
  sourceText_ = source;
  compileSourceText();
}

void AWGCompilerImpl::compileSourceText() {
  checkFifoPlayMode();
  compileMessages_.clear();

  Compiler::CompileResult result;
  try {
    result = compiler_.compile(sourceText_);
  } catch (const CompilerException& failure) {
    appendCompilerMessages();
    const std::string text = failure.what();
    // An exception with empty text still aborts with a readable message.
    abortCompilation(text.empty() ? "Compiler Exception" : text);
  }
  // The pair holds the instruction list first and the wave tables second.
  wavetableIR_ = std::move(result.second);
  assemblerText_ = renderAssemblerText(result.first);
  appendCompilerMessages();

  const bool printMachineCode = config_.debugPrint & AWGCompilerConfig::PrintMachineCode;
  assembler_.assembleAsmList(result.first, printMachineCode ? AWGAssembler::Listing::Keep
                                                            : AWGAssembler::Listing::Skip);
  if (printMachineCode) {
    std::cout << "Generated machine code:\n" << std::string(47, '-') << "\n";
    assembler_.printOpcode(0, std::cout);
  }
  // Runs after assembling, because the word count comes from the assembler's output.
  checkProgramLimits();

  // An unset or expired callback is skipped.
  if (auto progress = progressCallback_.lock()) progress->setProgress(1.0);
}

void AWGCompilerImpl::failWith(int messageId, std::uint64_t count, std::uint64_t limit) {
  compileMessages_.push_back(
      {CompilerMessage::Error, 0, ErrorMessages::format(messageId, count, limit)});
  abortCompilation(kGenerationFailed);
}

void AWGCompilerImpl::checkProgramLimits() {
  const std::uint64_t words = assembler_.getOpcode().size();
  if (words > constants_.instructionMemorySize)
    failWith(kProgramTooLarge, words, constants_.instructionMemorySize);

  std::uint64_t loaded = 0;
  if (wavetableIR_) {
    // Only waveforms that are loaded and have a nonzero length count: of three waves, one not
    // loaded and one of length 0, just 1 counts.
    for (const auto& wave : *wavetableIR_)
      if (wave->load && wave->signal.length != 0) ++loaded;
  }
  if (loaded > constants_.maxWaveforms) failWith(kTooManyWaveforms, loaded, constants_.maxWaveforms);
}

void AWGCompilerImpl::compileFile(const std::string& path) {
  std::error_code error;
  // The `error_code` overload does not throw. A missing path is tested before `error`, so it gets
  // its own message, and any other failure is thrown as a filesystem error.
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found)
    abortCompilation(ErrorMessages::format(kInputFileMissing, path));
  if (error) throw std::filesystem::filesystem_error("status", path, error);

  // A folder or an unreadable file reads as the empty text.
  std::string content;
  if (std::ifstream in{path, std::ios::binary}) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    content = bytes.str();
  }
  // Set before compiling, so the listing header and the arguments metadata name this file.
  sourcePath_ = path;
  compileString(std::move(content));
}

void AWGCompilerImpl::addWaveforms(const std::vector<std::string>& paths) {
  // Paths add up over calls for the arguments metadata.
  waveformPaths_.insert(waveformPaths_.end(), paths.begin(), paths.end());
  std::vector<std::string> warnings;
  const std::vector<std::string> files =
      collectWaveformFiles(paths, config_.waveformCacheDir, warnings);
  // Into the report as well: a caller without a console never sees standard error.
  for (std::string& text : warnings) {
    std::cerr << "Warning: " << text << "\n";
    intakeMessages_.push_back({CompilerMessage::Warning, 0, std::move(text)});
  }
  // The sample and work budgets must be copied from the evaluator before registering, because
  // registration checks the files against them.
  waveformFileSamples_.budget = compiler_.waveSampleBudget();
  waveformFileSamples_.workBudget = compiler_.workBudgetSamples();
  try {
    registerWaveformFiles(files, *wavetableFront_, cancelCallback_.lock(), waveformFileSamples_);
  } catch (const WaveformFilesTooLarge& tooLarge) {
    // `work` picks the work-budget message, and otherwise the sample count and budget are
    // reported.
    const std::string text = tooLarge.work ? compiler_.workBudgetExceeded()
                                           : Compiler::waveSamplesExceeded(tooLarge.samples,
                                                                           tooLarge.budget);
    intakeMessages_.push_back({CompilerMessage::Error, 0, text});
    abortCompilation(text);
  }
}

// The same callback goes to the driver, the evaluator and the wave tables; only the last takes it
// by move.
void AWGCompilerImpl::setCancelCallback(std::weak_ptr<CancelCallback> callback) {
  cancelCallback_ = callback;
  compiler_.setCancelCallback(callback);
  wavetableFront_->setCancelCallback(std::move(callback));
}

void AWGCompilerImpl::setProgressCallback(std::weak_ptr<ProgressCallback> callback) {
  progressCallback_ = callback;
  compiler_.setProgressCallback(std::move(callback));
}

std::string AWGCompilerImpl::getCompileReport() const {
  std::string report;
  // Intake messages come first, then the compilation's, then the assembler's report.
  for (const CompilerMessage& message : intakeMessages_) {
    report += message.str(false);
    report += '\n';
  }
  for (const CompilerMessage& message : compileMessages_) {
    report += message.str(false);
    report += '\n';
  }
  report += assembler_.getReport();
  return report;
}

OwnedString AWGCompilerImpl::renderAssemblerText(const InstructionRefs& program) {
  OwnedString text;
  // A little more than the text of a typical entry: a large program's text
  // then grows at most once instead of a dozen times.
  constexpr std::size_t kTypicalEntryLength = 24;
  // For 1000 entries this reserves 24000 bytes.
  text.reserve(program.size() * kTypicalEntryLength);
  bool afterLabel = false;
  for (const Assembler& entry : program) {
    if (entry.command == Assembler::EMPTY) continue;
    if (entry.command == Assembler::LABEL) {
      const std::size_t start = text.size();
      entry.appendText(text, false);
      // A label shorter than 8 characters is padded with spaces to column 8, so a 3-character
      // label gets 5 spaces. A longer one is not padded, and its instruction follows directly.
      if (text.size() - start < kLabelColumn) text.resize(start + kLabelColumn, ' ');
      afterLabel = true;
      continue;
    }
    // An instruction without a label before it is indented by the full label column, so it lines
    // up with those after short labels.
    if (!afterLabel) text.append(kLabelColumn, ' ');
    afterLabel = false;
    entry.appendText(text, true);
    text += '\n';
  }
  return text;
}

}  // namespace vexil
