/*
 * Checks the waveform records: the bytes a waveform takes on each target, the memory limits that
 * refuse oversized waves, the defaults and copy rules of front and IR records, equality, name and
 * type texts, the JSON form and its reader, and the text index of loaded waveforms. Most tests
 * build a front record through frontWith, which fixes the name "w" and the Gen type. The index
 * tests turn such records into IR records through irWith. VANTOR and RASKKA constants are cached
 * in function-local statics, and the other targets are fetched per test.
 */
#include "waves/Waveform.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/json.hpp>

#include "waves/WaveformIndex.hpp"
#include "waves/WavetableException.hpp"

namespace vexil {
namespace {

// Built on the first call and then shared by every test that takes the default constants.
const DeviceConstants& vantor() {
  static const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  return constants;
}
const DeviceConstants& raskka() {
  static const DeviceConstants constants = getDeviceConstants(AwgDeviceType::RASKKA);
  return constants;
}

// The signal is assigned after construction, so the constants affect only fields the constructor
// sets, such as minLengthSamples.
std::shared_ptr<WaveformFront> frontWith(const Signal& signal,
                                         const DeviceConstants& constants = vantor()) {
  auto waveform = std::make_shared<WaveformFront>("w", Waveform::Type::Gen, constants);
  waveform->signal = signal;
  return waveform;
}

// One row: a reserve-only signal of `length` samples on `channels` channels, and the bytes the
// target is expected to give it.
struct SizeCase {
  AwgDeviceType target;
  uint16_t channels;
  std::size_t length;
  int32_t bytes;
};

class SizePerDeviceTest : public ::testing::TestWithParam<SizeCase> {};

// The rows show the length first raised to the target's minimum and granularity, then counted at
// two bytes per sample and channel. On VANTOR 1 sample becomes 32, so 32 × 2 × 2 = 128, and 33
// becomes 48, so 192. Zero length or zero channels give 0, RASKKA turns 20 samples into 48 bytes,
// and 16 samples stay 32 bytes.
TEST_P(SizePerDeviceTest, AlignsLengthThenCountsBytes) {
  const auto& c = GetParam();
  const DeviceConstants constants = getDeviceConstants(c.target);
  auto waveform = frontWith(
      Signal(Signal::ReserveOnly{}, c.length, MarkerBitsPerChannel(c.channels, 0)), constants);
  // The 32-bit and 64-bit forms of the size must agree.
  EXPECT_EQ(waveform->getSizePerDevice(), c.bytes);
  EXPECT_EQ(waveform->getSizePerDevice64(), static_cast<uint64_t>(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Targets, SizePerDeviceTest,
                         ::testing::Values(SizeCase{AwgDeviceType::VANTOR, 2, 1, 128},
                                           SizeCase{AwgDeviceType::VANTOR, 2, 33, 192},
                                           SizeCase{AwgDeviceType::VANTOR, 2, 0, 0},
                                           SizeCase{AwgDeviceType::VANTOR, 0, 100, 0},
                                           SizeCase{AwgDeviceType::RASKKA, 1, 20, 48},
                                           SizeCase{AwgDeviceType::RASKKA, 1, 16, 32},
                                           SizeCase{AwgDeviceType::KELMDI, 4, 48, 384}));

TEST(WaveformSizeLimitTest, SizesDoNotWrapAndOversizedWaveformsAreRefused) {
  // Two thousand million samples at two bytes are four thousand million bytes, which is past the
  // int32 range. An overflowing product saturates at UINT64_MAX instead of wrapping.
  EXPECT_EQ(waveformBytesPerDevice(1, 2000000000, vantor()), 4000000000u);
  EXPECT_EQ(waveformBytesPerDevice(65535, UINT64_MAX, vantor()), UINT64_MAX);
  // Two channels of 1<<20 samples fit VANTOR's memory.
  EXPECT_NO_THROW(checkWaveformFitsMemory(2, 1 << 20, vantor()));
  try {
    checkWaveformFitsMemory(1, 2000000000, vantor());
    FAIL() << "two thousand million samples cannot fit";
  } catch (const WavetableException& e) {
    // Only the part of the message that names the reason is matched.
    EXPECT_NE(std::string(e.what()).find("waveforms are not fitting into wave memory"),
              std::string::npos);
  }
  // The RASK targets take far smaller images.
  EXPECT_THROW(checkWaveformFitsMemory(1, 200000000, raskka()), WavetableException);
  EXPECT_NO_THROW(checkWaveformFitsMemory(1, 200000000, vantor()));
}

// What the waves of one compilation may take follows the memory the target
// plays them from: the image for most targets, the wave cache for the two that
// play from the cache alone, where a program's waves stop at a few megabytes.
TEST(WaveformSizeLimitTest, BoundsFollowTheMemoryTheTargetPlaysFrom) {
  // Per target, the expected results of playableWaveformBytes, waveformBudgetBytes and
  // maxWaveformBytes. On the two cache targets the largest single wave equals the budget; on the
  // others it equals the playable size.
  const struct {
    AwgDeviceType target;
    uint64_t playable;
    uint64_t budget;
    uint64_t oneWave;
  } cases[] = {
      {AwgDeviceType::RASKKA, 0x10000000, 0x18000000, 0x10000000},
      {AwgDeviceType::RASKTE, 0x10000000, 0x18000000, 0x10000000},
      {AwgDeviceType::VANTOR, 0x7FFFFFC0, 0xBFFFFFA0, 0x7FFFFFC0},
      {AwgDeviceType::KELMTE, 0x7FFFFFC0, 0xBFFFFFA0, 0x7FFFFFC0},
      {AwgDeviceType::KELMDI, 0x60000, 0x600000, 0x600000},
      {AwgDeviceType::KELMFO, 0x60000, 0x600000, 0x600000},
  };
  for (const auto& c : cases) {
    const DeviceConstants constants = getDeviceConstants(c.target);
    // Labels any failure with the target's enumerator value.
    SCOPED_TRACE(static_cast<int>(c.target));
    EXPECT_EQ(playableWaveformBytes(constants), c.playable);
    EXPECT_EQ(waveformBudgetBytes(constants), c.budget);
    EXPECT_EQ(maxWaveformBytes(constants), c.oneWave);
  }
  // A wave of a million samples, never played, still fits the cache targets' budget;
  // one of four million does not, while the image targets take it.
  const DeviceConstants kelmdi = getDeviceConstants(AwgDeviceType::KELMDI);
  // At two bytes per sample, a million samples are two million bytes, within KELMDI's budget from
  // the table above. Four million samples are eight million bytes, which is beyond it.
  EXPECT_NO_THROW(checkWaveformFitsMemory(1, 1000000, kelmdi));
  EXPECT_THROW(checkWaveformFitsMemory(1, 4000000, kelmdi), WavetableException);
  EXPECT_NO_THROW(checkWaveformFitsMemory(1, 4000000, vantor()));
}

// minLengthSamples is the only per-target default checked: 16 for the RASK targets and 32 for
// VANTOR and KELMFO. A fresh record has no wave index (-1), one user, an empty signal and no file
// record.
TEST(WaveformRecordTest, NewFrontRecordDefaults) {
  for (auto [type, minLength] :
       {std::pair{AwgDeviceType::RASKKA, 16}, std::pair{AwgDeviceType::RASKTE, 16},
        std::pair{AwgDeviceType::VANTOR, 32}, std::pair{AwgDeviceType::KELMFO, 32}}) {
    const DeviceConstants constants = getDeviceConstants(type);
    WaveformFront waveform("w", Waveform::Type::Gen, constants);
    EXPECT_EQ(waveform.waveIndex, -1);
    EXPECT_EQ(waveform.useCount, 1);
    EXPECT_EQ(waveform.minLengthSamples, minLength);
    EXPECT_EQ(waveform.signal.channels, 0);
    EXPECT_EQ(waveform.signal.length, 0u);
    EXPECT_FALSE(waveform.file);
  }
}

// A copy made from a pointer gets its own name, and useCount and modified are reset.
// nameNotUnique, args, the file record pointer and the sample buffer are carried over.
TEST(WaveformRecordTest, FrontCopyResetsSharingStateButKeepsArguments) {
  auto source = frontWith(Signal({0.5, 0.25}, 1));
  source->useCount = 3;
  source->modified = true;
  source->nameNotUnique = true;
  source->args = {Value(1024), Value(1.0)};
  source->file = std::make_shared<Waveform::File>("a.csv");
  WaveformFront copy(source, "copy");
  EXPECT_EQ(copy.name, "copy");
  EXPECT_EQ(copy.useCount, 1);
  EXPECT_FALSE(copy.modified);
  EXPECT_TRUE(copy.nameNotUnique);
  EXPECT_EQ(copy.args.size(), 2u);
  EXPECT_EQ(copy.file, source->file);  // shared, not copied
  // The copy's samples live in the source's buffer rather than a duplicate.
  EXPECT_TRUE(copy.signal.data.sharesBufferWith(source->signal.data));
}

// Building an IR record resets the layout, column, raw-integer and hash fields of the file record.
// Because ir.file and source->file are one object, the front record sees the reset too.
TEST(WaveformRecordTest, IrRecordResetsTheSharedFileRecord) {
  auto source = frontWith(Signal({0.5}, 1));
  source->file = std::make_shared<Waveform::File>("a.csv");
  source->file->layout = 2;
  source->file->channelsInColumns = 0;
  source->file->rawInteger = 0;
  source->file->hash = {1, 2, 3, 4, 5};
  WaveformIR ir(source);
  EXPECT_EQ(ir.name, "w");
  // 64 is VANTOR's waveform alignment, and the load, fixed and preloaded flags start cleared.
  EXPECT_EQ(ir.alignment, 64u);
  EXPECT_FALSE(ir.hasLoad || ir.fixed || ir.preloaded);
  for (const auto& file : {ir.file, source->file}) {
    EXPECT_EQ(file->layout, 0);
    EXPECT_EQ(file->channelsInColumns, 1);
    EXPECT_EQ(file->rawInteger, 1);
    EXPECT_TRUE(file->hash.empty());
  }
}

// In Waveform equality, the device constants and useCount do not count, but waveIndex and the
// presence of a file record do.
TEST(WaveformRecordTest, EqualityIgnoresConstantsAndDerivedFields) {
  auto a = frontWith(Signal({0.5}, 1), vantor());
  auto b = frontWith(Signal({0.5}, 1), raskka());
  b->minLengthSamples = a->minLengthSamples;  // the only field the constants set differently
  b->useCount = 5;
  EXPECT_EQ(static_cast<const Waveform&>(*a), static_cast<const Waveform&>(*b));
  b->waveIndex = 3;
  EXPECT_NE(static_cast<const Waveform&>(*a), static_cast<const Waveform&>(*b));
  b->waveIndex = -1;
  b->file = std::make_shared<Waveform::File>("x");
  EXPECT_NE(static_cast<const Waveform&>(*a), static_cast<const Waveform&>(*b));
}

TEST(WaveformRecordTest, NamesAndTypeTexts) {
  // The unique name is two underscores, the base name, and then each number after its own
  // underscore.
  EXPECT_EQ(getUniqueName("ramp", 12, 0), "__ramp_12_0");
  EXPECT_EQ(Waveform::File::typeToStr(Waveform::Type::Raw), "raw");
  EXPECT_EQ(Waveform::File::typeFromStr("gen"), Waveform::Type::Gen);
  try {
    // Type names are matched exactly, so upper-case "CSV" is unknown.
    Waveform::File::typeFromStr("CSV");
    FAIL();
  } catch (const std::out_of_range& e) {
    // The text matched is the standard library's unordered_map::at message, passed through
    // unchanged.
    EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
  }
  EXPECT_THROW(Waveform::File::typeToStr(static_cast<Waveform::Type>(7)), std::out_of_range);

  auto waveform = frontWith(Signal({0.1, 0.2, 0.3, 0.4}, 2));
  // The sample count printed is the per-channel length: four values over two channels give 2.
  EXPECT_EQ(waveform->toString(), "Name: w (GEN) 2 samples & 2 channels");
  waveform->type = static_cast<Waveform::Type>(9);
  // A type outside the enumeration prints as UNDEF rather than throwing as typeToStr does.
  EXPECT_EQ(waveform->toString(), "Name: w (UNDEF) 2 samples & 2 channels");
}

TEST(WaveformJsonTest, RoundTripWithAndWithoutFile) {
  auto waveform = frontWith(Signal({0.5, -0.5}, {1, 0}, {1}));
  waveform->name = "__sine_3_1";
  waveform->functionArgs = "sine(2, 1.0)";
  waveform->load = true;
  waveform->globalAddress = 0x80001000;
  waveform->genFunc = "sine";
  waveform->playConfig = -5;
  waveform->waveIndex = 7;
  waveform->allocationSize = 256;
  const auto json = waveform->toJson();
  const std::string text = boost::json::serialize(json);
  // The keys before "signal" are written in this fixed order, and 0x80001000 appears in decimal as
  // 2147487744.
  EXPECT_EQ(text.substr(0, text.find("\"signal\"")),
            R"x({"name":"__sine_3_1","type":"gen","functionArgs":"sine(2, 1.0)","fileName":"",)x"
            R"("load":true,"globalAddress":2147487744,"genFunc":"sine","waveIndex":7,)"
            R"("minLengthSamples":32,"allocationSize":256,)");
  // playConfig closes the object.
  EXPECT_NE(text.find(R"(,"playConfig":-5})"), std::string::npos);
  Waveform back = Waveform::fromJson(json, vantor());
  // Reading the JSON back gives an equal record, with no file record because the file name was
  // empty.
  EXPECT_EQ(back, static_cast<const Waveform&>(*waveform));
  EXPECT_FALSE(back.file);

  waveform->file = std::make_shared<Waveform::File>("waves/a.csv");
  waveform->file->layout = 1;
  waveform->file->hash = {9};
  Waveform withFile = Waveform::fromJson(waveform->toJson(), vantor());
  ASSERT_TRUE(withFile.file);
  EXPECT_EQ(withFile.file->path, "waves/a.csv");
  // Only the path of the file record survives JSON; layout and hash come back at their defaults.
  EXPECT_EQ(withFile.file->layout, 0);
  EXPECT_TRUE(withFile.file->hash.empty());
}

TEST(WaveformJsonTest, ReaderKindRules) {
  auto json = frontWith(Signal({0.5}, 1))->toJson();
  // Returns the JSON with one key replaced, leaving `json` itself unchanged.
  auto with = [&](const char* key, boost::json::value v) {
    auto copy = json;
    copy.as_object()[key] = v;
    return copy;
  };
  // The reader takes a whole-valued double for globalAddress, but refuses a negative or fractional
  // one.
  EXPECT_EQ(Waveform::fromJson(with("globalAddress", 4096.0), vantor()).globalAddress, 4096u);
  EXPECT_ANY_THROW(Waveform::fromJson(with("globalAddress", -1), vantor()));
  EXPECT_ANY_THROW(Waveform::fromJson(with("globalAddress", 1.5), vantor()));
  // For waveIndex the reader refuses a double even when it is whole, while the integer -1 is read.
  EXPECT_ANY_THROW(Waveform::fromJson(with("waveIndex", 4.0), vantor()));
  EXPECT_EQ(Waveform::fromJson(with("waveIndex", -1), vantor()).waveIndex, -1);
  EXPECT_THROW(Waveform::fromJson(with("type", "CSV"), vantor()), std::out_of_range);
  // A bool field does not accept an integer.
  EXPECT_ANY_THROW(Waveform::fromJson(with("load", 1), vantor()));

  // Keys in another order, with an extra key, read back the same record.
  boost::json::object reordered;
  const auto& object = json.as_object();
  // Walks the object from the last key to the first, so the copy holds the keys in reverse order.
  for (auto it = object.end(); it != object.begin();) {
    --it;
    reordered[it->key()] = it->value();
  }
  reordered["unknown"] = 1;
  EXPECT_EQ(Waveform::fromJson(reordered, vantor()), Waveform::fromJson(json, vantor()));
}

// An IR record over a reserve-only front signal, so that length and marker bits are set without
// any samples.
std::shared_ptr<WaveformIR> irWith(const std::string& name, int32_t index, std::size_t length,
                                   MarkerBitsPerChannel bits, bool load = true) {
  auto front = frontWith(Signal(Signal::ReserveOnly{}, length, bits));
  front->name = name;
  front->waveIndex = index;
  front->load = load;
  return std::make_shared<WaveformIR>(front);
}

// The index lists only waveforms marked for load and of non-zero length, sorted by wave index
// rather than by list order. Every value is written as a string, the slash in the file name is
// escaped as \/, and the text ends in a newline.
TEST(WaveformIndexTest, OneStringObjectPerLoadedNonEmptyWaveformByIndex) {
  auto second = irWith("b", 1, 64, {1, 2});
  second->file = std::make_shared<Waveform::File>("dir/b.csv");
  second->playConfig = -2;
  const std::vector<std::shared_ptr<WaveformIR>> used = {second, irWith("a", 0, 32, {1, 0}),
                                                         irWith("empty", 2, 0, {0}),
                                                         irWith("unloaded", 3, 32, {0}, false)};
  EXPECT_EQ(makeWaveformIndexText(used, SampleFormat::Monder16),
            R"({"waveforms":[{"name":"a","filename":"","function":"","channels":"2",)"
            R"("marker_bits":"1;1","length":"32","timestamp":"0000000000000000",)"
            R"("play_config":"0"},{"name":"b","filename":"dir\/b.csv","function":"",)"
            R"("channels":"2","marker_bits":"2;2","length":"64",)"
            R"("timestamp":"0000000000000000","play_config":"-2"}]})"
            "\n");
}

TEST(WaveformIndexTest, NoQualifyingWaveformGivesAnEmptyText) {
  // With nothing to list, "waveforms" holds an empty string instead of an empty array.
  EXPECT_EQ(makeWaveformIndexText({irWith("empty", 0, 0, {0})}, SampleFormat::Tarvik),
            "{\"waveforms\":\"\"}\n");
}

}  // namespace
}  // namespace vexil
