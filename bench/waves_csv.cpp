// Waveform-file reading speed: megabytes of CSV text parsed per second, for a
// decimal two-column table, a one-column table and raw hexadecimal words.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "device/DeviceConstants.hpp"
#include "waves/CsvParser.hpp"

namespace {

using namespace vexil;

// Writes `lines` rows of `columns` comma-separated values into the temporary directory and returns
// the file's path. The generator is seeded with 1, so every run writes the same file. Hex values
// are the low 18 bits of one draw, printed with at least four digits after "0x". Decimal values
// are uniform in [-1, 1) with nine decimals.
std::string writeFile(const std::string& name, std::size_t lines, int columns, bool hex) {
  const auto path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  char buffer[64];
  for (std::size_t i = 0; i < lines; ++i) {
    for (int c = 0; c < columns; ++c) {
      if (hex) {
        std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(random() & 0x3FFFF));
      } else {
        std::snprintf(buffer, sizeof buffer, "%.9f", value(random));
      }
      // A comma goes between the columns and a line feed after the last one, so one column gives
      // one value per line.
      out << buffer << (c + 1 < columns ? "," : "\n");
    }
  }
  return path;
}

// Times five parses of the same file and keeps the fastest. The rate is the file's size in decimal
// megabytes divided by that best time, and the sample count comes from the last round.
void measure(const char* label, const std::string& path, const DeviceConstants& constants) {
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  CsvParser parser(0, "");
  // The start of 1e9 seconds is only there so that the first round replaces it.
  double best = 1e9;
  std::size_t samples = 0;
  for (int round = 0; round < 5; ++round) {
    // Each round gets a new waveform, so no parse finds the samples of the previous one.
    auto waveform = std::make_shared<WaveformFront>("w", Waveform::Type::Csv, constants);
    waveform->file = std::make_shared<Waveform::File>(path);
    const auto start = std::chrono::steady_clock::now();
    parser.csvFileToWaveform(waveform, constants.type);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    samples = waveform->signal.data.size();
  }
  std::printf("%-28s %8.1f MB  %10zu samples  %8.1f MB/s\n", label, megabytes, samples,
              megabytes / best);
  // The file is deleted once it has been measured.
  std::filesystem::remove(path);
}

}  // namespace

int main() {
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  // Both decimal tables hold 8,000,000 values: 4,000,000 lines of two or 8,000,000 lines of one.
  measure("decimal, 2 columns", writeFile("vesl_bench_2col.csv", 4000000, 2, false), constants);
  measure("decimal, 1 column", writeFile("vesl_bench_1col.csv", 8000000, 1, false), constants);
  measure("raw words, 2 columns", writeFile("vesl_bench_hex.csv", 4000000, 2, true), constants);
  return 0;
}
