/*
 * Tests Signal, a buffer of interleaved samples with one marker byte per sample, a per-channel
 * marker-bit mask and a length counted per channel. Cases cover the constructors and the length
 * each one derives, and appending single elements or whole signals. Other cases cover resizing and
 * how much memory padding takes, the raw word encodings chosen by format and marker bits, equality
 * tolerances, copy-on-write sharing between copies, and the JSON writer and reader.
 */
#include "waves/Signal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include <boost/json.hpp>

#include "waves/WaveUtil.hpp"

namespace vexil {
namespace {

// Reads the raw bytes as little-endian pairs; size() / 2 drops an odd trailing byte.
std::vector<uint16_t> wordsOf(RawWave& raw) {
  std::vector<uint16_t> words(raw.size() / 2);
  const uint8_t* bytes = raw.ptr();
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));  // little endian
  }
  return words;
}

TEST(SignalConstructionTest, FieldsFollowTheConstructorUsed) {
  // Channels come from the two marker-bit entries, so four samples give a length of 2.
  Signal fromMarkers({0.1, 0.2, 0.3, 0.4}, {1, 0, 2, 0}, {0, 0});
  EXPECT_EQ(fromMarkers.channels, 2);
  EXPECT_EQ(fromMarkers.length, 2u);
  EXPECT_FALSE(fromMarkers.reserveOnly);

  // Three samples on three channels give length 1, and each sample gets a zero marker byte.
  Signal fromChannels({0.1, 0.2, 0.3}, 3);
  EXPECT_EQ(fromChannels.length, 1u);
  EXPECT_EQ(fromChannels.marker.get(), MarkerBytes(3, 0));
  EXPECT_EQ(fromChannels.markerBits, MarkerBitsPerChannel(3, 0));

  // Only reserves room: the length is set to 100 but no sample is stored.
  Signal capacity(std::size_t{100});
  EXPECT_EQ(capacity.channels, 1);
  EXPECT_EQ(capacity.length, 100u);
  EXPECT_TRUE(capacity.data.empty());
  EXPECT_GE(capacity.data.get().capacity(), 100u);

  // Six elements on two channels give length 3, with one marker-bit entry per channel.
  Signal filled(6, 0.5, 1, 2);
  EXPECT_EQ(filled.length, 3u);
  EXPECT_EQ(filled.markerBits, MarkerBitsPerChannel(2, 1));

  // The channel count comes from the three marker-bit entries, while the length is kept without
  // storing any samples.
  Signal reserved(Signal::ReserveOnly{}, 100, {0, 0, 0});
  EXPECT_TRUE(reserved.reserveOnly);
  EXPECT_EQ(reserved.channels, 3);
  EXPECT_EQ(reserved.length, 100u);
  EXPECT_TRUE(reserved.data.empty());

  Signal empty;
  EXPECT_EQ(empty.channels, 0);
  EXPECT_EQ(empty.length, 0u);
}

TEST(SignalAppendTest, OneElementOrsItsMarkerIntoItsChannel) {
  Signal signal(2, MarkerBitsPerChannel{0, 0});
  // Elements alternate channels: 0.1 goes to channel 0, 0.2 to channel 1 and 0.3 to channel 0
  // again. Each marker is ORed into its own channel's bits.
  signal.append(0.1, 1);
  signal.append(0.2, 2);
  signal.append(0.3, 0);
  EXPECT_EQ(signal.markerBits, (MarkerBitsPerChannel{1, 2}));
  EXPECT_EQ(signal.length, 1u);  // three elements on two channels
  // The fourth element lands on channel 1, so its bits become 2 | 4 = 6; the length is elements /
  // channels, 4 / 2 = 2.
  signal.append(0.4, 4);
  EXPECT_EQ(signal.length, 2u);
  EXPECT_EQ(signal.markerBits, (MarkerBitsPerChannel{1, 6}));
}

TEST(SignalAppendTest, ZeroChannelSignalNeverDividesByZero) {
  Signal empty;
  // With no channels the sample is still stored, but the length stays 0.
  empty.append(0.5, 1);
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(empty.data.size(), 1u);
}

TEST(SignalAppendTest, ReserveOnlyOtherIsFilledInFirst) {
  Signal signal({0.5, 0.5}, {0, 0}, {1});
  Signal reserved(Signal::ReserveOnly{}, 3, {2});
  // The reserve-only source first gets three zero samples while keeping its flag. The target then
  // takes those zeros, and its bits become 1 | 2 = 3.
  signal.append(reserved);
  EXPECT_EQ(reserved.data.size(), 3u);
  EXPECT_TRUE(reserved.reserveOnly);
  EXPECT_EQ(signal.data.get(), (Samples{0.5, 0.5, 0, 0, 0}));
  EXPECT_EQ(signal.length, 5u);
  EXPECT_EQ(signal.markerBits, MarkerBitsPerChannel{3});
}

TEST(SignalAppendTest, AppendingASignalToItselfDoublesIt) {
  Signal signal({0.5, 0.25}, {1, 0}, {1});
  // The source is read as it was before the append, so the two samples appear exactly twice.
  signal.append(signal);
  EXPECT_EQ(signal.data.get(), (Samples{0.5, 0.25, 0.5, 0.25}));
  EXPECT_EQ(signal.marker.get(), (MarkerBytes{1, 0, 1, 0}));
  EXPECT_EQ(signal.length, 4u);
}

TEST(SignalAppendTest, AppendingAnEmptySignalChangesNothing) {
  Signal signal({0.5, 0.5}, {0, 0}, {1});
  // Set by hand so the test can show that an empty append does not recompute the length.
  signal.length = 7;  // not recomputed by an empty append
  Signal empty(std::size_t{0});
  empty.length = 0;
  signal.append(empty);
  EXPECT_EQ(signal.length, 7u);
  EXPECT_EQ(signal.data.size(), 2u);
}

TEST(SignalResizeTest, ResizesEveryChannelOrOnlyTheLength) {
  Signal two({0.1, 0.2, 0.3, 0.4}, 2);
  // The new size counts per channel: 3 on two channels is 6 samples, with zeros added after the
  // four kept ones.
  two.resizeSamples(3);
  EXPECT_EQ(two.data.get(), (Samples{0.1, 0.2, 0.3, 0.4, 0, 0}));
  EXPECT_EQ(two.marker.size(), 6u);
  two.resizeSamples(0);
  EXPECT_TRUE(two.data.empty());
  EXPECT_TRUE(two.marker.empty());
  EXPECT_EQ(two.length, 0u);

  Signal reserved(Signal::ReserveOnly{}, 10, {0});
  // For a reserve-only signal only the length changes; no samples are created.
  reserved.resizeSamples(32);
  EXPECT_EQ(reserved.length, 32u);
  EXPECT_TRUE(reserved.data.empty());
}

// Padding a waveform to the play-length rules adds a few samples: the padded
// samples take the room they need, not twice the waveform, whether the signal
// shares its samples with a copy (which keeps them as they were) or not.
TEST(SignalResizeTest, PaddingTakesNoMoreRoomThanThePaddedSamples) {
  Signal alone(Samples(100001, 0.5), 1);
  // The capacity is exactly the new size, not a grown multiple of the old one.
  alone.resizeSamples(100016);
  EXPECT_EQ(alone.data.get().capacity(), 100016u);
  EXPECT_EQ(alone.marker.get().capacity(), 100016u);

  Signal original(Samples(100001, 0.25), 1);
  // The copy shares its buffer until the resize, which gives the padded copy its own buffer; the
  // original keeps 100001 samples.
  Signal padded = original;
  padded.resizeSamples(100016);
  EXPECT_EQ(padded.data.get().capacity(), 100016u);
  EXPECT_EQ(padded.data[100000], 0.25);
  EXPECT_EQ(padded.data[100001], 0.0);
  EXPECT_EQ(original.data.size(), 100001u);
  EXPECT_EQ(original.length, 100001u);
}

TEST(SignalRawDataTest, TarvikFormatEncodesEverySampleWithTwoMarkerBits) {
  Signal signal({1.0, -1.0, 0.5, 2.0}, {3, 0, 0, 7}, {3, 3});
  // Both formats give the same raw type and the same words for these samples, markers and bits.
  for (SampleFormat format : {SampleFormat::Tarvik, SampleFormat::TarvikKelm}) {
    auto raw = signal.getRawData(format);
    ASSERT_NE(dynamic_cast<RawWaveTarvik*>(raw.get()), nullptr);
    EXPECT_EQ(wordsOf(*raw), (std::vector<uint16_t>{0x7FFF, 0x8004, 0x4000, 0x7FFF}));
  }
}

TEST(SignalRawDataTest, MonderFormChosenByTheMarkerBitsInUse) {
  // No marker bits in use: 16-bit words even though marker bytes are set.
  Signal noMarkers({1.0, -1.0}, {3, 3}, {0, 0});
  auto raw = noMarkers.getRawData(SampleFormat::Monder16);
  ASSERT_NE(dynamic_cast<RawWaveMonder16*>(raw.get()), nullptr);
  EXPECT_EQ(wordsOf(*raw), (std::vector<uint16_t>{0x7FFF, 0x8001}));

  // Only marker bit 0 is in use here, so the one-marker word form is chosen.
  Signal bitZero({1.0, 0.5}, {1, 1}, {1, 0});
  EXPECT_EQ(wordsOf(*bitZero.getRawData(SampleFormat::Monder16)),
            (std::vector<uint16_t>{0x7FFF, 0x4001}));

  // Marker bit 1 on one channel switches every channel to the two-marker form.
  Signal bitOne({1.0, 1.0}, {0, 3}, {0, 2});
  EXPECT_EQ(wordsOf(*bitOne.getRawData(SampleFormat::Monder16)),
            (std::vector<uint16_t>{0x7FFC, 0x7FFF}));
}

TEST(SignalRawDataTest, ReserveOnlyAndEmptySignals) {
  // 100 samples per channel times 3 channels times 2 bytes gives 600 bytes, all zero.
  Signal reserved(Signal::ReserveOnly{}, 100, {0, 0, 0});
  for (SampleFormat format : {SampleFormat::Tarvik, SampleFormat::Monder16}) {
    auto raw = reserved.getRawData(format);
    EXPECT_EQ(raw->size(), 600u);
    const uint8_t* bytes = raw->ptr();
    EXPECT_TRUE(std::all_of(bytes, bytes + 600, [](uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(Signal().getRawData(SampleFormat::Tarvik)->size(), 0u);
  EXPECT_EQ(Signal().getRawData(SampleFormat::Monder16)->size(), 0u);
}

// A long signal is encoded in parallel slices of vector code, straight into a
// buffer of the caller's: every word must still be the word of its sample,
// also past the end of the marker bytes and for values at the rounding edges.
TEST(SignalRawDataTest, LongSignalsEncodeEveryWordAsTheWordFunctionsDo) {
  // 600007 leaves a tail of seven after the groups of eight. The markers end 1001 samples early,
  // so the last samples are encoded with a zero marker.
  constexpr std::size_t kCount = 600007;
  Samples samples(kCount);
  MarkerBytes markers(kCount - 1001);
  const double edges[] = {0.5 / 32767, -0.5 / 32767, 1.0, -1.0, 1.5, -7.0, 0.0, -0.0,
                          std::nan(""), 1.0 / 3, 0.49999999999999994, 4095.5 / 8191};
  for (std::size_t i = 0; i < kCount; ++i) {
    // Every 97th sample is an edge value; the rest follow a sine scaled by 1.1, so some of them
    // lie beyond ±1.
    samples[i] = i % 97 == 0 ? edges[(i / 97) % std::size(edges)] : std::sin(i * 0.001) * 1.1;
  }
  // i * 7 % 5 gives marker bytes from 0 to 4, which include bits the one-marker and no-marker
  // forms must drop.
  for (std::size_t i = 0; i < markers.size(); ++i) markers[i] = static_cast<uint8_t>(i * 7 % 5);
  using namespace util::wave;
  const struct {
    SampleFormat format;
    MarkerBitsPerChannel bits;
    // Each row pairs a format and its marker bits with the reference word function the encoder
    // should match.
    uint16_t (*word)(double, uint8_t);
  } forms[] = {
      {SampleFormat::Tarvik, {3}, [](double v, uint8_t m) { return double2awg(v, m); }},
      {SampleFormat::Monder16, {2}, [](double v, uint8_t m) { return double2awg(v, m); }},
      {SampleFormat::Monder16, {1}, [](double v, uint8_t m) { return double2awg1m(v, m); }},
      {SampleFormat::Monder16, {0}, [](double v, uint8_t) { return double2awg16(v); }},
  };
  for (const auto& form : forms) {
    Signal signal(Samples(samples), MarkerBytes(markers),
                  MarkerBitsPerChannel(form.bits), 1, false, kCount);
    ASSERT_EQ(signal.encodedBytes(), 2 * kCount);
    // Two guard bytes of 0xAB surround the output. Writing from one byte in also puts the output
    // off word alignment.
    MarkerBytes bytes(signal.encodedBytes() + 2, 0xAB);
    signal.encodeInto(form.format, bytes.data() + 1);
    EXPECT_EQ(bytes.front(), 0xAB);
    EXPECT_EQ(bytes.back(), 0xAB);
    for (std::size_t i = 0; i < kCount; ++i) {
      const uint16_t expected = form.word(samples[i], i < markers.size() ? markers[i] : 0);
      const uint16_t written = static_cast<uint16_t>(bytes[1 + 2 * i] | (bytes[2 + 2 * i] << 8));
      ASSERT_EQ(written, expected) << "sample " << i << " = " << samples[i];
    }
    auto raw = signal.getRawData(form.format);
    ASSERT_EQ(raw->size(), 2 * kCount);
    // getRawData must produce the same bytes as encodeInto.
    EXPECT_EQ(std::memcmp(raw->ptr(), bytes.data() + 1, raw->size()), 0);
  }
}

TEST(SignalEqualityTest, TolerancesAndNaN) {
  Signal a({0.5, 0.25}, 1);
  // A difference of 1e-13 still counts as equal, while 1e-9 below does not, so the tolerance lies
  // between the two.
  Signal b({0.5 + 1e-13, 0.25}, 1);
  EXPECT_EQ(a, b);
  Signal c({0.5 + 1e-9, 0.25}, 1);
  EXPECT_NE(a, c);
  Signal withNan({std::nan(""), 0.25}, 1);
  // A NaN sample makes a signal unequal even to itself.
  EXPECT_NE(withNan, withNan);
  Signal otherMarkers({0.5, 0.25}, {1, 0}, {1});
  EXPECT_NE(a, otherMarkers);
  Signal reserved(Signal::ReserveOnly{}, 2, {0});
  // An empty stored signal and a reserve-only one of length 2 differ.
  EXPECT_NE(Signal(Samples{}, 1), reserved);
}

TEST(SignalCopyOnWriteTest, CopiesShareSamplesUntilOneIsWritten) {
  Signal original({0.1, 0.2, 0.3}, 1);
  Signal copy = original;
  // Copying shares the sample buffer; mutate() on one side detaches it before the write.
  EXPECT_TRUE(copy.data.sharesBufferWith(original.data));

  copy.data.mutate()[0] = 0.9;
  EXPECT_DOUBLE_EQ(original.data[0], 0.1);
  EXPECT_DOUBLE_EQ(copy.data[0], 0.9);
  EXPECT_FALSE(copy.data.sharesBufferWith(original.data));

  Signal other = original;
  // Appending to a copy detaches both its samples and its markers, leaving the original at three
  // of each.
  other.append(0.4, 1);
  EXPECT_EQ(original.data.size(), 3u);
  EXPECT_EQ(original.marker.size(), 3u);
  EXPECT_EQ(other.data.size(), 4u);
}

TEST(SignalJsonTest, KeysInOrderAndRoundTrip) {
  Signal signal({0.5, -0.25, 1.0, 0.0}, {1, 0, 2, 0}, {1, 2});
  const auto json = signal.toJson();
  // The keys are written in a fixed order, and the numbers in the exponent form of boost::json.
  EXPECT_EQ(boost::json::serialize(json),
            R"({"length":2,"channels":2,"reserveOnly":false,"data":[5E-1,-2.5E-1,1E0,0E0],)"
            R"("marker":[1,0,2,0],"markerBits":[1,2]})");
  EXPECT_EQ(Signal::fromJson(json), signal);

  Signal reserved(Signal::ReserveOnly{}, 1000, {0, 0});
  const auto reservedJson = reserved.toJson();
  // A reserve-only signal is written with an empty data array and still reads back equal.
  EXPECT_TRUE(reservedJson.at("data").as_array().empty());
  EXPECT_TRUE(reservedJson.at("reserveOnly").as_bool());
  EXPECT_EQ(Signal::fromJson(reservedJson), reserved);
}

TEST(SignalJsonTest, ReaderKeepsLowBitsAndChecksKinds) {
  auto json =
      boost::json::parse(R"({"markerBits":[1],"marker":[259],"data":[1, 0.5],"reserveOnly":false,)"
                         R"("channels":65537,"length":2.0,"extra":true})");
  Signal signal = Signal::fromJson(json);
  EXPECT_EQ(signal.channels, 1);
  EXPECT_EQ(signal.marker.get(), MarkerBytes{3});
  EXPECT_EQ(signal.length, 2u);
  EXPECT_EQ(signal.data.get(), (Samples{1.0, 0.5}));

  // A value of the wrong kind, a negative length and a missing key each make the reader throw.
  auto wrongKind = json;
  wrongKind.as_object()["data"] = "x";
  EXPECT_ANY_THROW(Signal::fromJson(wrongKind));
  auto negative = json;
  negative.as_object()["length"] = -1;
  EXPECT_ANY_THROW(Signal::fromJson(negative));
  auto missing = json;
  missing.as_object().erase("channels");
  EXPECT_ANY_THROW(Signal::fromJson(missing));
}

}  // namespace
}  // namespace vexil
