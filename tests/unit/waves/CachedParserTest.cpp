// The parse cache on disk: stores, hits across parser lifetimes, staleness,
// eviction, and what a damaged or crafted cache folder may and may not make it do.

#include "waves/CachedParser.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/TempFolder.hpp"
#include "foundation/ElfImage.hpp"
#include "waves/CsvParser.hpp"
#include "waves/ElfReader.hpp"
#include "waves/WaveUtil.hpp"

namespace vexil {
namespace {

namespace fs = boost::filesystem;
using Hash = std::vector<std::uint32_t>;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << contents;
}

// Five words where the first and last follow n, so each n gives its own key and its own cache file
// name.
Hash hashOf(std::uint32_t n) { return {n, 0x11111111, 0x22222222, 0x33333333, n}; }

// Rebuilds the name the parser gives a cache file, so tests can find or replace that file
// directly.
std::string cacheFileName(const Hash& hash) { return "csv" + util::wave::hash2str(hash) + ".wave"; }

class CachedParserTest : public ::testing::Test {
 protected:
  fs::path cacheDir() const { return folder_.path() / "cache"; }
  fs::path cachePathOf(const Hash& hash) const { return cacheDir() / cacheFileName(hash); }

  // A source file that is older than anything the cache writes.
  std::string source(const std::string& name = "wave.csv") {
    const fs::path path = folder_.path() / name;
    writeFile(path, "0.5\n-0.5\n");
    // Backdated by 100 seconds, so a cache file written now counts as newer than its source.
    fs::last_write_time(path, std::time(nullptr) - 100);
    return path.string();
  }

  // Stores `samples` doubles of one channel; its entry has size 2 × samples.
  static void store(CachedParser& parser, const Hash& hash, const std::string& sourcePath,
                    std::size_t samples) {
    Samples data(samples);
    for (std::size_t i = 0; i < samples; ++i) data[i] = 0.25 * static_cast<double>(i);
    // One channel, marker bits {1}, a config value of 7, samples 0, 0.25, 0.5 and so on, and a
    // marker byte of 1 for each sample.
    parser.cacheFile(sourcePath, hash, 1, {1}, 7, data, MarkerBytes(samples, 1));
  }

  // Rewrites an entry's last-use time in the index, as an earlier process left it.
  void setLastUsed(const fs::path& cachePath, std::int64_t time) {
    const fs::path index = cacheDir() / "index";
    std::string text = readFile(index);
    // The path is followed by the size and the time.
    const std::size_t path = text.find(" " + cachePath.string() + " ");
    ASSERT_NE(path, std::string::npos) << text;
    // Steps from the space before the path, past the path and the space after it, to the first
    // digit of the size. For a 20-character path found at position p, the size starts at p + 22.
    const std::size_t size = path + cachePath.string().size() + 2;
    // The time field starts after the space that ends the size, and it ends at the next space.
    const std::size_t begin = text.find(' ', size) + 1;
    const std::size_t end = text.find(' ', begin);
    text.replace(begin, end - begin, std::to_string(time));
    writeFile(index, text);
  }

  // Every directory entry is listed, including the index, subfolders and temp files.
  std::set<std::string> filesInCache() const {
    std::set<std::string> names;
    for (fs::directory_iterator it(cacheDir()), end; it != end; ++it)
      names.insert(it->path().filename().string());
    return names;
  }

  testing_support::TempFolder folder_;
};

TEST_F(CachedParserTest, SizeZeroTouchesNothing) {
  // A size limit of zero turns the cache off: no hashing, no storing, no lookups, and no folder is
  // created.
  CachedParser parser(0, cacheDir());
  EXPECT_FALSE(parser.isEnabled());
  EXPECT_TRUE(parser.getHash(source()).empty());
  store(parser, hashOf(1), source(), 4);
  EXPECT_TRUE(parser.getCachedFile(hashOf(1)).data.empty());
  EXPECT_FALSE(fs::exists(cacheDir()));
  EXPECT_TRUE(parser.indexFile().empty());
}

TEST_F(CachedParserTest, AFolderThatCannotBeMadeDisablesTheCache) {
  writeFile(folder_.path() / "plain", "x");
  // The parent of the first folder is missing and is not created; the second path is a plain file
  // and cannot serve as a folder.
  for (const fs::path& folder : {folder_.path() / "missing" / "cache", folder_.path() / "plain"}) {
    CachedParser parser(100, folder);
    EXPECT_FALSE(parser.isEnabled()) << folder;
    EXPECT_TRUE(parser.getHash(source()).empty());
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "missing"));
}

TEST_F(CachedParserTest, AStoredResultIsAHitForTheNextParser) {
  const std::string csv = source();
  const Hash hash = hashOf(1);
  {
    // The scope ends this parser before a second one reads the same folder.
    CachedParser first(100, cacheDir());
    EXPECT_TRUE(first.isEnabled());
    EXPECT_TRUE(filesInCache().empty());
    EXPECT_EQ(first.getHash(csv), util::wave::hash(csv));
    // 1/3 and -0.0 check that doubles come back bit for bit, including the sign of zero.
    first.cacheFile(csv, hash, 2, {1, 2}, 7, {0.5, -0.5, 1.0 / 3, -0.0}, {1, 2, 0, 2});
    EXPECT_EQ(first.totalSize(), 8u);
  }
  EXPECT_EQ(filesInCache(), (std::set<std::string>{"index", cacheFileName(hash)}));
  // An old time set in the index makes it visible that the next parser loads the time from there
  // and that a hit then refreshes it.
  setLastUsed(cachePathOf(hash), 1000);

  CachedParser second(100, cacheDir());
  ASSERT_EQ(second.entries().count(hash), 1u);
  const CachedParser::CacheEntry& entry = second.entries().at(hash);
  EXPECT_EQ(entry.sourceFile, csv);
  EXPECT_EQ(entry.size, 8u);
  EXPECT_EQ(entry.lastUsed, 1000);
  EXPECT_FALSE(entry.inUse);
  EXPECT_EQ(second.totalSize(), 8u);

  // A hit marks the entry as in use by this parser and sets its last-use time to now.
  const CachedParser::CachedFile hit = second.getCachedFile(hash);
  EXPECT_EQ(hit.channels, 2);
  EXPECT_EQ(hit.markerBits, (MarkerBitsPerChannel{1, 2}));
  EXPECT_EQ(hit.data, (Samples{0.5, -0.5, 1.0 / 3, -0.0}));
  EXPECT_TRUE(std::signbit(hit.data[3]));
  EXPECT_EQ(hit.marker, (MarkerBytes{1, 2, 0, 2}));
  EXPECT_TRUE(second.entries().at(hash).inUse);
  EXPECT_GE(second.entries().at(hash).lastUsed, std::time(nullptr) - 5);
  // An unknown key is a miss, which shows as empty data.
  EXPECT_TRUE(second.getCachedFile(hashOf(2)).data.empty());
}

TEST_F(CachedParserTest, CacheFileLayout) {
  CachedParser parser(100, cacheDir());
  const std::string csv = source();
  parser.cacheFile(csv, hashOf(1), 1, {3}, -12, {1.0}, {3});
  const fs::path path = cachePathOf(hashOf(1));
  const std::string bytes = readFile(path);
  // 52 bytes is the size of a 32-bit ELF header.
  ASSERT_GE(bytes.size(), 52u);
  EXPECT_EQ(bytes[16], 3);  // ET_DYN
  EXPECT_EQ(bytes[18], 0);  // no machine
  EXPECT_EQ(bytes.substr(28, 4), std::string(4, '\0'));  // no program headers

  ElfReader reader(path.string());
  std::vector<std::string> names;
  for (const auto& section : reader.sections()) names.push_back(section.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", ".shstrtab", ".format", ".file_name", ".channels",
                                             ".marker_bits", ".data", ".marker", ".config"}));
  auto text = [&](const char* name) {
    const auto section = reader.getSection(name).bytes;
    return std::string(section.begin(), section.end());
  };
  // The format and the config value are stored as decimal text; the channel count is stored as a
  // little-endian 32-bit word.
  EXPECT_EQ(text(".format"), "3");
  EXPECT_EQ(text(".file_name"), csv);
  EXPECT_EQ(text(".channels"), std::string("\x01\x00\x00\x00", 4));
  // 1.0 as a little-endian IEEE double.
  EXPECT_EQ(text(".data"), std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8));
  EXPECT_EQ(text(".config"), "-12");
}

TEST_F(CachedParserTest, OutdatedCacheFiles) {
  CachedParser parser(100, cacheDir());
  const std::string csv = source();
  store(parser, hashOf(1), csv, 2);
  const std::string path = cachePathOf(hashOf(1)).string();
  EXPECT_FALSE(parser.cacheFileOutdated(path));

  // Touching the source makes the next lookup a miss that deletes the file.
  fs::last_write_time(csv, std::time(nullptr) + 100);
  EXPECT_TRUE(parser.cacheFileOutdated(path));
  EXPECT_TRUE(parser.getCachedFile(hashOf(1)).data.empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(parser.entries().count(hashOf(1)), 0u);
  EXPECT_EQ(parser.totalSize(), 0u);

  // Writes an image holding only .format and .file_name; those two are enough for the staleness
  // check.
  auto image = [&](const std::string& format, const std::string& fileName) {
    elf::ElfImage elf(elf::ET_DYN);
    for (const auto& [name, contents] : {std::pair{".format", format}, {".file_name", fileName}}) {
      elf::Section section;
      section.name = name;
      section.type = elf::SHT_PROGBITS;
      section.bytes.assign(contents.begin(), contents.end());
      elf.addSection(std::move(section));
    }
    std::ofstream out(path, std::ios::binary);
    elf.save(out);
  };
  // source() rewrites wave.csv with an old time, so the image just written is newer than it.
  image("3", source());
  EXPECT_FALSE(parser.cacheFileOutdated(path));
  // Another format value, or a source file that no longer exists, also counts as outdated.
  image("4", source());
  EXPECT_TRUE(parser.cacheFileOutdated(path));
  image("3", (folder_.path() / "gone.csv").string());
  EXPECT_TRUE(parser.cacheFileOutdated(path));
  writeFile(path, "not elf");
  // Bytes that are not ELF make this check throw instead of answering.
  EXPECT_THROW(parser.cacheFileOutdated(path), ElfException);
}

TEST_F(CachedParserTest, EvictionSparesEntriesOfTheRunningProcess) {
  const std::string csv = source();
  {
    // A limit of 10 holds two entries of size 4 each.
    CachedParser earlier(10, cacheDir());
    store(earlier, hashOf(1), csv, 2);
    store(earlier, hashOf(2), csv, 2);
  }
  setLastUsed(cachePathOf(hashOf(1)), 1000);
  setLastUsed(cachePathOf(hashOf(2)), 2000);

  // Entries of an earlier process go, oldest first.
  CachedParser parser(10, cacheDir());
  // The third entry brings the total to 12, past 10. Entry 1 is the oldest, at time 1000, so it is
  // removed and the total falls to 8.
  store(parser, hashOf(3), csv, 2);
  EXPECT_EQ(parser.totalSize(), 8u);
  EXPECT_FALSE(fs::exists(cachePathOf(hashOf(1))));
  EXPECT_TRUE(fs::exists(cachePathOf(hashOf(2))));
  EXPECT_TRUE(fs::exists(cachePathOf(hashOf(3))));

  // Entries made or hit by this process stay; the new result is not written.
  EXPECT_FALSE(parser.getCachedFile(hashOf(2)).data.empty());
  // Making room would mean removing entry 2 or entry 3, and both are held by this parser, so entry
  // 4 is dropped instead.
  store(parser, hashOf(4), csv, 2);
  EXPECT_EQ(parser.totalSize(), 8u);
  EXPECT_FALSE(fs::exists(cachePathOf(hashOf(4))));
  EXPECT_EQ(parser.entries().size(), 2u);

  // Storing a result again replaces it without counting it twice.
  store(parser, hashOf(3), csv, 2);
  EXPECT_EQ(parser.totalSize(), 8u);
}

TEST_F(CachedParserTest, AnIndexOverTheLimitIsTrimmedAtConstruction) {
  const std::string csv = source();
  {
    CachedParser earlier(100, cacheDir());
    for (std::uint32_t n = 1; n <= 3; ++n) store(earlier, hashOf(n), csv, 2);
  }
  // Entry 2 is made the oldest; the other two keep their current times.
  setLastUsed(cachePathOf(hashOf(2)), 1000);
  // A limit of 8 against a total of 12 removes only the oldest entry.
  CachedParser parser(8, cacheDir());
  EXPECT_EQ(parser.totalSize(), 8u);
  EXPECT_FALSE(fs::exists(cachePathOf(hashOf(2))));
  // The trimmed table reached the index.
  EXPECT_EQ(CachedParser(100, cacheDir()).entries().size(), 2u);
}

TEST_F(CachedParserTest, ABrokenIndexEmptiesOnlyTheCachesOwnFiles) {
  {
    CachedParser earlier(100, cacheDir());
    store(earlier, hashOf(1), source(), 2);
  }
  writeFile(cacheDir() / "notes.txt", "keep me");
  // The name starts like a cache file's but does not match the full name form, so the cache treats
  // it as someone else's file.
  writeFile(cacheDir() / "csv1234.wave", "not of the name form");
  fs::create_directory(cacheDir() / "sub");
  // The first index is not an archive at all. The second has an archive header but what follows
  // does not load as an index.
  for (const std::string& broken : {std::string("garbage"), std::string("22 serialization::archive 19 9999999999 0 0")}) {
    writeFile(cacheDir() / "index", broken);
    CachedParser refill(100, cacheDir());
    // Storing puts a real cache file back, so there is a file of the cache's own for the broken
    // index to remove.
    store(refill, hashOf(1), source(), 2);
    writeFile(cacheDir() / "index", broken);
    // A leftover file with the .tmp- prefix is counted among the cache's own files and removed.
    writeFile(cacheDir() / ".tmp-left-by-a-crashed-writer", "partial");
    CachedParser parser(100, cacheDir());
    EXPECT_TRUE(parser.entries().empty());
    EXPECT_EQ(parser.totalSize(), 0u);
    // The index, the cache file and the temp file are gone, and every other entry in the folder is
    // kept.
    EXPECT_EQ(filesInCache(), (std::set<std::string>{"notes.txt", "csv1234.wave", "sub"})) << broken;
  }
}

// The process's peak resident memory so far, in bytes.
std::uint64_t peakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is given in kilobytes.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST_F(CachedParserTest, AnIndexDeclaringMoreThanItHoldsIsBrokenWithoutAllocatingIt) {
  const std::string csv = source();
  {
    CachedParser earlier(100, cacheDir());
    store(earlier, hashOf(1), csv, 2);
  }
  const std::string index = readFile(cacheDir() / "index");
  // A string or a vector claiming a gibibyte in a file of a few hundred bytes.
  const std::string path = " " + std::to_string(csv.size()) + " " + csv + " ";
  // The hash vector is stored as its count, 5, followed by its words. Only that leading count is
  // replaced below.
  const std::string key = "5 0 1 " + std::to_string(hashOf(1)[1]) + " ";
  ASSERT_NE(index.find(path), std::string::npos) << index;
  ASSERT_NE(index.find(key), std::string::npos) << index;
  std::string longString = index;
  // The path is declared to be 2^30 bytes long, 1 GiB, in a file of a few hundred bytes.
  longString.replace(index.find(path), path.size(), " 1073741824 " + csv + " ");
  std::string longVector = index;
  // 268435456 32-bit words is also 1 GiB.
  longVector.replace(index.find(key), 1, "268435456");

  for (const std::string& crafted : {longString, longVector}) {
    writeFile(cacheDir() / "index", crafted);
    const std::uint64_t before = peakMemory();
    CachedParser parser(100, cacheDir());
    // A growth of less than 256 MiB in peak memory shows that the declared length was never
    // allocated.
    EXPECT_LT(peakMemory() - before, std::uint64_t{256} << 20) << crafted;
    EXPECT_TRUE(parser.entries().empty()) << crafted;
    // A rejected index clears out every cache file, the good one included.
    EXPECT_EQ(filesInCache(), std::set<std::string>{}) << crafted;
    store(parser, hashOf(1), csv, 2);  // the next round starts from a good cache
  }
}

TEST_F(CachedParserTest, ACraftedIndexCannotDeleteOtherFiles) {
  const std::string csv = source();
  {
    CachedParser earlier(100, cacheDir());
    store(earlier, hashOf(1), csv, 2);
    store(earlier, hashOf(2), csv, 2);
  }
  const fs::path victimOutside = folder_.path() / "victim.txt";
  const fs::path victimInside = cacheDir() / "victim.txt";
  // A file carrying key 9's cache name, although no index entry has key 9.
  const fs::path otherKeysFile = cacheDir() / cacheFileName(hashOf(9));
  for (const fs::path& victim : {victimOutside, victimInside, otherKeysFile}) {
    writeFile(victim, "precious");
  }
  // Entry 1 names a file outside the folder, entry 2 one inside it with the wrong name.
  std::string text = readFile(cacheDir() / "index");
  auto redirect = [&text](const fs::path& from, const fs::path& to) {
    // Both the length and the path are replaced together, so the index still loads as an archive
    // and only the paths change.
    const std::string old = std::to_string(from.string().size()) + " " + from.string();
    const std::string replacement = std::to_string(to.string().size()) + " " + to.string();
    text.replace(text.find(old), old.size(), replacement);
  };
  redirect(cachePathOf(hashOf(1)), victimOutside);
  redirect(cachePathOf(hashOf(2)), victimInside);
  writeFile(cacheDir() / "index", text);

  CachedParser parser(100, cacheDir());
  // Entries whose path is not the cache file of their own key are dropped when the index is
  // loaded.
  EXPECT_TRUE(parser.entries().empty());
  EXPECT_TRUE(parser.getCachedFile(hashOf(1)).data.empty());
  EXPECT_TRUE(parser.getCachedFile(hashOf(2)).data.empty());
  // A limit of 1 forces eviction on every store; any file still listed in the index would be a
  // candidate for deletion.
  CachedParser tiny(1, cacheDir());
  store(tiny, hashOf(3), csv, 2);
  for (const fs::path& victim : {victimOutside, victimInside}) {
    EXPECT_EQ(readFile(victim), "precious") << victim;
  }

  // An entry whose file is another key's cache file is not followed either.
  {
    CachedParser earlier(100, cacheDir());
    store(earlier, hashOf(4), csv, 2);
  }
  text = readFile(cacheDir() / "index");
  // Entry 4 now points at the file carrying key 9's cache name.
  redirect(cachePathOf(hashOf(4)), otherKeysFile);
  writeFile(cacheDir() / "index", text);
  CachedParser again(100, cacheDir());
  EXPECT_TRUE(again.getCachedFile(hashOf(4)).data.empty());
  EXPECT_EQ(readFile(otherKeysFile), "precious");
}

// Each damage turns a stored result into a miss that removes the entry and its file.
TEST_F(CachedParserTest, DamagedCacheFilesAreMisses) {
  const std::string csv = source();
  struct Section {
    const char* name;
    std::string bytes;
  };
  const std::string oneDouble("\x00\x00\x00\x00\x00\x00\xe0\x3f", 8);
  const std::string one("\x01\x00\x00\x00", 4);
  auto image = [&](std::vector<Section> sections) {
    elf::ElfImage elf(elf::ET_DYN);
    for (const auto& [name, bytes] : sections) {
      elf::Section section;
      section.name = name;
      section.type = elf::SHT_PROGBITS;
      section.bytes.assign(bytes.begin(), bytes.end());
      elf.addSection(std::move(section));
    }
    std::ostringstream out;
    elf.save(out);
    return out.str();
  };
  auto withSections = [&](const std::string& channels, const std::string& markerBits,
                          const std::string& data, const std::string& markers) {
    return image({{".format", "3"}, {".file_name", csv}, {".channels", channels},
                  {".marker_bits", markerBits}, {".data", data}, {".marker", markers}});
  };
  // One channel with one marker bit, two doubles of 0.5 and two marker bytes, which matches the
  // size of 4 that store(…, 2) records.
  const std::string good = withSections(one, "\x01", oneDouble + oneDouble, std::string("\x01\x00", 2));
  std::string lyingTable = good;
  // Offset 32 of a 32-bit ELF header holds the section table offset; setting its second byte to
  // 0x7f points the table far past the end of the file.
  lyingTable[33] = '\x7f';
  const struct {
    const char* what;
    std::string contents;
  } cases[] = {
      {"short channel count", withSections("\x01\x00", "\x01", oneDouble + oneDouble, std::string(2, '\0'))},
      {"no channels", withSections(std::string(4, '\0'), "", oneDouble + oneDouble, std::string(2, '\0'))},
      {"marker bits of another count", withSections(one, "\x01\x01", oneDouble + oneDouble, std::string(2, '\0'))},
      {"marker bits beyond two", withSections(one, "\x04", oneDouble + oneDouble, std::string(2, '\0'))},
      {"marker byte beyond two", withSections(one, "\x01", oneDouble + oneDouble, "\x01\x08")},
      {"data not whole doubles", withSections(one, "\x01", oneDouble + "\x01", std::string(2, '\0'))},
      {"markers of another count", withSections(one, "\x01", oneDouble + oneDouble, "\x01")},
      {"size differing from the index", withSections(one, "\x01", oneDouble, "\x01")},
      {"samples not a multiple of the channels",
       withSections(std::string("\x02\x00\x00\x00", 4), std::string(2, '\0'), oneDouble + oneDouble + oneDouble,
                    std::string(3, '\0'))},
      {"missing data section", image({{".format", "3"}, {".file_name", csv}, {".channels", one}})},
      {"truncated", good.substr(0, good.size() - 10)},
      {"lying section table offset", lyingTable},
      {"magic only", "\x7f" "ELF"},
      {"not elf", "1,2,3\n"},
      {"a pipe in its place", "a pipe"},
  };
  const Hash hash = hashOf(1);
  for (const auto& c : cases) {
    {
      CachedParser earlier(100, cacheDir());
      store(earlier, hash, csv, 2);
    }
    writeFile(cachePathOf(hash), good);
    // The good file has to hit first, so the miss that follows comes from the damage alone.
    ASSERT_FALSE(CachedParser(100, cacheDir()).getCachedFile(hash).data.empty()) << "the good file";
    // A FIFO in place of the cache file checks that the lookup refuses it without blocking on the
    // open.
    if (c.contents == "a pipe") {
      fs::remove(cachePathOf(hash));
      ASSERT_EQ(mkfifo(cachePathOf(hash).c_str(), 0600), 0);
    } else {
      writeFile(cachePathOf(hash), c.contents);
    }
    CachedParser parser(100, cacheDir());
    CachedParser::CachedFile result;
    // Damage is never an error: the lookup is a miss, and the entry and its file are removed.
    EXPECT_NO_THROW(result = parser.getCachedFile(hash)) << c.what;
    EXPECT_TRUE(result.data.empty()) << c.what;
    EXPECT_EQ(parser.entries().count(hash), 0u) << c.what;
    EXPECT_EQ(parser.totalSize(), 0u) << c.what;
    EXPECT_FALSE(fs::exists(cachePathOf(hash))) << c.what;
  }
}

TEST_F(CachedParserTest, ParsersSharingAFolderKeepTheIndexWhole) {
  const std::string csv = source();
  constexpr int kThreads = 4;
  constexpr std::uint32_t kStores = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t n = 0; n < kStores; ++n) {
        // Every iteration makes a new parser over the same folder, so 60 parsers in four threads
        // read and write a single index.
        CachedParser parser(1000, cacheDir());
        store(parser, hashOf(static_cast<std::uint32_t>(t) * 100 + n), csv, 2);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // A broken index would have emptied the folder here.
  CachedParser parser(1000, cacheDir());
  EXPECT_FALSE(parser.entries().empty());
  for (const auto& [hash, entry] : parser.entries()) EXPECT_TRUE(fs::exists(entry.cachePath));
  for (const std::string& name : filesInCache()) EXPECT_FALSE(name.starts_with(".tmp-"));
  // 4 × 15 = 60 cache files plus the index; at size 4 each they stay well under the limit of 1000.
  EXPECT_EQ(filesInCache().size(), kThreads * kStores + 1);
}

TEST_F(CachedParserTest, ParsersSharingAFolderKeepEachOthersEntries) {
  const std::string csv = source();
  CachedParser first(100, cacheDir());
  CachedParser second(100, cacheDir());
  store(first, hashOf(1), csv, 2);
  store(second, hashOf(2), csv, 2);
  // second was built before first stored, yet it counts both entries, so storing merges in what is
  // already on disk.
  EXPECT_EQ(second.totalSize(), 8u);

  // What one parser evicted is not brought back by the other's merge.
  CachedParser third(100, cacheDir());
  EXPECT_EQ(third.entries().size(), 2u);
  // Newer source times make entry 1 outdated, and third's lookup removes it.
  fs::last_write_time(csv, std::time(nullptr) + 100);
  EXPECT_TRUE(third.getCachedFile(hashOf(1)).data.empty());
  // A separate backdated source keeps entry 3 from being outdated.
  store(third, hashOf(3), source("other.csv"), 2);
  CachedParser fourth(100, cacheDir());
  EXPECT_EQ(fourth.entries().count(hashOf(1)), 0u);
  // Entry 1 stays removed; the two remaining are entry 2 and entry 3.
  EXPECT_EQ(fourth.entries().size(), 2u);
}

TEST(CachedParserKeyTest, TheKeyDependsOnTheRawWordForm) {
  const Hash file = hashOf(1);
  // An empty file hash gives an empty key, and a key changes with both the file hash and the
  // second argument.
  EXPECT_TRUE(CachedParser::parseKey({}, 0xFFFF).empty());
  EXPECT_EQ(CachedParser::parseKey(file, 0xFFFF).size(), 5u);
  EXPECT_EQ(CachedParser::parseKey(file, 0xFFFF), CachedParser::parseKey(file, 0xFFFF));
  EXPECT_NE(CachedParser::parseKey(file, 0xFFFF), CachedParser::parseKey(file, 0x3FFFF));
  EXPECT_NE(CachedParser::parseKey(file, 0xFFFF), CachedParser::parseKey(hashOf(2), 0xFFFF));
}

class CsvCacheTest : public CachedParserTest {
 protected:
  std::shared_ptr<WaveformFront> load(const std::string& path, AwgDeviceType target,
                                      int32_t cacheSize = 1000) {
    // The device constants are built once and shared by every load in the process.
    static const DeviceConstants rask = getDeviceConstants(AwgDeviceType::RASKKA);
    static const DeviceConstants vantor = getDeviceConstants(AwgDeviceType::VANTOR);
    auto waveform = std::make_shared<WaveformFront>(
        "w", Waveform::Type::Csv, target == AwgDeviceType::RASKKA ? rask : vantor);
    waveform->file = std::make_shared<Waveform::File>(path);
    // A cacheSize of 0 turns the cache off, so that load parses the CSV itself.
    CsvParser parser(cacheSize, cacheDir().string());
    parser.csvFileToWaveform(waveform, target);
    return waveform;
  }
};

TEST_F(CsvCacheTest, ASecondLoadReadsTheCacheAndGivesTheSameSignal) {
  const fs::path path = folder_.path() / "pairs.csv";
  writeFile(path, "0.5, 0.25\n-1, 1\n0, 0.125\n");
  fs::last_write_time(path, std::time(nullptr) - 100);
  const auto parsed = load(path.string(), AwgDeviceType::VANTOR);
  EXPECT_EQ(parsed->file->hash, util::wave::hash(path.string()));
  // Parsing stored a result, so the folder now holds the index and one cache file.
  EXPECT_EQ(filesInCache().size(), 2u);  // the index and one cache file

  const auto again = load(path.string(), AwgDeviceType::VANTOR);
  EXPECT_EQ(again->signal, parsed->signal);
  EXPECT_EQ(again->signal.channels, 2);
  EXPECT_EQ(again->signal.length, 3u);
  EXPECT_FALSE(again->signal.reserveOnly);

  // The next load is served by the cache file: a sample changed there shows up.
  fs::path cacheFile;
  for (const std::string& name : filesInCache())
    if (name != "index") cacheFile = cacheDir() / name;
  std::string bytes = readFile(cacheFile);
  const std::string half("\x00\x00\x00\x00\x00\x00\xe0\x3f", 8);
  const std::string threeQuarters("\x00\x00\x00\x00\x00\x00\xe8\x3f", 8);
  // The first 0.5 in the cache file is the first sample, and it becomes 0.75 as a little-endian
  // double.
  bytes.replace(bytes.find(half), half.size(), threeQuarters);
  writeFile(cacheFile, bytes);
  EXPECT_EQ(load(path.string(), AwgDeviceType::VANTOR)->signal.data.get()[0], 0.75);
  // The hit did not add a file and did not overwrite the changed one.
  EXPECT_EQ(filesInCache().size(), 2u);
}

TEST_F(CsvCacheTest, TargetsOfDifferentWordFormsNeverShareAResult) {
  const fs::path path = folder_.path() / "raw.csv";
  writeFile(path, "0x0004\n0x0001\n0xFFFC\n");
  fs::last_write_time(path, std::time(nullptr) - 100);
  // The second round hits the cached results for both targets; each one has to still equal an
  // uncached parse.
  for (int round = 0; round < 2; ++round) {
    for (AwgDeviceType target : {AwgDeviceType::RASKKA, AwgDeviceType::VANTOR}) {
      const auto cached = load(path.string(), target);
      const auto uncached = load(path.string(), target, 0);
      EXPECT_EQ(cached->signal, uncached->signal) << static_cast<int>(target) << " round " << round;
    }
  }
  EXPECT_EQ(filesInCache().size(), 3u);  // the index and one result per word form
}

TEST_F(CsvCacheTest, OnlyRegularFilesAreHashed) {
  const fs::path pipe = folder_.path() / "pipe.csv";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A FIFO, a folder and a missing path all get an empty hash, and loading any of them raises the
  // same "exists but is empty" error.
  for (const fs::path& path : {pipe, folder_.path(), folder_.path() / "missing.csv"}) {
    EXPECT_TRUE(CachedParser(100, cacheDir()).getHash(path.string()).empty()) << path;
    try {
      load(path.string(), AwgDeviceType::VANTOR);
      ADD_FAILURE() << path;
    } catch (const CsvException& e) {
      EXPECT_EQ(std::string(e.what()), "CSV file '" + path.string() + "' exists but is empty");
    }
  }
}

}  // namespace
}  // namespace vexil
