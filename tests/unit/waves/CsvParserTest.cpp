#include "waves/CsvParser.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "waves/WaveUtil.hpp"

namespace vexil {
namespace {

namespace fs = std::filesystem;

class CsvParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vesl_csv_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& contents, const std::string& name = "wave.csv") {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  std::shared_ptr<WaveformFront> waveformFor(const std::string& path) {
    auto waveform = std::make_shared<WaveformFront>("w", Waveform::Type::Csv, constantsOf(target_));
    waveform->file = std::make_shared<Waveform::File>(path);
    return waveform;
  }

  static const DeviceConstants& constantsOf(AwgDeviceType type) {
    static const DeviceConstants rask = getDeviceConstants(AwgDeviceType::RASKKA);
    static const DeviceConstants vantor = getDeviceConstants(AwgDeviceType::VANTOR);
    return type == AwgDeviceType::RASKKA ? rask : vantor;
  }

  std::shared_ptr<WaveformFront> load(const std::string& contents,
                                      AwgDeviceType target = AwgDeviceType::VANTOR) {
    target_ = target;
    auto waveform = waveformFor(write(contents));
    parser_.csvFileToWaveform(waveform, target);
    return waveform;
  }

  // The message of the failure, with the file's path replaced by "P".
  std::string failure(const std::string& contents, AwgDeviceType target = AwgDeviceType::VANTOR) {
    const auto path = write(contents);
    try {
      target_ = target;
      parser_.csvFileToWaveform(waveformFor(path), target);
    } catch (const CsvException& e) {
      std::string message = e.what();
      const auto at = message.find(path);
      if (at != std::string::npos) message.replace(at, path.size(), "P");
      return message;
    }
    return "no failure";
  }

  fs::path dir_;
  AwgDeviceType target_ = AwgDeviceType::VANTOR;
  CsvParser parser_{0, ""};
};

const std::string kEmpty = "CSV file 'P' exists but is empty";
const std::string kChannels = "CSV file 'P' has an inconsistent number of channels";
std::string notNumber(int line) {
  return "wrong value in CSV file 'P' (line " + std::to_string(line) +
         "), only numerical values are allowed";
}
std::string outOfRange(int line) {
  return "value in CSV file 'P' (line " + std::to_string(line) + ") out of range";
}

TEST_F(CsvParserTest, FilesWithoutDataAreEmpty) {
  EXPECT_EQ(failure(""), kEmpty);
  EXPECT_EQ(failure("% a comment\n\n   \n% Time (s), Value\n"), kEmpty);
  EXPECT_EQ(failure("   % an indented comment\n"), kEmpty);
}

TEST_F(CsvParserTest, OnlyRegularFilesAreRead) {
  // A pipe of the test's own stands for every file that is not regular.
  const std::string pipe = (dir_ / "pipe.csv").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {(dir_ / "missing.csv").string(), dir_.string(), pipe}) {
    try {
      parser_.csvFileToWaveform(waveformFor(path), AwgDeviceType::VANTOR);
      FAIL() << path;
    } catch (const CsvException& e) {
      EXPECT_EQ(std::string(e.what()), "CSV file '" + path + "' exists but is empty");
    }
  }
}

TEST_F(CsvParserTest, MissingWaveformOrFileRecord) {
  const std::string unformatted = "no waveform with the name '%1%' found";
  try {
    parser_.csvFileToWaveform(std::shared_ptr<WaveformFront>(), AwgDeviceType::VANTOR);
    FAIL();
  } catch (const CsvException& e) {
    EXPECT_EQ(e.what(), unformatted);
  }
  auto noFile = std::make_shared<WaveformIR>(waveformFor("x"));
  noFile->file.reset();
  EXPECT_THROW(parser_.csvFileToWaveform(noFile, AwgDeviceType::VANTOR), CsvException);
  EXPECT_THROW(parser_.getLineVector(noFile), CsvException);
  EXPECT_THROW(parser_.setSampleFromString("1", noFile, AwgDeviceType::VANTOR, 0, 0), CsvException);
}

struct ShapeCase {
  const char* contents;
  uint16_t channels;
  std::size_t length;
  int32_t channelsInColumns;
  Samples samples;
};

class CsvShapeTest : public CsvParserTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(CsvShapeTest, OrientationAndChannels) {
  const auto& c = GetParam();
  auto waveform = load(c.contents);
  EXPECT_EQ(waveform->signal.channels, c.channels);
  EXPECT_EQ(waveform->signal.length, c.length);
  EXPECT_EQ(waveform->file->channelsInColumns, c.channelsInColumns);
  EXPECT_EQ(waveform->signal.data.get(), c.samples);
  EXPECT_EQ(waveform->signal.marker.size(), c.samples.size());
  EXPECT_EQ(waveform->signal.markerBits.size(), c.channels);
  EXPECT_FALSE(waveform->signal.reserveOnly);
}

INSTANTIATE_TEST_SUITE_P(
    PlainTables, CsvShapeTest,
    ::testing::Values(
        // one data line with three columns: one line per channel
        ShapeCase{"0.1,0.2,0.3\n", 1, 3, 0, {0.1, 0.2, 0.3}},
        // three lines of two columns: one column per channel
        ShapeCase{"0.1,0.2\n0.3,0.4\n0.5,0.6\n", 2, 3, 1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
        ShapeCase{"0.1\n0.2\n0.3\n", 1, 3, 1, {0.1, 0.2, 0.3}},
        // two lines of three columns: each line is a channel, samples interleaved
        ShapeCase{"0.1 0.2 0.3\n0.4;0.5\t0.6\n", 2, 3, 0, {0.1, 0.4, 0.2, 0.5, 0.3, 0.6}},
        // empty fields are dropped; runs of separators count once
        ShapeCase{"0.1,,0.2\n0.3, 0.4\n0.5 ;0.6\n", 2, 3, 1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
        // trailing comments, blanks before them, CR LF line ends, comment lines between
        ShapeCase{"0.5,0.25 % first\r\n% note\r\n\r\n-0.5,1 %\r\n0,0\r\n",
                  2,
                  3,
                  1,
                  {0.5, 0.25, -0.5, 1.0, 0.0, 0.0}},
        // a file without a final line end
        ShapeCase{"0.5\n0.25", 1, 2, 1, {0.5, 0.25}},
        // a single line of separators only: one channel whose line holds no sample
        ShapeCase{",,,\n", 1, 0, 0, {}},
        // a line per channel counts its fields past separator runs at either end
        ShapeCase{",0.1, ,0.2,\n", 1, 2, 0, {0.1, 0.2}}));

TEST_F(CsvParserTest, CrLfReadsLikeLf) {
  auto lf = load("0.5,0.1\n0.2,0.3\n0.4,0.6\n");
  auto crlf = load("0.5,0.1\r\n0.2,0.3\r\n0.4,0.6\r\n");
  EXPECT_EQ(lf->signal, crlf->signal);
}

TEST_F(CsvParserTest, GetLineVectorGivesTheCutDataLines) {
  target_ = AwgDeviceType::VANTOR;
  auto waveform = waveformFor(write("% head\n1,2 % remark\n\n  3,4\n5,6\n"));
  EXPECT_EQ(parser_.getLineVector(waveform), (std::vector<std::string>{"1,2 ", "3,4", "5,6"}));
  EXPECT_EQ(waveform->signal.channels, 2);
  EXPECT_EQ(waveform->file->rawInteger, 1);
  EXPECT_EQ(waveform->file->layout, 0);
}

TEST_F(CsvParserTest, DecimalMarkAnywhereSwitchesTheWholeFile) {
  auto decimal = load("1, 0\n0.5, -0.5\n1, 1\n");
  EXPECT_EQ(decimal->file->rawInteger, 0);
  EXPECT_EQ(decimal->signal.data.get(), (Samples{1, 0, 0.5, -0.5, 1, 1}));
  EXPECT_EQ(decimal->signal.markerBits, (MarkerBitsPerChannel{0, 0}));

  // Raw words on a RASK target: the word 1 is sample 0 with marker bit 0 set.
  auto raw = load("1, 0\n0, 0\n1, 0\n", AwgDeviceType::RASKKA);
  EXPECT_EQ(raw->file->rawInteger, 1);
  EXPECT_EQ(raw->signal.data.get(), Samples(6, 0.0));
  EXPECT_EQ(raw->signal.marker.get(), (MarkerBytes{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(raw->signal.markerBits, (MarkerBitsPerChannel{1, 0}));

  // A line beginning with 0x never switches, even with an "e" in it.
  auto hex = load("0xe\n0x4\n0x1\n", AwgDeviceType::RASKKA);
  EXPECT_EQ(hex->file->rawInteger, 1);
}

TEST_F(CsvParserTest, RawWordsPerTarget) {
  auto rask = load("0x0004\n0x0001\n0x7FFF\n", AwgDeviceType::RASKKA);
  EXPECT_EQ(rask->signal.data.get(),
            (Samples{util::wave::awg2double(4), 0.0, 32764.0 / 32767.0}));
  EXPECT_EQ(rask->signal.marker.get(), (MarkerBytes{0, 1, 3}));
  EXPECT_EQ(rask->signal.markerBits, MarkerBitsPerChannel{3});

  EXPECT_EQ(failure("0x10000\n", AwgDeviceType::RASKKA), outOfRange(0));
  auto vantor = load("0x10000\n0x1FFFD\n010\n", AwgDeviceType::VANTOR);  // octal 010 is 8
  EXPECT_EQ(vantor->signal.data.get(),
            (Samples{16384.0 / 32767.0, 1.0, 2.0 / 32767.0}));
  EXPECT_EQ(vantor->signal.marker.get(), (MarkerBytes{0, 1, 0}));
  EXPECT_EQ(failure("0x40000\n"), outOfRange(0));
}

struct FailureCase {
  const char* contents;
  AwgDeviceType target;
  std::string message;
};

class CsvFailureTest : public CsvParserTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CsvFailureTest, ExactMessage) {
  EXPECT_EQ(failure(GetParam().contents, GetParam().target), GetParam().message);
}

constexpr auto V = AwgDeviceType::VANTOR;
constexpr auto R = AwgDeviceType::RASKKA;

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvFailureTest,
    ::testing::Values(
        // plain table, one column per channel: the data line's position from 0
        FailureCase{"1\n2\n-1\n", R, outOfRange(2)}, FailureCase{"1\n2\nabc\n", R, notNumber(2)},
        FailureCase{"0.5\n% skipped\n0.25\nx\n", V, notNumber(2)},
        FailureCase{"0.5\n1e999\n", V, outOfRange(1)},
        FailureCase{"99999999999999999999\n", V, outOfRange(0)},
        // plain table, one line per channel: the field's position in its line from 0
        FailureCase{"0.5, 0.25, x\n", V, notNumber(2)},
        FailureCase{"1, 2, 3, 0x40000\n5, 6, 7, 8\n", V, outOfRange(3)},
        // field counts
        FailureCase{"0.1,0.2\n0.3\n0.5,0.6\n", V, kChannels},
        FailureCase{"0.1,0.2,0.3\n0.4,0.5\n", V, kChannels},
        FailureCase{",1,2\n3,4\n5,6\n", V, kChannels},
        // time/value pairs: the file's line number in the first pass ...
        FailureCase{"% Time (s), Value\n\n-1, 0.5\nabc, 0.5\n", V, notNumber(4)},
        FailureCase{"% Time (s), Value\n-1, 0.5\n1e999, 0.5\n", V, outOfRange(3)},
        // ... the data line's position from 1 for the values
        FailureCase{"% Time (s), Value\n% c\n-1, 0.5\n0, xyz\n", V, notNumber(2)},
        // time/value files that do not fit the block rule
        FailureCase{"% Time (s), Value\n0, 0.5\n1, 0.5\n", V, kChannels},
        FailureCase{"% Time (s), Value\n0, 0.5\n1, 0.5\n-1, 0.2\n0, 0.1\n", V, kChannels},
        FailureCase{"% Time (s), Value\n-1, 0.5\n1, 0.5\n-1, 0.2\n0, 0.1\n1, 0\n", V, kChannels},
        FailureCase{"% Time (s), Value\n-1, 0.5\n0, 0.5\n1, 0.5\n-1, 0.2\n", V, kChannels},
        // time column table: the data line's position from 1
        FailureCase{"% Time (s), A, B\n0, 0.5, 0.5\n1, 0.5, bad\n", V, notNumber(2)}));

TEST_F(CsvParserTest, TimeValuePairsFormOneBlockPerChannel) {
  auto waveform = load("% Time (s), Value\n-1, 0.1\n0, 0.2\n1, 0.3\n-1, 0.4\n0;0.5\n1\t 0.6 \n");
  EXPECT_EQ(waveform->file->layout, 1);
  EXPECT_EQ(waveform->signal.channels, 2);
  EXPECT_EQ(waveform->signal.length, 3u);
  EXPECT_EQ(waveform->signal.data.get(), (Samples{0.1, 0.4, 0.2, 0.5, 0.3, 0.6}));
  EXPECT_EQ(waveform->signal.markerBits, (MarkerBitsPerChannel{0, 0}));

  // A line without separator is time and value at once; later headers are plain comments.
  auto single = load("% Time (s)\n-0.5\n% Time (s), A, B\n-0.25\n");
  EXPECT_EQ(single->file->layout, 1);
  EXPECT_EQ(single->signal.data.get(), (Samples{-0.5, -0.25}));
}

TEST_F(CsvParserTest, TimeColumnTableIgnoresTheTimeColumn) {
  auto waveform = load("% Time (s), A, B\n0, 0.1, 0.2\n1, 0.3, 0.4\n2, 0.5, 0.6\n3;0.7\t0.8\n");
  EXPECT_EQ(waveform->file->layout, 2);
  EXPECT_EQ(waveform->signal.channels, 2);
  EXPECT_EQ(waveform->signal.length, 4u);
  EXPECT_EQ(waveform->signal.data.get(),
            (Samples{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}));

  // Short lines leave zeros; surplus values have no channel and are left out.
  auto ragged = load("% Time (s), A, B\n0, 0.1\n1, 0.3, 0.4, 9\n2, 0.5, 0.6\n");
  EXPECT_EQ(ragged->signal.data.get(), (Samples{0.1, 0, 0.3, 0.4, 0.5, 0.6}));

  // Fewer data lines than the header names channels lowers the channel count.
  auto lowered = load("% Time (s), A, B, C\n0, 0.1, 0.2, 0.3\n1, 0.4, 0.5, 0.6\n");
  EXPECT_EQ(lowered->signal.channels, 2);
  EXPECT_EQ(lowered->signal.data.get(), (Samples{0.1, 0.2, 0.4, 0.5}));
}

TEST_F(CsvParserTest, SetSampleFromStringWritesOneChannelSample) {
  target_ = AwgDeviceType::RASKKA;
  auto waveform = waveformFor(write("0\n0\n"));
  waveform->signal = Signal(Samples(4, 0.0), 2);
  parser_.setSampleFromString("0x7FFE", waveform, AwgDeviceType::RASKKA, 1, 1);
  EXPECT_DOUBLE_EQ(waveform->signal.data[3], 32764.0 / 32767.0);
  EXPECT_EQ(waveform->signal.marker[3], 2);
  EXPECT_EQ(waveform->signal.markerBits, (MarkerBitsPerChannel{0, 2}));
  EXPECT_THROW(parser_.setSampleFromString("1", waveform, AwgDeviceType::RASKKA, 2, 0),
               CsvException);  // beyond the samples
}

TEST_F(CsvParserTest, SeparatorCharacters) {
  for (char c : {',', ';', ' ', '\t'}) EXPECT_TRUE(isCsvSeparator(c));
  for (char c : {'\0', '.', '\n', ':', '|'}) EXPECT_FALSE(isCsvSeparator(c));
}

TEST_F(CsvParserTest, LoadingTwiceGivesTheSameSignal) {
  const auto path = write("0.5, 0.25\n-1, 1\n0, 0\n");
  auto first = waveformFor(path);
  auto second = waveformFor(path);
  parser_.csvFileToWaveform(first, AwgDeviceType::VANTOR);
  parser_.csvFileToWaveform(second, AwgDeviceType::VANTOR);
  EXPECT_EQ(first->signal, second->signal);
  EXPECT_TRUE(first->file->hash.empty());  // the parse cache is off
}

}  // namespace
}  // namespace vexil
