// Waveform files and folders handed to a compilation: which files a list of
// paths names, how binary waveform files decode, and what gets registered in
// the front wave table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../foundation/TempFolder.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/Exception.hpp"
#include "output/WaveformFileIntake.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {
namespace {

// Each test gets a fresh temp folder, a cleared warning list and a wave table built for one device
// type.
class WaveformIntake : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // Parent folders are created first, so names like "sub/deeper/b.wave" work.
  std::string writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path(name);
  }

  std::string writeText(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name)) << text;
    return path(name);
  }

  std::vector<std::string> collect(const std::vector<std::string>& paths,
                                   const std::string& cacheFolder = "") {
    // Cleared on every call, so each assertion sees only the warnings of the last collection.
    warnings_.clear();
    return collectWaveformFiles(paths, cacheFolder, warnings_);
  }

  // The tests do not fix the order in which a folder walk returns files, so results are sorted
  // before they are compared.
  static std::vector<std::string> sorted(std::vector<std::string> files) {
    std::sort(files.begin(), files.end());
    return files;
  }

  testing_support::TempFolder folder_;
  std::vector<std::string> warnings_;
  DeviceConstants constants_ = getDeviceConstants(AwgDeviceType::KELMDI);
  WavetableFront wavetable_{constants_, 0, 0, ""};
  // Nothing read so far, and a limit that no file in these tests can reach.
  WaveformFileSamples unbounded_{0, UINT64_MAX};
};

TEST_F(WaveformIntake, FolderIsWalkedRecursivelyForRegularFiles) {
  const std::string a = writeText("a.csv", "0.5\n");
  const std::string b = writeText("sub/deeper/b.wave", "");
  // The FIFO is not a regular file and the symlink points to a folder. Since b appears only once,
  // the link is not followed.
  ASSERT_EQ(mkfifo(path("pipe.wave").c_str(), 0600), 0);
  std::filesystem::create_directory_symlink(path("sub"), path("link"));
  EXPECT_EQ(sorted(collect({folder_.path().string()})), (std::vector<std::string>{a, b}));
  // Skipping a FIFO or a link is silent; only a missing path warns.
  EXPECT_EQ(warnings_, std::vector<std::string>{});
}

TEST_F(WaveformIntake, FilesDirectlyInsideTheCacheFolderAreSkipped) {
  writeText("cache/cached.csv", "1\n");
  const std::string nested = writeText("cache/inner/kept.csv", "1\n");
  const std::string top = writeText("top.csv", "1\n");
  // Only files directly inside the cache folder are dropped; cache/inner/kept.csv one level down
  // is still collected.
  EXPECT_EQ(sorted(collect({folder_.path().string()}, path("cache"))),
            (std::vector<std::string>{nested, top}));
  // A cache folder that does not exist hides nothing.
  EXPECT_EQ(collect({folder_.path().string()}, path("nowhere")).size(), 3u);
}

TEST_F(WaveformIntake, MissingPathWarnsAndTheOthersGoOn) {
  const std::string kept = writeText("kept.txt", "1\n");
  const std::string missing = path("missing.csv");
  // The missing path is dropped with a warning, and the rest keep their given order.
  EXPECT_EQ(collect({missing, kept}), std::vector<std::string>{kept});
  EXPECT_EQ(warnings_, std::vector<std::string>{"waveform '" + missing + "' does not exist"});
}

TEST_F(WaveformIntake, PathGivenByNameIsTakenWhateverItsType) {
  // The extension decides later; a file given by name is collected as it is.
  const std::string other = writeText("notes.dat", "x");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // Paths named one by one are not filtered by type or extension here; registration is where the
  // extension is looked at.
  EXPECT_EQ(collect({other, path("pipe")}), (std::vector<std::string>{other, path("pipe")}));
}

TEST_F(WaveformIntake, BinaryWordsDecodeToSamplesAndMarkers) {
  struct Case {
    std::uint16_t word;
    double sample;
    std::uint8_t marker;
  };
  // The low two bits of each word are the marker, and the rest, read as signed, is divided by
  // 32767. For example, 0x7FFF gives marker 3 and sample 0x7FFC = 32764, while 0xFFFC gives marker
  // 0 and sample -4.
  const Case cases[] = {
      {0x7FFF, 32764.0 / 32767.0, 3},
      {0x8000, -32768.0 / 32767.0, 0},
      {0x0001, 0.0, 1},
      {0x0002, 0.0, 2},
      {0xFFFC, -4.0 / 32767.0, 0},
  };
  std::vector<std::uint8_t> bytes;
  for (const Case& c : cases) {
    // Words are written little-endian, low byte first.
    bytes.push_back(static_cast<std::uint8_t>(c.word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c.word >> 8));
  }
  const Signal signal = readBinaryWaveform(writeBytes("w.wave", bytes));
  ASSERT_EQ(signal.length, std::size(cases));
  EXPECT_EQ(signal.channels, 1);
  // The markers here are 3, 0, 1, 2 and 0, and markerBits is 3, the OR of all of them.
  EXPECT_EQ(signal.markerBits, MarkerBitsPerChannel{3});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(signal.data[i], cases[i].sample) << i;
    EXPECT_EQ(signal.marker[i], cases[i].marker) << i;
  }
}

TEST_F(WaveformIntake, OddTrailingByteAndEmptyFile) {
  // Five bytes make two words, 1 and 4, and the trailing 9 is dropped. The markers are 1 and 0, so
  // markerBits is 1.
  const Signal odd = readBinaryWaveform(writeBytes("odd.bin", {1, 0, 4, 0, 9}));
  EXPECT_EQ(odd.length, 2u);
  EXPECT_EQ(odd.markerBits, MarkerBitsPerChannel{1});
  const Signal empty = readBinaryWaveform(writeBytes("empty.wave", {}));
  EXPECT_EQ(empty.length, 0u);
  // No words means no marker bits at all.
  EXPECT_EQ(empty.markerBits, MarkerBitsPerChannel{0});
}

TEST_F(WaveformIntake, FilesOfTwoGibibytesAndMoreAreSizedInFull) {
  // Sparse files: no disk blocks, only a length.
  struct Case {
    std::uint64_t bytes;
    std::uint64_t words;
  };
  // The word count is half the byte count, rounded down. Here 2^31+1 bytes gives 2^30 words and
  // 2^32+5 gives 2^31+2, both past what a signed 32-bit size can hold.
  for (const Case& c : {Case{(std::uint64_t{1} << 31) + 1, std::uint64_t{1} << 30},
                        Case{(std::uint64_t{1} << 32) + 5, (std::uint64_t{1} << 31) + 2}}) {
    const std::string file = path("huge.wave");
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing any data, so a large size costs no disk space.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(c.bytes)) == 0;
    ::close(fd);
    // A file system that refuses the length skips the test rather than failing it.
    if (!sized) GTEST_SKIP() << "the file system refuses sparse files of this size";
    EXPECT_EQ(binaryWaveformWordCount(file), c.words) << c.bytes;
  }
}

TEST_F(WaveformIntake, BinaryFileThatIsNotRegularIsRefusedWithoutWaiting) {
  const std::string pipe = path("pipe.wave");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  try {
    // Opening a FIFO for reading blocks until a writer comes, so the file type has to be checked
    // before the open or this call would hang.
    readBinaryWaveform(pipe);
    FAIL() << "a FIFO was read";
  } catch (const QXAWGCompilerException& error) {
    // A FIFO is reported with the same message as a missing file.
    EXPECT_EQ(std::string(error.what()), "waveform '" + pipe + "' does not exist");
  }
}

TEST_F(WaveformIntake, RegistersByExtensionUnderTheFileStem) {
  writeText("a.csv", "0.5\n");
  writeBytes("b.wave", {0x00, 0x40});
  writeText("c.CSV", "1\n");
  writeText("d.bin16", "1\n");
  writeText("e.dat", "1\n");
  writeText("pulse.a.txt", "1\n");
  // The expected names show which files are registered: .csv, .wave and .txt are taken, while
  // c.CSV in upper case, .bin16 and .dat are not.
  registerWaveformFiles(collect({folder_.path().string()}), wavetable_, nullptr, unbounded_);
  std::vector<std::string> names;
  for (const auto& wave : wavetable_) names.push_back(wave->name);
  // Only the last extension is removed, so pulse.a.txt is registered as "pulse.a".
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"a", "b", "pulse.a"}));
  const auto binary = wavetable_.getWaveformByName("b");
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->type, Waveform::Type::Raw);
  // The two bytes of b.wave make a single word, so a single sample.
  EXPECT_EQ(binary->signal.length, 1u);
  EXPECT_EQ(wavetable_.getWaveformByName("a")->type, Waveform::Type::Csv);
}

class CancelAfter : public CancelCallback {
 public:
  explicit CancelAfter(int calls) : left_(calls) {}
  // The post-decrement makes the first calls answer false. With calls = 2, left_ goes 2, 1, 0, so
  // only the third call returns true.
  bool isCancelled() override { return left_-- <= 0; }

 private:
  int left_;
};

TEST_F(WaveformIntake, CancellationStopsRegistrationSilently) {
  const std::vector<std::string> files = {writeText("one.csv", "1\n"), writeText("two.csv", "1\n"),
                                          writeText("three.csv", "1\n")};
  registerWaveformFiles(files, wavetable_, std::make_shared<CancelAfter>(2), unbounded_);
  // Cancellation is asked before each file; the third file is skipped and nothing is thrown.
  EXPECT_EQ(wavetable_.size(), 2u);
}

TEST_F(WaveformIntake, UnreadableBinaryFileEndsTheCallKeepingEarlierOnes) {
  const std::vector<std::string> files = {writeText("first.csv", "1\n"), path("gone.wave"),
                                          writeText("last.csv", "1\n")};
  // The missing .wave file throws, first.csv stays registered and last.csv is never reached.
  EXPECT_THROW(registerWaveformFiles(files, wavetable_, nullptr, unbounded_), QXAWGCompilerException);
  EXPECT_EQ(wavetable_.size(), 1u);
}

TEST_F(WaveformIntake, BinaryFilesBeyondTheSampleBudgetAreRefusedBeforeTheyAreRead) {
  // Three words, then two more: the second file would take five samples
  // beyond a budget of four, the third is never looked at.
  const std::vector<std::string> files = {writeBytes("a.wave", std::vector<std::uint8_t>(6)),
                                          writeBytes("b.wave", std::vector<std::uint8_t>(4)),
                                          writeBytes("c.wave", std::vector<std::uint8_t>(2))};
  // 6 bytes is 3 words, which fits in 4. The next 4 bytes would bring the total to 5, so the
  // exception carries the running total and not the file's own 2.
  WaveformFileSamples samples{0, 4};
  try {
    registerWaveformFiles(files, wavetable_, nullptr, samples);
    FAIL() << "the budget was not kept";
  } catch (const WaveformFilesTooLarge& tooLarge) {
    EXPECT_EQ(tooLarge.samples, 5u);
    EXPECT_EQ(tooLarge.budget, 4u);
  }
  // Only a.wave was registered before the refusal.
  EXPECT_EQ(wavetable_.size(), 1u);
  // Exactly the budget is still within it, counted over calls.
  WaveformFileSamples exact{0, 5};
  WavetableFront other{constants_, 0, 0, ""};
  registerWaveformFiles({files[0]}, other, nullptr, exact);
  // The read count carries over between calls, 3 and then 5; reaching the budget exactly is
  // allowed.
  registerWaveformFiles({files[1]}, other, nullptr, exact);
  EXPECT_EQ(exact.read, 5u);
  EXPECT_EQ(other.size(), 2u);
}

}  // namespace
}  // namespace vexil
