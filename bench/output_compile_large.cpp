// Compile time and peak memory of large programs through the whole compile
// entry that the Python function calls (source text to program image and
// report, on a KELMDI core), with `tcc -c` on the same program written in C
// side by side. Each size is compiled in a fresh process of this executable:
// its first call, the median of repeated calls in that process, and the
// process's peak memory. Prints each figure beside its goal:
//   - the largest generated program that fits the instruction memory: first
//     call at most 3x tcc, repeated calls at most 2x tcc;
//   - growth of the compile time per doubling of the statements at most 2.1x
//     from 12,500 to 200,000 statements;
//   - peak memory at most 1 KB per statement at 100,000 statements.
// Programs beyond the instruction memory are refused by the size check after
// the whole compilation and assembly; their times cover everything but the
// image.
//
//   build/bench/bench_output_compile_large [--repeats N] [STATEMENTS...]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "GeneratedProgram.hpp"
#include "device/DeviceConstants.hpp"
#include "output/CompileVesl.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDevice = "KELMDI4";

struct Outcome {
  double seconds = 0.0;
  bool fits = false;  // an image came back
  std::uint32_t words = 0;  // machine words of the image's code
};

std::uint32_t readLittle(const std::string& image, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes && at + i < image.size(); ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + i])) << (8 * i);
  }
  return value;
}

// The size in words of the ELF32 image's ".text" section; 0 when there is none.
std::uint32_t codeWords(const std::string& image) {
  const std::uint32_t sections = readLittle(image, 0x20, 4);
  const std::uint32_t entrySize = readLittle(image, 0x2E, 2);
  const std::uint32_t count = readLittle(image, 0x30, 2);
  const std::uint32_t namesAt = readLittle(image, sections + entrySize * readLittle(image, 0x32, 2) + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t header = sections + static_cast<std::size_t>(entrySize) * i;
    const std::size_t name = namesAt + readLittle(image, header, 4);
    if (image.compare(name, 5, ".text") == 0 && image[name + 5] == '\0') {
      return readLittle(image, header + 20, 4) / 4;
    }
  }
  return 0;
}

Outcome compileOnce(const std::string& program) {
  Outcome outcome;
  const auto start = Clock::now();
  try {
    const vexil::CompileVeslResult result = vexil::compileVesl(program, kDevice, "", 0, "{}");
    outcome.fits = true;
    outcome.words = codeWords(result.image);
  } catch (const std::exception&) {
    // Refused as too large for the instruction memory (or failed otherwise:
    // the machine words then tell).
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// In the fresh process: the first call, then the repeated calls; prints
// "first repeated peakKiB fits words".
int runChild(int statements, int repeats) {
  const std::string program = vexil::bench::generateProgram(statements);
  const Outcome first = compileOnce(program);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::vector<double> again;
  for (int i = 0; i < repeats; ++i) again.push_back(compileOnce(program).seconds);
  std::printf("%.6f %.6f %ld %d %u\n", first.seconds, median(again), usage.ru_maxrss,
              first.fits ? 1 : 0, first.words);
  return 0;
}

struct Measurement {
  int statements = 0;
  double first = 0.0;
  double repeated = 0.0;
  double peakKiB = 0.0;
  bool fits = false;
  std::uint32_t words = 0;
  double tcc = -1.0;
};

Measurement measure(const char* self, int statements, int repeats) {
  Measurement m;
  m.statements = statements;
  const std::string command =
      std::string(self) + " --child " + std::to_string(statements) + " " + std::to_string(repeats);
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return m;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  pclose(child);
  int fits = 0;
  if (read) {
    std::sscanf(line, "%lf %lf %lf %d %u", &m.first, &m.repeated, &m.peakKiB, &fits, &m.words);
  }
  m.fits = fits != 0;
  m.tcc = vexil::bench::tccSeconds(vexil::bench::generateC(statements));
  return m;
}

// Words grow by the same count each round of five statements, so two small
// programs tell the largest that fits the instruction memory.
int largestFittingProgram(std::uint64_t memoryWords) {
  constexpr int kSmall = 1000;
  const Outcome small = compileOnce(vexil::bench::generateProgram(kSmall));
  const Outcome twice = compileOnce(vexil::bench::generateProgram(2 * kSmall));
  if (!small.fits || !twice.fits || twice.words <= small.words) return 0;
  const double perStatement = static_cast<double>(twice.words - small.words) / kSmall;
  const double fixed = small.words - perStatement * kSmall;
  int statements = static_cast<int>((static_cast<double>(memoryWords) - fixed) / perStatement) / 5 * 5;
  while (statements > 0 && !compileOnce(vexil::bench::generateProgram(statements)).fits) statements -= 5;
  return statements;
}

void printMeasurement(const Measurement& m) {
  std::printf("%7d statements: first %9.1f ms, repeated %9.1f ms, peak %7.1f MiB (%5.0f bytes a statement)",
              m.statements, m.first * 1e3, m.repeated * 1e3, m.peakKiB / 1024.0,
              m.peakKiB * 1024.0 / m.statements);
  if (m.fits) std::printf(", %u words", m.words);
  else std::printf(", refused as too large");
  if (m.tcc > 0.0) {
    std::printf("; tcc -c %7.1f ms (first %.1fx, repeated %.1fx)", m.tcc * 1e3, m.first / m.tcc,
                m.repeated / m.tcc);
  }
  std::printf("\n");
  std::fflush(stdout);
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    return runChild(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  int repeats = 5;
  std::vector<int> sizes;
  for (int arg = 1; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--repeats") == 0 && arg + 1 < argc) {
      repeats = std::atoi(argv[++arg]);
    } else {
      sizes.push_back(std::atoi(argv[arg]));
    }
  }
  // popen runs a shell, so the executable's own path is needed, not /proc/self/exe.
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  const std::string selfPath = length > 0 ? std::string(path.data(), length) : std::string(argv[0]);
  const char* self = selfPath.c_str();
  if (!sizes.empty()) {
    for (int statements : sizes) printMeasurement(measure(self, statements, repeats));
    return 0;
  }

  const std::uint64_t memoryWords =
      vexil::getDeviceConstants(vexil::AwgDeviceType::KELMDI).instructionMemorySize;
  const int fitting = largestFittingProgram(memoryWords);
  std::printf("largest program that fits %llu words of instruction memory: %d statements\n",
              static_cast<unsigned long long>(memoryWords), fitting);
  const Measurement largest = measure(self, fitting, repeats);
  printMeasurement(largest);

  std::vector<Measurement> growth;
  for (int statements : {12500, 25000, 50000, 100000, 200000}) {
    growth.push_back(measure(self, statements, std::max(1, repeats / 2)));
    printMeasurement(growth.back());
  }

  std::printf("\ngoals:\n");
  if (largest.tcc > 0.0) {
    const double first = largest.first / largest.tcc;
    const double repeated = largest.repeated / largest.tcc;
    std::printf("  largest fitting program, first call:    %5.1fx tcc (goal <= 3x)   %s\n", first,
                verdict(first <= 3.0));
    std::printf("  largest fitting program, repeated call: %5.1fx tcc (goal <= 2x)   %s\n", repeated,
                verdict(repeated <= 2.0));
  }
  double worst = 0.0;
  for (std::size_t i = 1; i < growth.size(); ++i) {
    const double step = growth[i].repeated / growth[i - 1].repeated;
    const double doublings = std::log2(static_cast<double>(growth[i].statements) / growth[i - 1].statements);
    worst = std::max(worst, std::pow(step, 1.0 / doublings));
  }
  std::printf("  growth per doubling, 12,500 to 200,000: %5.2fx at most (goal <= 2.1x) %s\n", worst,
              verdict(worst <= 2.1));
  for (const Measurement& m : growth) {
    if (m.statements != 100000) continue;
    const double perStatement = m.peakKiB * 1024.0 / m.statements;
    std::printf("  peak memory at 100,000 statements:    %6.0f bytes a statement (goal <= 1024) %s\n",
                perStatement, verdict(perStatement <= 1024.0));
  }
  return 0;
}
