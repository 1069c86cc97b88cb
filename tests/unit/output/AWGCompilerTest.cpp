// The compile driver: the assembler text it renders, its checks before and
// after a compilation, the report, the callbacks, and the outputs it writes.

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../foundation/TempFolder.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "foundation/Exception.hpp"
#include "output/AWGCompiler.hpp"
#include "output/AWGCompilerImpl.hpp"
#include "output/ProgramMetadata.hpp"

namespace vexil {
namespace {

AWGCompilerConfig configFor(AwgDeviceType type) {
  AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(type);
  config.fifoPlayMode = type == AwgDeviceType::VANTOR;
  config.memoryOffset = type == AwgDeviceType::RASKKA || type == AwgDeviceType::RASKTE
                            ? 0xD0000000
                            : (type == AwgDeviceType::VANTOR ? 0x80000000 : 0);
  config.sampleFormat = type == AwgDeviceType::RASKKA || type == AwgDeviceType::RASKTE
                            ? SampleFormat::Tarvik
                            : SampleFormat::Monder16;
  return config;
}

std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const QXAWGCompilerException& failure) {
    return failure.what();
  }
  return "(no exception)";
}

Assembler label(const std::string& name) {
  Assembler entry(Assembler::LABEL);
  entry.label = name;
  return entry;
}

Assembler nop() { return Assembler(Assembler::NOP); }

TEST(AWGCompilerText, LabelsShareTheLineOfTheNextInstruction) {
  Assembler deleted(Assembler::EMPTY);
  const std::vector<Assembler> program = {label("start"), nop(),        deleted, label("loop"),
                                          nop(),          nop(),        label("a"),
                                          label("labelten"), nop(),     label("end")};
  EXPECT_EQ(AWGCompilerImpl::renderAssemblerText(InstructionRefs(program)),
            "start:  \tnop\n"
            "loop:   \tnop\n"
            "        \tnop\n"
            "a:      labelten:\tnop\n"
            "end:    ");
}

TEST(AWGCompiler, FifoPlayModeMustMatchTheTarget) {
  struct Case {
    AwgDeviceType type;
    bool fifo;
    std::string expected;
  };
  const Case cases[] = {
      {AwgDeviceType::KELMDI, true, "FIFO play mode is not supported on device type 'KELMDI'"},
      {AwgDeviceType::KELMFO, true,
       "FIFO play mode is not supported on device type 'KELMFO (SG)'"},
      {AwgDeviceType::VANTOR, false, "FIFO play mode is required on device type 'VANTOR'"},
  };
  for (const Case& c : cases) {
    AWGCompilerConfig config = configFor(c.type);
    config.fifoPlayMode = c.fifo;
    AWGCompiler compiler(config);
    EXPECT_EQ(messageOf([&] { compiler.compileString("var i = 0;\n"); }), c.expected);
    EXPECT_EQ(compiler.getCompileReport(), "");
  }
}

TEST(AWGCompiler, ReportHoldsEveryErrorLineAfterAFailedCompile) {
  const AWGCompilerConfig config = configFor(AwgDeviceType::KELMDI);
  AWGCompiler compiler(config);
  EXPECT_EQ(messageOf([&] { compiler.compileString("var a = 1;\nb = 2;\nc = 3;\n"); }),
            "Compiler error while evaluating sequence");
  const std::string report = compiler.getCompileReport();
  EXPECT_EQ(report.rfind("Compiler Error (line: 2): ", 0), 0u) << report;
  EXPECT_NE(report.find("\nCompiler Error (line: 3): "), std::string::npos) << report;
  EXPECT_EQ(report.back(), '\n');
  // A later successful compile starts a new report.
  compiler.compileString("var i = 0;\n");
  EXPECT_EQ(compiler.getCompileReport(), "");
}

TEST(AWGCompiler, SyntaxErrorNeverWritesAnImage) {
  const AWGCompilerConfig config = configFor(AwgDeviceType::KELMDI);
  AWGCompiler compiler(config);
  EXPECT_NE(messageOf([&] { compiler.compileString("var x = ;\n"); }), "(no exception)");
  std::ostringstream image;
  compiler.writeToStream(image, "output");
  EXPECT_TRUE(image.str().empty());
}

// A program of `words` machine words on a target: an unrolled loop of adds,
// each one word, plus the frame of the program.
std::string programOfAdds(int adds) {
  return "var x = 0;\ncvar i;\nfor (i = 0; i < " + std::to_string(adds) +
         "; i++) {\n  x = x + 1;\n}\n";
}

TEST(AWGCompiler, ProgramLargerThanInstructionMemoryIsRefused) {
  const AWGCompilerConfig config = configFor(AwgDeviceType::RASKKA);
  AWGCompiler compiler(config);
  EXPECT_EQ(messageOf([&] { compiler.compileString(programOfAdds(1100)); }),
            "Compiler error while generating assembly");
  const std::string report = compiler.getCompileReport();
  EXPECT_NE(report.find("Compiler Error: program is too large to fit into memory - has "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(" instructions, maximum is 1024\n"), std::string::npos) << report;
}

class CountingProgress : public ProgressCallback {
 public:
  void setProgress(double progress) override { seen.push_back(progress); }
  std::vector<double> seen;
};

TEST(AWGCompiler, ProgressEndsAtOneOnlyAfterSuccess) {
  const AWGCompilerConfig config = configFor(AwgDeviceType::KELMDI);
  auto progress = std::make_shared<CountingProgress>();
  AWGCompiler compiler(config);
  compiler.setProgressCallback(progress);
  compiler.compileString("var i = 0;\n");
  ASSERT_FALSE(progress->seen.empty());
  EXPECT_EQ(progress->seen.front(), 0.0);
  EXPECT_EQ(progress->seen.back(), 1.0);

  progress->seen.clear();
  messageOf([&] { compiler.compileString("b = 2;\n"); });
  EXPECT_EQ(std::count(progress->seen.begin(), progress->seen.end(), 1.0), 0);

  // An expired receiver is skipped.
  progress.reset();
  EXPECT_NO_THROW(compiler.compileString("var i = 0;\n"));
}

TEST(AWGCompiler, CompileFileReadsTheSourceOrRefusesAMissingPath) {
  testing_support::TempFolder folder;
  const std::string missing = (folder.path() / "missing.vesl").string();
  const AWGCompilerConfig config = configFor(AwgDeviceType::KELMDI);
  AWGCompiler compiler(config);
  EXPECT_EQ(messageOf([&] { compiler.compileFile(missing); }),
            "Input file '" + missing + "' does not exist");

  const std::string source = (folder.path() / "prog.vesl").string();
  std::ofstream(source) << "var i = 0;\n";
  compiler.compileFile(source);
  std::ostringstream image;
  compiler.writeToStream(image, "out");
  std::string escaped = source;
  for (std::size_t at = 0; (at = escaped.find('/', at)) != std::string::npos; at += 2)
    escaped.insert(at, "\\");
  EXPECT_NE(image.str().find("\"source\":\"" + escaped + "\""), std::string::npos);

  // A folder reads as the empty text: a program without words, nothing to write.
  compiler.compileFile(folder.path().string());
  std::ostringstream empty;
  EXPECT_EQ(messageOf([&] { compiler.writeToStream(empty, "out"); }),
            "nothing to write, empty input");
}

TEST(AWGCompiler, CompressedSectionsHoldZlibStreams) {
  AWGCompilerConfig config = configFor(AwgDeviceType::KELMDI);
  config.compressSections = true;
  const std::string source = "var i = 0;\nwhile (i < 3) { i = i + 1; }\n";
  AWGCompiler compiler(config);
  compiler.compileString(source);
  std::ostringstream image;
  compiler.writeToStream(image, "out");
  const std::string bytes = image.str();
  EXPECT_NE(bytes.find(compressSourceString(source, "out")), std::string::npos);
  EXPECT_EQ(bytes.find(source), std::string::npos);
}

TEST(AWGCompiler, AssemblerListingFileHasTheHeaderThenTheText) {
  testing_support::TempFolder folder;
  const std::string path = (folder.path() / "prog.asm").string();
  const AWGCompilerConfig config = configFor(AwgDeviceType::KELMDI);
  AWGCompiler compiler(config);
  EXPECT_EQ(messageOf([&] { compiler.writeAssemblerToFile(path); }),
            "nothing to write, empty input");
  compiler.compileString("var i = 0;\n");
  compiler.writeAssemblerToFile(path);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[0], "//" + std::string(78, '*'));
  EXPECT_EQ(lines[1], "// " + path);
  EXPECT_EQ(lines[2], "//" + std::string(78, '-'));
  EXPECT_EQ(lines[4], "// This file was generated automatically, do not edit!");
  EXPECT_EQ(lines[6], "// Compiler    : qxAWG Compiler Version 24.04.60606");
  EXPECT_EQ(lines[7].rfind("// Created     : ", 0), 0u);
  EXPECT_EQ(lines[9], "//" + std::string(78, '*'));
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "");
  // The text itself, then one more line feed.
  EXPECT_FALSE(lines[12].empty());
  EXPECT_EQ(lines.back(), "");
}

TEST(AWGCompiler, WritingTwiceGivesTheSameImage) {
  const AWGCompilerConfig config = configFor(AwgDeviceType::VANTOR);
  AWGCompiler compiler(config);
  compiler.compileString("var i = 0;\n");
  std::ostringstream first, second;
  compiler.writeToStream(first, "out");
  compiler.writeToStream(second, "out");
  EXPECT_EQ(first.str(), second.str());
  EXPECT_FALSE(first.str().empty());
}

}  // namespace
}  // namespace vexil
