#pragma once
// An optional on-disk cache of parsed waveform files. Each result is one ELF
// file "csv<40 hex digits>.wave" in the cache folder, found by its key; the
// "index" file next to it (a Boost.Serialization text archive) lists the
// results with their sizes and last-use times, and the least recently used
// results are deleted to keep the total under the limit. Results made or used
// by this process are never evicted.
//
// Sizes count 4 bytes of parsed sample data per unit (2 per double sample).
// A size of 0 switches the cache off: nothing is created, hashed, read or stored.
//
// The cache only ever deletes files of its own name form inside its folder,
// treats a damaged cache file as a miss, and replaces the index atomically so
// that parsers sharing a folder never leave a half-written one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "waves/Signal.hpp"

namespace vexil {

class ElfReader;

class CachedParser {
 public:
  // The cache format version written into every cache file.
  static constexpr const char* kCacheFormat = "3";

  struct CacheEntry {
    std::string sourceFile;
    std::string cachePath;
    std::uint64_t size = 0;
    std::int64_t lastUsed = 0;  // seconds since the epoch
    std::vector<std::uint32_t> hash;
    bool inUse = false;  // made or hit by this process; not stored

    CacheEntry() = default;
    // Takes the current time as the last use.
    CacheEntry(std::string sourceFile, std::string cachePath, std::uint64_t size,
               std::vector<std::uint32_t> hash, bool inUse);
  };

  // A lookup result; empty `data` means nothing was found.
  struct CachedFile {
    std::uint16_t channels = 0;
    std::vector<std::uint8_t> markerBits;
    Samples data;
    MarkerBytes marker;
  };

  using Table = std::map<std::vector<std::uint32_t>, CacheEntry>;

  CachedParser(std::size_t size, boost::filesystem::path folder);

  bool isEnabled() const { return enabled_; }

  // The SHA-1 words of the file's bytes while the cache is enabled; empty otherwise
  // and for anything but a regular file.
  std::vector<std::uint32_t> getHash(const std::string& path) const;
  // The key of a parse: the file's digest together with the largest raw sample
  // word of the target, which decides how integer fields are read. Parses of
  // one file for targets of different word forms thus never share an entry.
  static std::vector<std::uint32_t> parseKey(const std::vector<std::uint32_t>& fileHash,
                                             std::uint32_t maxRawWord);

  // The earlier result stored under the key, or an empty result. A cache file
  // that is missing, damaged, outdated or not where its key puts it is a miss.
  CachedFile getCachedFile(const std::vector<std::uint32_t>& hash);
  void cacheFile(const std::string& sourcePath, const std::vector<std::uint32_t>& hash,
                 int channels, const std::vector<std::uint8_t>& markerBits, int playConfig,
                 const Samples& samples, const MarkerBytes& markers);
  // Whether the cache file is of another format version or older than its
  // source file (a missing source counts as outdated). Throws ElfException when
  // the file cannot be opened as ELF.
  bool cacheFileOutdated(const std::string& cachePath) const;

  // Maintenance steps, run by the operations above.
  void loadCacheIndex();
  // Writes the table, joined with the entries other parsers of the folder have
  // added to the index since (see mergeIndexOnDisk).
  void saveCacheIndex();
  // Evicts the oldest entries until the total fits; true when an entry in use
  // stopped it while the total was still above the limit.
  bool removeOldFiles();
  // Forgets every entry and deletes the index and every cache file in the folder.
  void cleanCache();

  const Table& entries() const { return entries_; }
  std::size_t totalSize() const { return totalSize_; }
  std::size_t maxSize() const { return maxSize_; }
  const boost::filesystem::path& cacheDir() const { return cacheDir_; }
  const boost::filesystem::path& indexFile() const { return indexFile_; }

 private:
  // The one path a cache file of this key may have.
  boost::filesystem::path cacheFilePath(const std::vector<std::uint32_t>& hash) const;
  // Whether the entry's path is the cache file of its key inside the cache folder.
  bool ownsCacheFile(const std::vector<std::uint32_t>& hash, const CacheEntry& entry) const;
  // Drops an entry; its file is deleted only when the cache owns it.
  void forgetEntry(Table::iterator entry);
  // Takes in the entries of the index file that this parser neither holds nor
  // has dropped itself, so that parsers sharing a folder keep each other's
  // results listed (and evictable) instead of leaving their files unlisted.
  void mergeIndexOnDisk();
  static bool isOutdated(const ElfReader& reader, const std::string& cachePath);
  // Reads a cache file into `result`; false when the file is damaged or does not
  // match its entry.
  static bool readCacheFile(const ElfReader& reader, const CacheEntry& entry, CachedFile& result);

  Table entries_;
  bool enabled_;
  std::size_t maxSize_;
  std::size_t totalSize_ = 0;
  boost::filesystem::path cacheDir_;
  boost::filesystem::path indexFile_;
  // Keys this parser evicted or found stale, never taken back from the index.
  std::set<std::vector<std::uint32_t>> forgotten_;
};

}  // namespace vexil
