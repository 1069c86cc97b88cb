/*
 * Keeps parsed waveform files in a cache folder so that a later compilation can take their samples
 * without parsing the source again. Each result is one ELF image named after a key from parseKey.
 * An index file lists the entries with their size, in 4-byte units of the sample data, and their
 * last-use time. totalSize_ sums the sizes in entries_ against maxSize_, and removeOldFiles evicts
 * the least recently used entries until the total fits or an entry in use is reached. Files and
 * the index are written through a temporary and renamed, and the index is merged with the one on
 * disk before each save.
 */
#include "waves/CachedParser.hpp"

#include <algorithm>
#include <bit>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "foundation/ElfImage.hpp"
#include "foundation/Logging.hpp"
#include "waves/BoundedTextIArchive.hpp"
#include "waves/ElfReader.hpp"
#include "waves/WaveUtil.hpp"

// The index stores the five persistent fields of an entry, in this order.
namespace boost::serialization {
// inUse is not stored, so whether an entry is in use is known only to the object that set it.
template <typename Archive>
void serialize(Archive& archive, vexil::CachedParser::CacheEntry& entry, unsigned /*version*/) {
  archive & entry.sourceFile;
  archive & entry.cachePath;
  archive & entry.size;
  archive & entry.lastUsed;
  archive & entry.hash;
}
}  // namespace boost::serialization

namespace vexil {

namespace fs = boost::filesystem;

namespace {

// A key is five 32-bit words, written as 40 hexadecimal digits in a cache file name.
constexpr std::size_t kHashWords = 5;
constexpr std::string_view kCacheFilePrefix = "csv";
constexpr std::string_view kCacheFileSuffix = ".wave";
constexpr std::string_view kIndexName = "index";
// Index and cache files being written; renamed into place when complete.
constexpr std::string_view kTemporaryPrefix = ".tmp-";
constexpr std::uint32_t kSectionAlignment = 4;
// Each marker byte may use only its two lowest bits.
constexpr std::uint8_t kMarkerMask = 3;

// These are std::time values; eviction and merging use only their order.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "csv" + 40 lower-case hexadecimal digits + ".wave".
bool isCacheFileName(std::string_view name) {
  const std::size_t digits = kHashWords * 8;
  // Example: "csv" plus 40 digits plus ".wave" is 48 characters; any other length is refused
  // before the digits are looked at.
  if (name.size() != kCacheFilePrefix.size() + digits + kCacheFileSuffix.size()) return false;
  if (!name.starts_with(kCacheFilePrefix) || !name.ends_with(kCacheFileSuffix)) return false;
  const std::string_view hex = name.substr(kCacheFilePrefix.size(), digits);
  return std::all_of(hex.begin(), hex.end(), isLowerHexDigit);
}

bool isOwnFileName(std::string_view name) {
  // cleanCache deletes only files with these names and leaves other files in the folder alone.
  return name == kIndexName || name.starts_with(kTemporaryPrefix) || isCacheFileName(name);
}

void putLittleEndian(OwnedVector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

OwnedVector<std::uint8_t> textBytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string textOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The seven sections of a cache file, in their fixed order.
elf::ElfImage cacheImage(const std::string& sourcePath, int channels,
                         const std::vector<std::uint8_t>& markerBits, int playConfig,
                         const Samples& samples, const MarkerBytes& markers) {
  elf::ElfImage image(elf::ET_DYN);
  auto add = [&image](const char* name, OwnedVector<std::uint8_t> bytes) {
    elf::Section section;
    section.name = name;
    section.type = elf::SHT_PROGBITS;
    section.alignment = kSectionAlignment;
    section.bytes = std::move(bytes);
    image.addSection(std::move(section));
  };
  OwnedVector<std::uint8_t> channelBytes;
  // The channel count as four little-endian bytes; readCacheFile reads it back as a signed 32-bit
  // value.
  putLittleEndian(channelBytes, static_cast<std::uint32_t>(channels), 4);
  OwnedVector<std::uint8_t> sampleBytes;
  sampleBytes.reserve(samples.size() * sizeof(double));
  // Each sample's bit pattern as a 64-bit word, low byte first: 8 bytes per sample.
  for (double sample : samples) putLittleEndian(sampleBytes, std::bit_cast<std::uint64_t>(sample), 8);

  add(".format", textBytes(CachedParser::kCacheFormat));
  add(".file_name", textBytes(sourcePath));
  add(".channels", std::move(channelBytes));
  add(".marker_bits", {markerBits.begin(), markerBits.end()});
  add(".data", std::move(sampleBytes));
  add(".marker", {markers.begin(), markers.end()});
  // The play configuration as decimal text; for example, 3 becomes "3".
  add(".config", textBytes(std::to_string(playConfig)));
  return image;
}

// Writes next to the target and renames into place, so that a reader never sees
// a half-written file. False when nothing was written.
bool replaceFile(const fs::path& target, const std::function<bool(std::ostream&)>& write) {
  const fs::path temporary =
      target.parent_path() / (std::string(kTemporaryPrefix) + fs::unique_path().string());
  bool written = false;
  {
    std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
    written = out && write(out);
    out.close();
    // The file counts as written only if it opened, the writer reported success, and closing
    // flushed without error.
    written = written && !out.fail();
  }
  boost::system::error_code error;
  if (written) fs::rename(temporary, target, error);
  // On any failure the temporary is removed, and an existing target keeps its old contents.
  if (!written || error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

std::size_t addSaturating(std::size_t total, std::uint64_t size) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  // Clamps instead of wrapping: with total at the maximum less 5, adding 10 gives the maximum.
  return size > kMost - total ? kMost : total + static_cast<std::size_t>(size);
}

enum class IndexRead { Missing, Read, Broken };

IndexRead readIndex(const fs::path& path, CachedParser::Table& table) {
  std::ifstream in(path.string());
  if (!in) return IndexRead::Missing;
  try {
    // Bounded by the file, so that a damaged count fails before it is allocated.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) return IndexRead::Broken;
    BoundedTextIArchive archive(in, static_cast<std::uint64_t>(size));
    archive >> table;
  } catch (const std::exception&) {
    // A malformed archive or one of another version.
    return IndexRead::Broken;
  }
  return IndexRead::Read;
}

}  // namespace

// lastUsed is set to the time of construction.
CachedParser::CacheEntry::CacheEntry(std::string sourceFile, std::string cachePath,
                                     std::uint64_t size, std::vector<std::uint32_t> hash,
                                     bool inUse)
    : sourceFile(std::move(sourceFile)),
      cachePath(std::move(cachePath)),
      size(size),
      lastUsed(now()),
      hash(std::move(hash)),
      inUse(inUse) {}

CachedParser::CachedParser(std::size_t size, fs::path folder)
    : enabled_(size != 0), maxSize_(size), cacheDir_(std::move(folder)) {
  // A size of 0 turns the cache off: no folder is created, and the public entry points return
  // early or find nothing.
  if (!enabled_) return;
  boost::system::error_code error;
  fs::create_directory(cacheDir_, error);
  // A non-directory at the folder's path is turned into a not-a-directory error, so it turns the
  // cache off with a warning; an existing directory is used as it is.
  if (error == boost::system::errc::file_exists && !fs::is_directory(cacheDir_)) {
    error = boost::system::errc::make_error_code(boost::system::errc::not_a_directory);
  }
  if (error && error != boost::system::errc::file_exists) {
    logging::detail::LogRecord(logging::Severity::warning)
        << "Couldn't create waveform cache directory: " << error.message() << " ("
        << error.category().name() << ":" << error.value() << ")";
    enabled_ = false;
    return;
  }
  indexFile_ = cacheDir_ / std::string(kIndexName);
  loadCacheIndex();
}

std::vector<std::uint32_t> CachedParser::getHash(const std::string& path) const {
  // Anything but a regular file is refused by the reader; hashing a pipe would block.
  boost::system::error_code error;
  // An empty hash makes parseKey return an empty key, and cacheFile refuses any key that is not
  // five words. So the chain getHash, parseKey, cacheFile stores nothing for such a path.
  if (!enabled_ || !fs::is_regular_file(path, error)) return {};
  return util::wave::hash(path);
}

std::vector<std::uint32_t> CachedParser::parseKey(const std::vector<std::uint32_t>& fileHash,
                                                  std::uint32_t maxRawWord) {
  if (fileHash.empty()) return {};
  std::vector<std::uint8_t> bytes;
  // The hash words go in big-endian byte order, followed by text naming maxRawWord, so the same
  // file parsed with another maxRawWord gets a different key.
  for (std::uint32_t word : fileHash)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  const std::string form = "raw words up to " + std::to_string(maxRawWord);
  bytes.insert(bytes.end(), form.begin(), form.end());
  return util::wave::sha1(bytes.data(), bytes.size());
}

fs::path CachedParser::cacheFilePath(const std::vector<std::uint32_t>& hash) const {
  return cacheDir_ /
         (std::string(kCacheFilePrefix) + util::wave::hash2str(hash) + std::string(kCacheFileSuffix));
}

bool CachedParser::ownsCacheFile(const std::vector<std::uint32_t>& hash,
                                 const CacheEntry& entry) const {
  // An entry owns its file only if its key has five words and matches the entry's own hash, its
  // file name is the one that key gives, and the file lies in the cache folder. forgetEntry
  // deletes only files that pass this test.
  if (hash.size() != kHashWords || entry.hash != hash) return false;
  const fs::path expected = cacheFilePath(hash);
  const fs::path actual(entry.cachePath);
  if (actual.filename() != expected.filename()) return false;
  if (actual == expected) return true;
  boost::system::error_code error;
  return fs::equivalent(actual.parent_path(), cacheDir_, error) && !error;
}

void CachedParser::forgetEntry(Table::iterator entry) {
  // A file that is gone already is no error; any other failure to delete is.
  if (ownsCacheFile(entry->first, entry->second)) fs::remove(fs::path(entry->second.cachePath));
  // Clamped at zero: totalSize_ may be saturated, so subtracting an entry's size could otherwise
  // go below zero.
  totalSize_ -= std::min<std::size_t>(totalSize_, entry->second.size);
  // Remembered so that mergeIndexOnDisk does not bring the entry back from the index on disk. It
  // is inserted before the erase, which invalidates `entry`.
  forgotten_.insert(entry->first);
  entries_.erase(entry);
}

void CachedParser::loadCacheIndex() {
  if (!enabled_) return;
  // A missing index leaves the table empty. A broken one deletes the folder's cache files, since
  // no entry describes them any more.
  if (readIndex(indexFile_, entries_) == IndexRead::Broken) {
    cleanCache();
    return;
  }
  // Entries that name a file other than their own are dropped, their files untouched.
  std::erase_if(entries_, [this](const auto& item) { return !ownsCacheFile(item.first, item.second); });
  totalSize_ = 0;
  // Summed with saturation, so a damaged index with huge sizes gives the maximum rather than a
  // small wrapped total, and eviction follows.
  for (const auto& [hash, entry] : entries_) totalSize_ = addSaturating(totalSize_, entry.size);
  if (totalSize_ > maxSize_) removeOldFiles();
}

void CachedParser::mergeIndexOnDisk() {
  Table onDisk;
  // Only a fully read index is merged; a missing or broken one leaves the table as it is.
  if (readIndex(indexFile_, onDisk) != IndexRead::Read) return;
  for (auto& [hash, entry] : onDisk) {
    // Skipped: entries this object removed, entries naming a file they do not own, and entries
    // whose file is gone.
    if (forgotten_.contains(hash) || !ownsCacheFile(hash, entry) || !fs::exists(entry.cachePath)) {
      continue;
    }
    const auto [mine, added] = entries_.try_emplace(hash, std::move(entry));
    if (added) {
      totalSize_ = addSaturating(totalSize_, mine->second.size);
    } else {
      // try_emplace moves nothing when the key exists, so an entry both sides hold keeps this
      // object's data and the later of the two last-use times.
      mine->second.lastUsed = std::max(mine->second.lastUsed, entry.lastUsed);
    }
  }
}

void CachedParser::saveCacheIndex() {
  // An empty table is not written, so an index on disk is not replaced by an empty one. Running
  // out of memory while merging or writing turns the cache off.
  if (!enabled_ || entries_.empty()) return;
  try {
    mergeIndexOnDisk();
    replaceFile(indexFile_, [this](std::ostream& out) {
      boost::archive::text_oarchive archive(out);
      archive << entries_;
      return static_cast<bool>(out);
    });
  } catch (const std::bad_alloc&) {
    enabled_ = false;
  }
}

void CachedParser::cleanCache() {
  entries_.clear();
  totalSize_ = 0;
  boost::system::error_code error;
  for (fs::directory_iterator it(cacheDir_, error), end; !error && it != end; it.increment(error)) {
    // Only the index, temporaries and correctly named cache files are removed. Each removal error
    // is ignored, so one failure does not stop the rest.
    if (!isOwnFileName(it->path().filename().string())) continue;
    boost::system::error_code ignored;
    fs::remove(it->path(), ignored);
  }
  // The folder is created again if it is missing.
  fs::create_directory(cacheDir_, error);
}

bool CachedParser::removeOldFiles() {
  std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> byAge;
  byAge.reserve(entries_.size());
  for (const auto& [hash, entry] : entries_) byAge.emplace_back(entry.lastUsed, hash);
  // Oldest first; entries with equal times keep no particular order.
  std::sort(byAge.begin(), byAge.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  bool stoppedInUse = false;
  for (const auto& [lastUsed, hash] : byAge) {
    if (totalSize_ <= maxSize_) break;
    auto entry = entries_.find(hash);
    // Eviction stops at the first entry in use instead of skipping it, so newer entries stay even
    // if the total is still over the limit, and the caller gets true.
    if (entry->second.inUse) {
      stoppedInUse = true;
      break;
    }
    forgetEntry(entry);
  }
  // The index is saved after every eviction pass, even when nothing was removed.
  saveCacheIndex();
  return stoppedInUse;
}

void CachedParser::cacheFile(const std::string& sourcePath, const std::vector<std::uint32_t>& hash,
                             int channels, const std::vector<std::uint8_t>& markerBits,
                             int playConfig, const Samples& samples, const MarkerBytes& markers) {
  if (!enabled_ || hash.size() != kHashWords || samples.empty()) return;
  // The size counts 4-byte units of the .data section: 1000 samples take 8000 bytes, so 2000.
  const std::size_t size = samples.size() * sizeof(double) / 4;
  // A result stored again replaces the old one and its share of the total.
  if (auto old = entries_.find(hash); old != entries_.end()) {
    totalSize_ -= std::min<std::size_t>(totalSize_, old->second.size);
    entries_.erase(old);
  }
  totalSize_ += size;
  // The new entry is not in the table yet, so eviction cannot choose it. If eviction stopped at an
  // entry in use, the result is not stored and its size is taken back out.
  if (totalSize_ > maxSize_ && removeOldFiles()) {
    totalSize_ -= size;
    return;
  }

  // A key stored again is no longer forgotten, so later merges may keep it.
  forgotten_.erase(hash);
  const fs::path path = cacheFilePath(hash);
  const elf::ElfImage image =
      cacheImage(sourcePath, channels, markerBits, playConfig, samples, markers);
  if (!replaceFile(path, [&image](std::ostream& out) { return image.save(out); })) {
    totalSize_ -= size;
    return;
  }
  // The entry is marked in use, so removeOldFiles stops before reaching it.
  entries_[hash] = CacheEntry(sourcePath, path.string(), size, hash, true);
  saveCacheIndex();
}

bool CachedParser::cacheFileOutdated(const std::string& cachePath) const {
  return isOutdated(ElfReader(cachePath), cachePath);
}

bool CachedParser::isOutdated(const ElfReader& reader, const std::string& cachePath) {
  try {
    // A file of another format, a source changed after the cache file was written, or any error
    // reading either (a missing source included) counts as outdated.
    if (textOf(reader.getSection(".format").bytes) != kCacheFormat) return true;
    const fs::path source = textOf(reader.getSection(".file_name").bytes);
    return fs::last_write_time(source) > fs::last_write_time(cachePath);
  } catch (const std::exception&) {
    return true;
  }
}

bool CachedParser::readCacheFile(const ElfReader& reader, const CacheEntry& entry,
                                 CachedFile& result) {
  const auto channelBytes = reader.getSection(".channels").bytes;
  if (channelBytes.size() < 4) return false;
  // Read as signed and kept unsigned: a negative count becomes larger than 0xFFFF and is refused
  // below.
  const std::uint32_t channels = reader.getData<std::int32_t>(".channels").front();
  const auto markerBits = reader.getSection(".marker_bits").bytes;
  const auto dataBytes = reader.getSection(".data").bytes;
  const auto markers = reader.getSection(".marker").bytes;
  const std::size_t count = dataBytes.size() / sizeof(double);
  const auto validMarker = [](std::uint8_t bits) { return (bits & ~kMarkerMask) == 0; };
  // Example: 2 channels and 6 samples need 48 data bytes, 2 marker-bit bytes, 6 marker bytes and
  // an entry size of 12.
  if (channels == 0 || channels > 0xFFFF || markerBits.size() != channels ||
      dataBytes.size() % sizeof(double) != 0 || count == 0 || count % channels != 0 ||
      markers.size() != count || entry.size != count * sizeof(double) / 4 ||
      !std::all_of(markerBits.begin(), markerBits.end(), validMarker) ||
      !std::all_of(markers.begin(), markers.end(), validMarker)) {
    return false;
  }
  // The result is filled only after every check has passed.
  result.channels = static_cast<std::uint16_t>(channels);
  result.markerBits.assign(markerBits.begin(), markerBits.end());
  const std::vector<double> samples = reader.getData<double>(".data");
  result.data.assign(samples.begin(), samples.end());
  result.marker.assign(markers.begin(), markers.end());
  return true;
}

CachedParser::CachedFile CachedParser::getCachedFile(const std::vector<std::uint32_t>& hash) {
  CachedFile result;
  if (!enabled_) return result;
  auto entry = entries_.find(hash);
  if (entry == entries_.end()) return result;
  try {
    // A damaged, stale or foreign file is a miss: the source is parsed again.
    const std::string& path = entry->second.cachePath;
    // Only regular files are opened: a pipe in its place would block the read.
    if (!ownsCacheFile(hash, entry->second) || !fs::is_regular_file(path) ||
        !ElfReader::isElfFile(path)) {
      // forgetEntry deletes the file only when the entry owns it, so a path the entry does not own
      // is dropped from the table without touching the file.
      forgetEntry(entry);
      return {};
    }
    const ElfReader reader(path);
    if (isOutdated(reader, path) || !readCacheFile(reader, entry->second, result)) {
      forgetEntry(entry);
      return {};
    }
  } catch (const ElfException&) {
    forgetEntry(entry);
    return {};
  } catch (const std::bad_alloc&) {
    // Running out of memory while reading clears the whole cache, both table and files.
    cleanCache();
    return result;
  }
  entry->second.lastUsed = now();
  // Marking the entry in use makes later eviction in this object stop before it; the new time
  // moves it to the back of the eviction order.
  entry->second.inUse = true;
  return result;
}

}  // namespace vexil
