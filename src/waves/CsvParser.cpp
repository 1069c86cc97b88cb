#include "waves/CsvParser.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/ErrorMessages.hpp"
#include "waves/WaveUtil.hpp"

namespace vexil {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr std::string_view kTimeHeader = "% Time (s)";

enum Layout : int32_t { PlainTable = 0, TimeValuePairs = 1, TimeColumnTable = 2 };

bool isTimeSeparator(char c) { return c == ',' || c == ';' || c == '\t'; }

std::string_view strip(std::string_view line) {
  const auto last = line.find_last_not_of(kWhiteSpace);
  if (last == std::string_view::npos) return {};
  line = line.substr(0, last + 1);
  return line.substr(line.find_first_not_of(kWhiteSpace));
}

// Non-empty fields between separator runs.
template <typename IsSeparator>
void splitFields(std::string_view line, IsSeparator isSeparator,
                 std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && isSeparator(line[i])) ++i;
    const std::size_t start = i;
    while (i < n && !isSeparator(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

// 1 plus the separator runs of the line; a run that begins at the last character does not count.
std::size_t countColumns(std::string_view line) {
  std::size_t columns = 1;
  for (std::size_t i = 0; i < line.size();) {
    if (!isCsvSeparator(line[i])) {
      ++i;
      continue;
    }
    if (i + 1 < line.size()) ++columns;
    while (i < line.size() && isCsvSeparator(line[i])) ++i;
  }
  return columns;
}

bool beginsWithHexPrefix(std::string_view line) {
  return line.size() >= 2 && line[0] == '0' && line[1] == 'x';
}

bool hasDecimalMark(std::string_view line) {
  return line.find_first_of(".e") != std::string_view::npos;
}

enum class Conversion { Ok, NotANumber, OutOfRange };

// The standard string-to-double conversion: leading blanks skipped, the longest numeric
// prefix taken, the rest ignored; out of range as the C library reports it.
Conversion toDouble(std::string_view field, double& value) {
  // Fast path: a field that is one plain decimal number reads the same either way.
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error == std::errc() && end == field.data() + field.size() &&
      (value == 0.0 || std::abs(value) >= DBL_MIN)) {
    return Conversion::Ok;
  }
  const std::string text(field);
  char* stop = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &stop);
  if (stop == text.c_str()) return Conversion::NotANumber;
  if (errno == ERANGE) return Conversion::OutOfRange;
  return Conversion::Ok;
}

// The standard string-to-long conversion with the base taken from the prefix
// ("0x" hexadecimal, "0" octal, otherwise decimal).
Conversion toInteger(std::string_view field, long& value) {
  bool plainDecimal = !field.empty() && field.size() <= 18 && field[0] != '0';
  for (char c : field) plainDecimal = plainDecimal && c >= '0' && c <= '9';
  if (plainDecimal || field == "0") {
    std::from_chars(field.data(), field.data() + field.size(), value);
    return Conversion::Ok;
  }
  const std::string text(field);
  char* stop = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &stop, 0);
  if (stop == text.c_str()) return Conversion::NotANumber;
  if (errno == ERANGE) return Conversion::OutOfRange;
  return Conversion::Ok;
}

[[noreturn]] void fail(int id, const std::string& path) {
  throw CsvException(ErrorMessages::format(id, path));
}

[[noreturn]] void failAt(int id, const std::string& path, std::size_t shownNumber) {
  throw CsvException(ErrorMessages::format(id, path, static_cast<uint64_t>(shownNumber)));
}

double readDecimal(std::string_view field, const std::string& path, std::size_t shownNumber) {
  double value = 0.0;
  switch (toDouble(field, value)) {
    case Conversion::Ok: return value;
    case Conversion::NotANumber: failAt(36, path, shownNumber);
    case Conversion::OutOfRange: failAt(37, path, shownNumber);
  }
  return value;
}

// Raw sample words: 16-bit for the RASK targets, 18-bit (sample in bits 17-2) for the others.
struct RawWordForm {
  long maxWord;
  double (*sample)(uint32_t word);
};
double rask16(uint32_t word) { return util::wave::awg2double(static_cast<uint16_t>(word)); }
double monder18(uint32_t word) { return util::wave::awg2double16(word); }

RawWordForm rawWordForm(AwgDeviceType target) {
  if (target == AwgDeviceType::RASKKA || target == AwgDeviceType::RASKTE) {
    return {0xFFFF, &rask16};
  }
  return {0x3FFFF, &monder18};
}

// Reads the whole file; only a regular file is accepted (a directory, a device or a
// pipe is refused like a missing file instead of blocking or failing half-way).
bool readRegularFile(const std::string& path, std::string& contents) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return false;
  contents.clear();
  contents.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) contents.append(buffer, got);
  return std::ferror(file.get()) == 0;
}

}  // namespace

bool isCsvSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; }

// The data lines of one file, as views into its contents.
struct CsvParser::DataLines {
  std::string contents;
  std::vector<std::string_view> lines;
};

CsvParser::DataLines CsvParser::scanFile(Waveform& waveform) {
  Waveform::File& file = *waveform.file;
  DataLines result;
  if (!readRegularFile(file.path, result.contents)) fail(38, file.path);

  std::size_t lineNumber = 0;
  std::size_t columnCount = 0;
  double previousTime = 1.0;
  std::vector<std::string_view> fields;
  std::string_view rest(result.contents);
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = strip(rest.substr(0, newline));
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    ++lineNumber;
    if (line.empty()) continue;

    if (line[0] == '%') {
      if (line.size() >= kTimeHeader.size() && file.layout != TimeValuePairs &&
          line.find(kTimeHeader) != std::string_view::npos) {
        splitFields(line, isTimeSeparator, fields);
        if (fields.size() < 3) {
          file.layout = TimeValuePairs;
        } else {
          file.layout = TimeColumnTable;
          columnCount = fields.size() - 1;
        }
      }
      continue;
    }

    line = line.substr(0, line.find('%'));
    result.lines.push_back(line);
    if (file.layout == PlainTable) {
      if (columnCount == 0) columnCount = countColumns(line);
      if (file.rawInteger == 1 && !beginsWithHexPrefix(line) && hasDecimalMark(line)) {
        file.rawInteger = 0;
      }
    } else if (file.layout == TimeValuePairs) {
      const std::size_t separator =
          std::find_if(line.begin(), line.end(), isTimeSeparator) - line.begin();
      const double time = readDecimal(line.substr(0, separator), file.path, lineNumber);
      if (time < 0 && previousTime > 0) ++columnCount;
      previousTime = time;
    }
  }
  if (result.lines.empty()) fail(38, file.path);

  std::size_t channels = columnCount;
  file.channelsInColumns = 1;
  if (result.lines.size() < columnCount) {
    channels = result.lines.size();
    file.channelsInColumns = 0;
  }
  // No block of time/value pairs began with a negative time, or more channels than a
  // waveform can hold: the file does not describe a waveform.
  if (channels == 0 || channels > UINT16_MAX) fail(35, file.path);
  Signal& signal = waveform.signal;
  signal.channels = static_cast<uint16_t>(channels);
  signal.markerBits.resize(channels);
  signal.length = signal.data.size() / channels;
  return result;
}

std::vector<std::string> CsvParser::readDataLines(Waveform& waveform) {
  DataLines dataLines = scanFile(waveform);
  return std::vector<std::string>(dataLines.lines.begin(), dataLines.lines.end());
}

namespace {

// Gives the signal `samplesPerChannel` zero samples on each of its channels.
void allocateSamples(Signal& signal, std::size_t elements) {
  const uint16_t channels = signal.channels;
  signal.data.assign(std::vector<double>(elements, 0.0));
  signal.marker.assign(std::vector<uint8_t>(elements, 0));
  signal.markerBits.assign(channels, 0);
  signal.reserveOnly = false;
  signal.length = elements / channels;
}

}  // namespace

void CsvParser::storeField(std::string_view field, Waveform& waveform, AwgDeviceType target,
                           std::size_t row, std::size_t col, SampleWriter& out) {
  const std::string& path = waveform.file->path;
  const std::size_t index = row * waveform.signal.channels + col;
  if (index >= out.samples.size()) fail(35, path);
  if (waveform.file->rawInteger == 0) {
    out.samples[index] = readDecimal(field, path, row);
    out.markers[index] = 0;
    return;
  }
  long word = 0;
  switch (toInteger(field, word)) {
    case Conversion::Ok: break;
    case Conversion::NotANumber: failAt(36, path, row);
    case Conversion::OutOfRange: failAt(37, path, row);
  }
  const RawWordForm form = rawWordForm(target);
  if (word < 0 || word > form.maxWord) failAt(37, path, row);
  const auto rawWord = static_cast<uint32_t>(word);
  const uint8_t markerBits = util::wave::awg2marker(static_cast<uint16_t>(rawWord & 0xFFFF));
  out.samples[index] = form.sample(rawWord);
  out.markers[index] = markerBits;
  out.markerBits[index % out.markerBits.size()] |= markerBits;
}

void CsvParser::storeField(const std::string& field, Waveform& waveform, AwgDeviceType target,
                           std::size_t row, std::size_t col) {
  SampleWriter out{waveform.signal.data.mutate(), waveform.signal.marker.mutate(),
                   waveform.signal.markerBits};
  if (out.markerBits.empty()) fail(35, waveform.file->path);
  storeField(std::string_view(field), waveform, target, row, col, out);
}

void CsvParser::readTimeColumnTable(const DataLines& dataLines, Waveform& waveform) {
  Signal& signal = waveform.signal;
  const std::size_t channels = signal.channels;
  allocateSamples(signal, dataLines.lines.size() * channels);
  auto& samples = signal.data.mutate();
  std::vector<std::string_view> fields;
  for (std::size_t r = 0; r < dataLines.lines.size(); ++r) {
    splitFields(dataLines.lines[r], isTimeSeparator, fields);
    // Values beyond the channels the header names have no place in the waveform.
    const std::size_t values = std::min(fields.size(), channels + 1);
    for (std::size_t i = 1; i < values; ++i) {
      samples[r * channels + i - 1] = readDecimal(fields[i], waveform.file->path, r + 1);
    }
  }
}

void CsvParser::readTimeValuePairs(const DataLines& dataLines, Waveform& waveform) {
  Signal& signal = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::size_t channels = signal.channels;
  const std::size_t count = dataLines.lines.size();
  // Every channel is one block of equally many lines.
  if (count % channels != 0) fail(35, path);
  allocateSamples(signal, count);
  auto& samples = signal.data.mutate();
  std::size_t block = 0;
  std::size_t position = 0;
  double previousTime = -1.0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string_view line = dataLines.lines[r];
    const std::size_t separator =
        std::find_if(line.begin(), line.end(), isTimeSeparator) - line.begin();
    const double time = readDecimal(line.substr(0, separator), path, r + 1);
    const std::string_view valueText =
        separator == line.size() ? line : strip(line.substr(separator + 1));
    const double value = readDecimal(valueText, path, r + 1);
    if (time < 0 && previousTime > 0) {
      ++block;
      position = 0;
    }
    const std::size_t index = block + position;
    // Blocks of unequal length, or a first block that does not begin with a negative time.
    if (block >= channels || index >= count) fail(35, path);
    samples[index] = value;
    position += channels;
    previousTime = time;
  }
}

void CsvParser::readPlainTable(const DataLines& dataLines, Waveform& waveform,
                               AwgDeviceType target) {
  Signal& signal = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::size_t channels = signal.channels;
  std::vector<std::string_view> fields;
  if (waveform.file->channelsInColumns == 1) {
    allocateSamples(signal, dataLines.lines.size() * channels);
    SampleWriter out{signal.data.mutate(), signal.marker.mutate(), signal.markerBits};
    for (std::size_t r = 0; r < dataLines.lines.size(); ++r) {
      splitFields(dataLines.lines[r], isCsvSeparator, fields);
      if (fields.size() != channels) fail(35, path);
      for (std::size_t c = 0; c < channels; ++c) storeField(fields[c], waveform, target, r, c, out);
    }
    return;
  }
  std::size_t samplesPerChannel = 0;
  for (std::size_t i = 0; i < dataLines.lines.size(); ++i) {
    splitFields(dataLines.lines[i], isCsvSeparator, fields);
    if (i == 0) {
      samplesPerChannel = fields.size();
      allocateSamples(signal, samplesPerChannel * channels);
    }
    if (fields.empty() || fields.size() != samplesPerChannel) fail(35, path);
    SampleWriter out{signal.data.mutate(), signal.marker.mutate(), signal.markerBits};
    for (std::size_t j = 0; j < fields.size(); ++j)
      storeField(fields[j], waveform, target, j, i, out);
  }
}

void CsvParser::load(Waveform* waveform, AwgDeviceType target) {
  if (waveform == nullptr || !waveform->file) throw CsvException(ErrorMessages()[232]);
  Waveform::File& file = *waveform->file;
  if (file.hash.empty()) file.hash = cachedParser_.getHash(file.path);

  CachedWave cached = cachedParser_.getCachedFile(file.hash);
  if (!cached.samples.empty() && !cached.markerBits.empty()) {
    Signal& signal = waveform->signal;
    signal.markerBits = cached.markerBits;
    signal.data.assign(std::move(cached.samples));
    signal.marker.assign(std::move(cached.markers));
    signal.reserveOnly = false;
    signal.channels = static_cast<uint16_t>(signal.markerBits.size());
    signal.length = signal.data.size() / signal.channels;
    return;
  }

  const DataLines dataLines = scanFile(*waveform);
  // The element count is bounded by the file size, but the waveform must still fit the target.
  const uint16_t channels = waveform->signal.channels;
  uint64_t perChannel = dataLines.lines.size();
  if (file.layout == TimeValuePairs) perChannel /= channels;
  if (file.layout == PlainTable && file.channelsInColumns == 0) {
    perChannel = countColumns(dataLines.lines.front());  // at least the fields of the line
  }
  if (waveformBytesPerDevice(channels, perChannel, waveform->deviceConstants) >
      maxWaveformBytes(waveform->deviceConstants)) {
    throw CsvException(ErrorMessages::format(51));
  }

  switch (file.layout) {
    case TimeColumnTable: readTimeColumnTable(dataLines, *waveform); break;
    case TimeValuePairs: readTimeValuePairs(dataLines, *waveform); break;
    default: readPlainTable(dataLines, *waveform, target); break;
  }
  const Signal& signal = waveform->signal;
  cachedParser_.cacheFile(file.path, file.hash, signal.channels, signal.markerBits,
                          waveform->playConfig, signal.data.get(), signal.marker.get());
}

}  // namespace vexil
