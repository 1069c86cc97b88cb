/*
 * Turns the paths given for waveforms into a list of files and registers each one in the front
 * wave table. collectWaveformFiles runs first: it expands folders and turns missing or failing
 * paths into warning texts. registerWaveformFiles then sorts each file by its exact extension. For
 * a binary file it counts the words with binaryWaveformWordCount and checks the running total in
 * WaveformFileSamples before readBinaryWaveform decodes the file. Both binary readers share
 * openBinaryWaveform, which opens only regular files and leaves the stream at its start.
 */
#include "output/WaveformFileIntake.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include <boost/throw_exception.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "foundation/Logging.hpp"
#include "waves/WaveUtil.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace fs = std::filesystem;

namespace {

// Message ids for ErrorMessages::format: the first for a path that is absent or cannot be opened,
// the second for a file-system error while looking at a path.
constexpr int kWaveformMissing = 226;
constexpr int kNoSuchFile = 114;

// The wave table reads Text files itself and Binary files are read here; 16-bit files are kept
// apart from Ignored only so that they can be logged.
enum class FileKind { Text, Binary, Unsupported16Bit, Ignored };

// Extensions are compared exactly, dot included: "pulse.CSV" is no waveform.
constexpr std::pair<std::string_view, FileKind> kExtensions[] = {
    {".csv", FileKind::Text},
    {".txt", FileKind::Text},
    {".wave", FileKind::Binary},
    {".bin", FileKind::Binary},
    {".bin16", FileKind::Unsupported16Bit},
    {".wave16", FileKind::Unsupported16Bit},
};

// Only the last extension counts: "a.csv.bin" is Binary, and a name without a dot is Ignored.
FileKind kindOf(const fs::path& file) {
  const std::string extension = file.extension().string();
  for (const auto& [text, kind] : kExtensions)
    if (extension == text) return kind;
  return FileKind::Ignored;
}

// True when `folder` is the very folder `cacheFolder` names (same device and
// file); a missing cache folder matches nothing.
class CacheFolderFilter {
 public:
  // The cache folder is kept only if it is a directory at construction; an error from is_directory
  // leaves it empty, so nothing is filtered.
  explicit CacheFolderFilter(const std::string& cacheFolder) {
    std::error_code error;
    if (!cacheFolder.empty() && fs::is_directory(cacheFolder, error)) cache_ = cacheFolder;
  }
  bool isCacheFolder(const fs::path& folder) const {
    if (cache_.empty()) return false;
    std::error_code error;
    // equivalent compares file identity, so another spelling of the same folder still matches; an
    // error, such as a path that does not exist, counts as no match.
    return fs::equivalent(folder, cache_, error) && !error;
  }

 private:
  fs::path cache_;
};

void collectFolder(const fs::path& folder, const CacheFolderFilter& cache,
                   std::vector<std::string>& files) {
  // Without follow_directory_symlink: a link to a folder is an entry, not a way down.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // Only entries whose parent is the cache folder itself are skipped, so the walk does not pick
    // up the cache's own files.
    if (cache.isCacheFolder(entry.path().parent_path())) continue;
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
}

void warn(std::vector<std::string>& warnings, int messageId, const std::string& path) {
  warnings.push_back(ErrorMessages::format(messageId, path));
}

}  // namespace

std::vector<std::string> collectWaveformFiles(const std::vector<std::string>& paths,
                                              const std::string& cacheFolder,
                                              std::vector<std::string>& warnings) {
  const CacheFolderFilter cache(cacheFolder);
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    try {
      // status reports a missing path as not found without throwing; other errors throw and become
      // the second message id. Files already added from a folder that fails midway stay in the
      // list.
      const fs::file_status status = fs::status(path);
      if (fs::is_directory(status)) {
        collectFolder(path, cache, files);
      } else if (fs::exists(status)) {
        files.push_back(path);
      } else {
        warn(warnings, kWaveformMissing, path);
      }
    } catch (const fs::filesystem_error&) {
      warn(warnings, kNoSuchFile, path);
    }
  }
  return files;
}

namespace {

// Opens a binary waveform file at its start and returns its word count.
std::uint64_t openBinaryWaveform(const std::string& path, std::ifstream& in) {
  // Only regular files: opening a FIFO given by name would wait for a writer forever.
  std::error_code error;
  if (fs::is_regular_file(path, error)) in.open(path, std::ios::binary);
  if (!in.is_open() || !in)
    BOOST_THROW_EXCEPTION(QXAWGCompilerException(ErrorMessages::format(kWaveformMissing, path)));
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  // A file of 7 bytes gives 3 words; an empty file or a failed tellg (-1) gives 0.
  return length > 0 ? static_cast<std::uint64_t>(length) / 2 : 0;
}

}  // namespace

std::uint64_t binaryWaveformWordCount(const std::string& path) {
  std::ifstream in;
  return openBinaryWaveform(path, in);
}

Signal readBinaryWaveform(const std::string& path) {
  std::ifstream in;
  const std::uint64_t words = openBinaryWaveform(path, in);

  Samples samples;
  MarkerBytes markers;
  samples.reserve(words);
  markers.reserve(words);
  std::uint8_t usedMarkers = 0;
  // Read in chunks: a large file must not need a second copy of its bytes.
  std::array<unsigned char, 1 << 16> chunk;
  // Each pass reads at most 32768 words (65536 bytes). The loop ends when all counted words are
  // read, when the stream fails, or when a short read shows the file holds fewer bytes than were
  // measured.
  for (std::uint64_t left = words; left > 0 && in;) {
    const std::uint64_t take = std::min<std::uint64_t>(left, chunk.size() / 2);
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(take * 2));
    const std::uint64_t got = static_cast<std::uint64_t>(in.gcount()) / 2;
    for (std::uint64_t i = 0; i < got; ++i) {
      // Words are little-endian whatever the host order: bytes 0x34 then 0x12 give 0x1234.
      const auto word = static_cast<std::uint16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8));
      samples.push_back(util::wave::awg2double(word));
      const std::uint8_t marker = util::wave::awg2marker(word);
      markers.push_back(marker);
      // The OR over all words records which marker bits occur anywhere, and it becomes the
      // signal's marker bits.
      usedMarkers |= marker;
    }
    left -= got;
    if (got < take) break;
  }
  const std::size_t length = samples.size();
  return Signal(std::move(samples), std::move(markers), MarkerBitsPerChannel{usedMarkers}, 1, false,
                length);
}

void registerWaveformFiles(const std::vector<std::string>& files, WavetableFront& wavetable,
                           const std::shared_ptr<CancelCallback>& cancel,
                           WaveformFileSamples& samples) {
  for (const std::string& file : files) {
    // Cancellation is checked before each file, so files registered before it stay registered.
    if (cancel && cancel->isCancelled()) return;
    const fs::path path(file);
    // The name is the file name without its last extension: "dir/pulse.bin" registers as "pulse".
    const std::string name = path.stem().string();
    switch (kindOf(path)) {
      case FileKind::Text:
        wavetable.newWaveformFromFile(name, file, Waveform::Type::Csv);
        break;
      case FileKind::Binary:
        // The word count is added before the checks, so after a throw `read` includes the refused
        // file. Measuring only opens the file; it does not decode it.
        samples.read += binaryWaveformWordCount(file);
        if (samples.read > samples.budget) throw WaveformFilesTooLarge{samples.read, samples.budget};
        if (samples.read > samples.workBudget) {
          throw WaveformFilesTooLarge{samples.read, samples.workBudget, true};
        }
        wavetable.newWaveformFromFile(name, readBinaryWaveform(file), file,
                                      Waveform::Type::Raw);
        break;
      case FileKind::Unsupported16Bit:
        logging::detail::LogRecord(logging::Severity::warning)
            << "Attempting to load waveform file in VANTOR sample format. Not yet implemented!";
        break;
      case FileKind::Ignored:
        break;
    }
  }
}

}  // namespace vexil
