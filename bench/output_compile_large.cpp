// Compile time and peak memory of large programs through the whole compile
// entry that the Python function calls (source text to program image and
// report, on a KELMDI core), with `tcc -c` on the same program written in C
// side by side. Every first call runs in a fresh process of this executable
// (the median of several such processes), followed there by repeated calls
// (their median); the peak memory is that of the first call's process. Times
// are given as wall time and as CPU time (user and system, all threads): on a
// shared machine the wall times of both compilers swing with the load, the
// CPU times much less, so the goals are judged on CPU time. Prints each
// figure beside its goal:
//   - the largest generated program that fits the instruction memory: first
//     call at most 3x tcc, repeated calls at most 2x tcc;
//   - growth of the compile time per doubling of the statements at most 2.1x
//     from 12,500 to 200,000 statements (repeated calls);
//   - peak memory at most 1 KB per statement at 100,000 statements.
// Programs beyond the instruction memory are refused by the size check after
// the whole compilation and assembly; their times cover everything but the
// image.
//
//   build/bench/bench_output_compile_large [--repeats N] [--fresh N] [STATEMENTS...]

#include <fcntl.h>
#include <spawn.h>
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
#include <fstream>
#include <string>
#include <vector>

#include "GeneratedProgram.hpp"
#include "device/DeviceConstants.hpp"
#include "output/CompileVesl.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDevice = "KELMDI4";

// Wall and CPU seconds of one piece of work.
struct Cost {
  double wall = 0.0;
  double cpu = 0.0;
};

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Outcome {
  Cost cost;
  bool fits = false;        // an image came back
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
  const std::uint32_t namesHeader = sections + entrySize * readLittle(image, 0x32, 2);
  const std::uint32_t namesAt = readLittle(image, namesHeader + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t header = sections + static_cast<std::size_t>(entrySize) * i;
    const std::size_t name = namesAt + readLittle(image, header, 4);
    if (image.compare(name, 5, ".text") == 0 && name + 5 < image.size() && image[name + 5] == '\0') {
      return readLittle(image, header + 20, 4) / 4;
    }
  }
  return 0;
}

Outcome compileOnce(const std::string& program) {
  Outcome outcome;
  const double cpu = processCpuSeconds();
  const auto start = Clock::now();
  try {
    const vexil::CompileVeslResult result = vexil::compileVesl(program, kDevice, "", 0, "{}");
    outcome.fits = true;
    outcome.words = codeWords(result.image);
  } catch (const std::exception&) {
    // Refused as too large for the instruction memory (or failed otherwise:
    // the machine words then tell).
  }
  outcome.cost.wall = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.cost.cpu = processCpuSeconds() - cpu;
  return outcome;
}

Cost median(std::vector<Cost> costs) {
  if (costs.empty()) return {};
  Cost middle;
  std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.wall < b.wall; });
  middle.wall = costs[costs.size() / 2].wall;
  std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.cpu < b.cpu; });
  middle.cpu = costs[costs.size() / 2].cpu;
  return middle;
}

// Runs a program to its end; its wall and CPU time, or a negative wall time
// when it could not run or failed.
Cost runProcess(const std::vector<std::string>& arguments, const char* output = nullptr) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1.0, -1.0};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Cost cost{std::chrono::duration<double>(Clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) cost.wall = -1.0;
  return cost;
}

// `tcc -c` on the program in C, the median of `rounds`; negative when tcc is not there.
Cost tccCost(const std::string& program, int rounds) {
  const std::string source = "/tmp/vesl_bench_compile.c";
  std::ofstream(source) << program;
  std::vector<Cost> costs;
  for (int i = 0; i < rounds; ++i) {
    const Cost cost = runProcess({"tcc", "-c", source, "-o", "/tmp/vesl_bench_compile.o"});
    if (cost.wall < 0.0) return cost;
    costs.push_back(cost);
  }
  return median(costs);
}

// In the fresh process: the first call, then the repeated calls; prints
// "firstWall firstCpu repeatedWall repeatedCpu peakKiB fits words".
int runChild(int statements, int repeats) {
  const std::string program = vexil::bench::generateProgram(statements);
  const Outcome first = compileOnce(program);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::vector<Cost> again;
  for (int i = 0; i < repeats; ++i) again.push_back(compileOnce(program).cost);
  const Cost repeated = median(again);
  std::printf("%.6f %.6f %.6f %.6f %ld %d %u\n", first.cost.wall, first.cost.cpu, repeated.wall,
              repeated.cpu, usage.ru_maxrss, first.fits ? 1 : 0, first.words);
  return 0;
}

struct Measurement {
  int statements = 0;
  Cost first;
  Cost repeated;
  double peakKiB = 0.0;
  bool fits = false;
  std::uint32_t words = 0;
  Cost tcc{-1.0, -1.0};
};

struct Settings {
  std::string self;
  int repeats = 5;
  int fresh = 3;
};

Measurement measure(const Settings& settings, int statements, int repeats) {
  Measurement m;
  m.statements = statements;
  std::vector<Cost> firsts;
  const std::string output = "/tmp/vesl_bench_compile_large.out";
  for (int process = 0; process < settings.fresh; ++process) {
    // Repeated calls only in the first process.
    const int again = process == 0 ? repeats : 0;
    const Cost run = runProcess({settings.self, "--child", std::to_string(statements),
                                 std::to_string(again)},
                                output.c_str());
    if (run.wall < 0.0) continue;
    std::ifstream in(output);
    Cost first;
    Cost repeated;
    double peakKiB = 0.0;
    int fits = 0;
    std::uint32_t words = 0;
    if (!(in >> first.wall >> first.cpu >> repeated.wall >> repeated.cpu >> peakKiB >> fits >> words)) continue;
    firsts.push_back(first);
    if (process == 0) {
      m.repeated = repeated;
      m.peakKiB = peakKiB;
      m.fits = fits != 0;
      m.words = words;
    }
  }
  m.first = median(firsts);
  m.tcc = tccCost(vexil::bench::generateC(statements), settings.fresh);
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
  std::printf("%7d statements: first %7.1f ms (CPU %7.1f), repeated %7.1f ms (CPU %7.1f), "
              "peak %6.1f MiB (%5.0f bytes a statement)",
              m.statements, m.first.wall * 1e3, m.first.cpu * 1e3, m.repeated.wall * 1e3,
              m.repeated.cpu * 1e3, m.peakKiB / 1024.0, m.peakKiB * 1024.0 / m.statements);
  if (m.fits) {
    std::printf(", %u words", m.words);
  } else {
    std::printf(", refused as too large");
  }
  if (m.tcc.wall > 0.0) {
    std::printf("; tcc -c %6.1f ms (CPU %6.1f)", m.tcc.wall * 1e3, m.tcc.cpu * 1e3);
  }
  std::printf("\n");
  std::fflush(stdout);
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

void printRatio(const char* what, double wall, double cpu, double goal) {
  std::printf("  %-42s %5.2fx (CPU %5.2fx), goal <= %.1fx: %s\n", what, wall, cpu, goal,
              verdict(cpu <= goal));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    return runChild(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  Settings settings;
  std::vector<int> sizes;
  for (int arg = 1; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--repeats") == 0 && arg + 1 < argc) {
      settings.repeats = std::atoi(argv[++arg]);
    } else if (std::strcmp(argv[arg], "--fresh") == 0 && arg + 1 < argc) {
      settings.fresh = std::max(1, std::atoi(argv[++arg]));
    } else {
      sizes.push_back(std::atoi(argv[arg]));
    }
  }
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  settings.self = length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : argv[0];
  if (!sizes.empty()) {
    for (int statements : sizes) printMeasurement(measure(settings, statements, settings.repeats));
    return 0;
  }

  const std::uint64_t memoryWords =
      vexil::getDeviceConstants(vexil::AwgDeviceType::KELMDI).instructionMemorySize;
  const int fitting = largestFittingProgram(memoryWords);
  std::printf("largest program that fits %llu words of instruction memory: %d statements\n",
              static_cast<unsigned long long>(memoryWords), fitting);
  const Measurement largest = measure(settings, fitting, settings.repeats);
  printMeasurement(largest);

  std::vector<Measurement> growth;
  for (int statements : {12500, 25000, 50000, 100000, 200000}) {
    growth.push_back(measure(settings, statements, std::max(3, settings.repeats / 2)));
    printMeasurement(growth.back());
  }

  std::printf("\ngoals (judged on CPU time):\n");
  if (largest.tcc.wall > 0.0) {
    printRatio("largest fitting program, first call:", largest.first.wall / largest.tcc.wall,
               largest.first.cpu / largest.tcc.cpu, 3.0);
    printRatio("largest fitting program, repeated call:", largest.repeated.wall / largest.tcc.wall,
               largest.repeated.cpu / largest.tcc.cpu, 2.0);
  }
  double worstWall = 0.0;
  double worstCpu = 0.0;
  for (std::size_t i = 1; i < growth.size(); ++i) {
    const double doublings =
        std::log2(static_cast<double>(growth[i].statements) / growth[i - 1].statements);
    worstWall = std::max(worstWall,
                         std::pow(growth[i].repeated.wall / growth[i - 1].repeated.wall, 1.0 / doublings));
    worstCpu = std::max(worstCpu,
                        std::pow(growth[i].repeated.cpu / growth[i - 1].repeated.cpu, 1.0 / doublings));
  }
  printRatio("growth per doubling, 12,500 to 200,000:", worstWall, worstCpu, 2.1);
  for (const Measurement& m : growth) {
    if (m.statements != 100000) continue;
    const double perStatement = m.peakKiB * 1024.0 / m.statements;
    std::printf("  %-42s %5.0f bytes a statement, goal <= 1024: %s\n",
                "peak memory at 100,000 statements:", perStatement, verdict(perStatement <= 1024.0));
  }
  return 0;
}
