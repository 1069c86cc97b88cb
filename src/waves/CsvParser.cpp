#include "waves/CsvParser.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "foundation/ErrorMessages.hpp"
#include "waves/WaveUtil.hpp"
#include "waves/WavetableException.hpp"

namespace vexil {

namespace {

constexpr std::string_view kTimeHeader = "% Time (s)";

enum Layout : int32_t { PlainTable = 0, TimeValuePairs = 1, TimeColumnTable = 2 };

struct IsTimeSeparator {
  bool operator()(char c) const { return c == ',' || c == ';' || c == '\t'; }
};
constexpr IsTimeSeparator isTimeSeparator;

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view strip(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && isWhiteSpace(line[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isWhiteSpace(line[begin])) ++begin;
  return line.substr(begin, end - begin);
}

struct IsSeparator {
  bool operator()(char c) const { return c == ',' || c == ';' || c == ' ' || c == '\t'; }
};
constexpr IsSeparator isSeparator;

// Non-empty fields between separator runs.
template <typename Separator>
void splitFields(std::string_view line, Separator isSeparator,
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

// The number of fields splitFields would give, without making them: the first
// line of a table may hold every sample of a channel.
std::size_t countFields(std::string_view line) {
  std::size_t fields = 0;
  bool inField = false;
  for (char c : line) {
    const bool separator = isSeparator(c);
    if (!separator && !inField) ++fields;
    inField = !separator;
  }
  return fields;
}

// 1 plus the separator runs of the line; a run that begins at the last character does not count.
std::size_t countColumns(std::string_view line) {
  std::size_t columns = 1;
  for (std::size_t i = 0; i < line.size();) {
    if (!isSeparator(line[i])) {
      ++i;
      continue;
    }
    if (i + 1 < line.size()) ++columns;
    while (i < line.size() && isSeparator(line[i])) ++i;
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
  const bool hexPrefix =
      field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X');
  if (hexPrefix && field.size() <= 17) {
    auto [end, error] = std::from_chars(field.data() + 2, field.data() + field.size(), value, 16);
    if (error == std::errc() && end == field.data() + field.size() && value >= 0) {
      return Conversion::Ok;
    }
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

// Every entry point needs a waveform that names its file.
void requireFileRecord(const Waveform* waveform) {
  if (waveform == nullptr || !waveform->file) throw CsvException(ErrorMessages()[232]);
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

// Calls visit(line, lineNumber) for every line of the file, stripped, numbered from 1.
// The file is read in blocks into one reused buffer, so reading costs no memory beyond
// the longest line. Only a regular file is accepted: a directory, a device or a pipe is
// refused like a missing file instead of blocking or failing half-way.
template <typename Visit>
bool forEachLine(const std::string& path, Visit visit) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return false;
  std::vector<char> block(1 << 16);
  std::string carry;  // a line that continues in the next block
  std::size_t lineNumber = 0;
  std::size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    const std::string_view chunk(block.data(), got);
    std::size_t start = 0;
    for (std::size_t end; (end = chunk.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      const std::string_view piece = chunk.substr(start, end - start);
      if (carry.empty()) {
        visit(strip(piece), ++lineNumber);
      } else {
        carry.append(piece);
        visit(strip(carry), ++lineNumber);
        carry.clear();
      }
    }
    carry.append(chunk.substr(start));
  }
  if (std::ferror(file.get()) != 0) return false;
  if (!carry.empty()) visit(strip(carry), ++lineNumber);
  return true;
}

// The content of a data line (everything before its first "%"); nothing for an empty or
// a comment line.
std::string_view dataContent(std::string_view line) {
  if (line.empty() || line[0] == '%') return {};
  return line.substr(0, line.find('%'));
}

}  // namespace

bool isCsvSeparator(char c) { return isSeparator(c); }

CsvParser::Scan CsvParser::scanFile(Waveform& waveform, std::vector<std::string>* lines) {
  Waveform::File& file = *waveform.file;
  Scan scan;
  std::size_t columnCount = 0;
  double previousTime = 1.0;
  std::vector<std::string_view> fields;
  auto visit = [&](std::string_view line, std::size_t lineNumber) {
    if (line.empty()) return;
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
      return;
    }
    line = dataContent(line);
    ++scan.dataLines;
    if (lines != nullptr) lines->emplace_back(line);
    if (file.layout == PlainTable) {
      if (columnCount == 0) {
        columnCount = countColumns(line);
        scan.firstLineFields = countFields(line);
      }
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
  };
  if (!forEachLine(file.path, visit) || scan.dataLines == 0) fail(38, file.path);

  std::size_t channels = columnCount;
  file.channelsInColumns = 1;
  if (scan.dataLines < columnCount) {
    channels = scan.dataLines;
    file.channelsInColumns = 0;
  }
  // No block of time/value pairs began with a negative time, or more channels than a
  // waveform can hold: the file does not describe a waveform.
  if (channels == 0 || channels > UINT16_MAX) fail(35, file.path);
  Signal& signal = waveform.signal;
  signal.channels = static_cast<uint16_t>(channels);
  signal.markerBits.resize(channels);
  signal.length = signal.data.size() / channels;
  return scan;
}

std::vector<std::string> CsvParser::readDataLines(Waveform* waveform) {
  requireFileRecord(waveform);
  std::vector<std::string> lines;
  scanFile(*waveform, &lines);
  return lines;
}

namespace {

// Gives the signal `elements` zero samples and marker bytes, all its channels together.
void allocateSamples(Signal& signal, std::size_t elements) {
  const uint16_t channels = signal.channels;
  signal.data.assign(Samples(elements, 0.0));
  signal.marker.assign(MarkerBytes(elements, 0));
  signal.markerBits.assign(channels, 0);
  signal.reserveOnly = false;
  signal.length = elements / channels;
}

}  // namespace

void CsvParser::storeField(std::string_view field, Waveform& waveform, AwgDeviceType target,
                           std::size_t row, std::size_t col, SampleWriter& out) {
  const std::string& path = waveform.file->path;
  const std::size_t index = row * waveform.signal.channels + col;
  if (index >= out.samples.size() || index >= out.markers.size()) fail(35, path);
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

void CsvParser::storeField(const std::string& field, Waveform* waveform, AwgDeviceType target,
                           std::size_t row, std::size_t col) {
  requireFileRecord(waveform);
  Signal& signal = waveform->signal;
  SampleWriter out{signal.data.mutate(), signal.marker.mutate(), signal.markerBits};
  if (out.markerBits.empty()) fail(35, waveform->file->path);
  storeField(std::string_view(field), *waveform, target, row, col, out);
}

namespace {

// The second pass: calls visit(content, r) for data line r (from 0) of the file. A file
// changed between the passes is caught by the bounds checks of the readers.
template <typename Visit>
void forEachDataLine(const std::string& path, Visit visit) {
  std::size_t r = 0;
  auto onLine = [&](std::string_view line, std::size_t) {
    line = dataContent(line);
    if (!line.empty()) visit(line, r++);
  };
  if (!forEachLine(path, onLine)) fail(38, path);
}

}  // namespace

void CsvParser::readTimeColumnTable(const Scan& scan, Waveform& waveform) {
  Signal& signal = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::size_t channels = signal.channels;
  allocateSamples(signal, scan.dataLines * channels);
  auto& samples = signal.data.mutate();
  std::vector<std::string_view> fields;
  forEachDataLine(path, [&](std::string_view line, std::size_t r) {
    if (r >= scan.dataLines) fail(35, path);
    splitFields(line, isTimeSeparator, fields);
    // Values beyond the channels the header names have no place in the waveform.
    const std::size_t values = std::min(fields.size(), channels + 1);
    for (std::size_t i = 1; i < values; ++i) {
      samples[r * channels + i - 1] = readDecimal(fields[i], path, r + 1);
    }
  });
}

void CsvParser::readTimeValuePairs(const Scan& scan, Waveform& waveform) {
  Signal& signal = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::size_t channels = signal.channels;
  const std::size_t count = scan.dataLines;
  // Every channel is one block of equally many lines.
  if (count % channels != 0) fail(35, path);
  allocateSamples(signal, count);
  auto& samples = signal.data.mutate();
  std::size_t block = 0;
  std::size_t position = 0;
  double previousTime = -1.0;
  forEachDataLine(path, [&](std::string_view line, std::size_t r) {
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
  });
}

void CsvParser::readPlainTable(const Scan& scan, Waveform& waveform, AwgDeviceType target) {
  Signal& signal = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::size_t channels = signal.channels;
  const bool channelsInColumns = waveform.file->channelsInColumns == 1;
  // One column per channel: a line holds one sample of every channel. One line per
  // channel: every line holds as many samples as the first, which may be none (a line of
  // separators only), leaving the channels empty.
  const std::size_t fieldsPerLine = channelsInColumns ? channels : scan.firstLineFields;
  allocateSamples(signal, (channelsInColumns ? scan.dataLines : fieldsPerLine) * channels);
  SampleWriter out{signal.data.mutate(), signal.marker.mutate(), signal.markerBits};
  std::vector<std::string_view> fields;
  forEachDataLine(path, [&](std::string_view line, std::size_t r) {
    splitFields(line, isSeparator, fields);
    if (fields.size() != fieldsPerLine) fail(35, path);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (channelsInColumns) {
        storeField(fields[f], waveform, target, r, f, out);
      } else {
        storeField(fields[f], waveform, target, f, r, out);
      }
    }
  });
}

void CsvParser::load(Waveform* waveform, AwgDeviceType target) {
  requireFileRecord(waveform);
  Waveform::File& file = *waveform->file;
  if (file.hash.empty()) file.hash = cachedParser_.getHash(file.path);
  const std::vector<uint32_t> cacheKey =
      CachedParser::parseKey(file.hash, static_cast<uint32_t>(rawWordForm(target).maxWord));

  CachedParser::CachedFile cached = cachedParser_.getCachedFile(cacheKey);
  if (!cached.data.empty() && !cached.markerBits.empty()) {
    Signal& signal = waveform->signal;
    signal.markerBits = std::move(cached.markerBits);
    signal.data.assign(std::move(cached.data));
    signal.marker.assign(std::move(cached.marker));
    signal.reserveOnly = false;
    signal.channels = static_cast<uint16_t>(signal.markerBits.size());
    signal.length = signal.data.size() / signal.channels;
    return;
  }

  const Scan scan = scanFile(*waveform, nullptr);
  // The element count is bounded by the file size, but the waveform must still fit the target.
  const uint16_t channels = waveform->signal.channels;
  uint64_t perChannel = scan.dataLines;
  if (file.layout == TimeValuePairs) perChannel /= channels;
  if (file.layout == PlainTable && file.channelsInColumns == 0) perChannel = scan.firstLineFields;
  if (waveformBytesPerDevice(channels, perChannel, waveform->deviceConstants) >
      maxWaveformBytes(waveform->deviceConstants)) {
    throw CsvException(ErrorMessages::format(51));
  }

  switch (file.layout) {
    case TimeColumnTable: readTimeColumnTable(scan, *waveform); break;
    case TimeValuePairs: readTimeValuePairs(scan, *waveform); break;
    default: readPlainTable(scan, *waveform, target); break;
  }
  const Signal& signal = waveform->signal;
  cachedParser_.cacheFile(file.path, cacheKey, signal.channels, signal.markerBits,
                          waveform->playConfig, signal.data.get(), signal.marker.get());
}

void loadWaveformOnFirstUse(CsvParser& parser, const std::shared_ptr<Waveform>& waveform,
                            AwgDeviceType target) {
  if (waveform->type != Waveform::Type::Csv) return;
  if (waveform->signal.reserveOnly) waveform->signal.materializeReserved();
  if (!waveform->signal.data.empty()) return;
  try {
    parser.csvFileToWaveform(waveform, target);
  } catch (const CsvException& e) {
    throw WavetableException(e.what());
  }
}

}  // namespace vexil
