/*
 * Tests the AsmCommands emitters that return placeholder entries, plus the Tarvik and Monder
 * synchronisation sequences. A placeholder entry carries a node holding its entry id, its line,
 * its device index and one optional wave name per device. The Placeholders fixture builds an
 * emitter for a two-device group with its own front wave table, so every node has exactly two
 * per-device slots. useTarget rebuilds the constants, table and emitter together and must run
 * before wave(), so that waves land in the table the emitter reads. PlayChannels feeds one table
 * of channel and marker cases through both asmPlay and genPlayConfig, which must agree.
 */
#include <gtest/gtest.h>

#include <memory>

#include "InstructionText.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/ResourcesException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {
namespace {

using test::describe;
using Strings = std::vector<std::string>;
using WavePtr = std::shared_ptr<WaveformFront>;

// Wraps a register number; R(4) and AsmRegister(4) are interchangeable in comparisons.
AsmRegister R(int n) { return AsmRegister(n); }
// A default-constructed register, passed wherever a call takes no offset or length register.
const AsmRegister none;

constexpr std::int32_t kTarvik = 1;  // RASKKA
constexpr std::int32_t kMonder = 2;  // VANTOR

// An emitter on a two-device group with its own front wave table.
class Placeholders : public testing::Test {
 protected:
  // Each call replaces the wave table as well, so waveforms made before a call to useTarget belong
  // to a table the new emitter no longer uses.
  void useTarget(std::int32_t deviceType) {
    constants = getDeviceConstants(static_cast<AwgDeviceType>(deviceType));
    wavetable = std::make_shared<WavetableFront>(constants, 0, 0, "");
    AWGCompilerConfig config;
    config.deviceType = deviceType;
    // Two devices: every node's wavesPerDev has two slots, and device indices 0 and 1 are the only
    // ones the lock, prefetch and table emitters accept.
    config.deviceCount = 2;
    commands = std::make_unique<AsmCommands>(config, wavetable, [](const std::string&) {});
  }

  void SetUp() override { useTarget(kMonder); }

  // A waveform of `channels` channels, 64 samples each, with the given marker
  // bits per channel.
  WavePtr wave(std::uint16_t channels, MarkerBitsPerChannel markerBits = {}) {
    // Each channel holds 64 samples of 0.5 with all marker bytes zero; when no marker bits are
    // given, each channel gets 0.
    Samples samples(64u * channels, 0.5);
    MarkerBytes markers(samples.size(), 0);
    if (markerBits.empty()) markerBits.assign(channels, 0);
    Signal signal(samples, markers, markerBits);
    signal.channels = channels;
    signal.length = 64;
    // serial gives each call a different argument value for newWaveform.
    return wavetable->newWaveform(signal, "test", {Value(static_cast<int>(serial++))});
  }

  AsmList::Asm play(const std::vector<WavePtr>& waves, int device, bool onSecondChannel = false) {
    // Every setting except the waves, the device and the second-channel flag is fixed: not now, no
    // hold, rate 0, suppress 0, two-channel mode, and no offset or length registers.
    return commands->asmPlay(waves, device, onSecondChannel, /*now=*/false, /*hold=*/false,
                             /*rate=*/0, /*suppress=*/0, /*is4Channel=*/false, none, 0, none, 0);
  }

  DeviceConstants constants;
  std::shared_ptr<WavetableFront> wavetable;
  std::unique_ptr<AsmCommands> commands;
  int serial = 0;
};

// Every placeholder kind must mark itself as a placeholder, carry a node of its own type whose
// asmId equals the entry id, have one wave slot per device, and belong to no device (-1).
TEST_F(Placeholders, EachKindCarriesANodeOfItsEntry) {
  const struct {
    AsmList::Asm entry;
    Node::NodeType type;
  } cases[] = {
      {commands->asmLoadPlaceholder(), Node::LOAD},
      {commands->asmBranchNode(), Node::BRANCH},
      {commands->asmLoopNode(), Node::LOOP},
      {commands->asmSetVarPlaceholder(R(4)), Node::SETVAR},
      {commands->asmRate(3), Node::RATE},
      {commands->asmSyncPlaceholderTarvik(), Node::SYNC_TARVIK},
      {commands->asmDummyPlay(), Node::DUMMYPLAY},
      {commands->asmSetPrecompFlags(2), Node::SETPRECOMP},
      {commands->asmPrefetch(nullptr, 0, 5, 32), Node::PLAINLOAD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Node::typeName(c.type));
    EXPECT_TRUE(c.entry.isPlaceholder());
    EXPECT_EQ(c.entry.node->type, c.type);
    EXPECT_EQ(c.entry.node->asmId, c.entry.id);
    EXPECT_EQ(c.entry.node->wavesPerDev.size(), 2u);
    EXPECT_EQ(c.entry.node->deviceIndex, -1);
  }
  // The cases are read by position: 3 is the SETVAR register, 4 the global rate, 7 the precomp
  // flags and 8 the prefetch with register number 5 and length 32.
  EXPECT_EQ(cases[3].entry.node->indexOffsetReg, R(4));
  EXPECT_EQ(cases[4].entry.node->details().globalRate, 3);
  EXPECT_EQ(cases[7].entry.node->details().defaultPrecompFlags, 2u);
  EXPECT_EQ(cases[8].entry.node->indexOffsetReg, R(5));
  EXPECT_EQ(cases[8].entry.node->details().length, 32);
}

TEST_F(Placeholders, PlaceholdersCarryTheCurrentLine) {
  // Placeholder entries take their line from lineNr at the time they are built, the play as well
  // as the loop.
  commands->lineNr = 17;
  EXPECT_EQ(commands->asmLoopNode().line, 17);
  EXPECT_EQ(play({}, 0).line, 17);
}

// Lock, unlock and prefetch for device 1 fill only slot 1 with the wave's name, set deviceIndex to
// 1, and mark the wave for loading.
TEST_F(Placeholders, LockAndPrefetchNameTheWaveOfTheirDevice) {
  const WavePtr w = wave(1);
  for (const AsmList::Asm& entry :
       {commands->asmLockPlaceholder(w, 1), commands->asmUnlockPlaceholder(w, 1),
        commands->asmPrefetch(w, 1, -1, 0)}) {
    EXPECT_EQ(entry.node->wavesPerDev,
              (std::vector<std::optional<std::string>>{std::nullopt, w->name}));
    EXPECT_EQ(entry.node->deviceIndex, 1);
  }
  EXPECT_TRUE(w->load);
  // A register number of -1 leaves the prefetch's index offset register invalid.
  EXPECT_FALSE(commands->asmPrefetch(w, 0, -1, 0).node->indexOffsetReg.isValid());
}

// Device 2 and device -1 lie outside the two-device group, and so does device 5 of the table
// entry, whose device is its third argument.
TEST_F(Placeholders, DeviceOutsideTheGroupIsRefused) {
  const WavePtr w = wave(1);
  EXPECT_THROW(commands->asmLockPlaceholder(w, 2), ResourcesException);
  EXPECT_THROW(commands->asmPrefetch(w, -1, 0, 0), ResourcesException);
  EXPECT_THROW(commands->asmTable(0, w, 5, false, false, 0, 0, false, none, 0), ResourcesException);
}

// With no waves, the play is a dummy without a device, channels or marker bits.
TEST_F(Placeholders, PlayWithoutWavesIsDummy) {
  const AsmList::Asm entry = play({}, 0);
  EXPECT_EQ(entry.node->type, Node::PLAY);
  EXPECT_EQ(entry.node->deviceIndex, -1);
  EXPECT_TRUE(entry.node->details().config.dummy);
  EXPECT_EQ(entry.node->details().config.channelMask, 0u);
  EXPECT_EQ(entry.node->details().config.markerBits, 0u);
}

// A play names every device's wave, but only the device it plays on configures it: device 1 has no
// wave of its own, so its play is a dummy and w0 stays unloaded.
TEST_F(Placeholders, PlayConfiguresFromTheWaveOfItsDevice) {
  const WavePtr w0 = wave(2, {1, 2});
  const AsmList::Asm other = play({w0, nullptr}, 1);
  EXPECT_EQ(other.node->wavesPerDev,
            (std::vector<std::optional<std::string>>{w0->name, std::nullopt}));
  EXPECT_EQ(other.node->deviceIndex, 1);
  EXPECT_TRUE(other.node->details().config.dummy);
  EXPECT_FALSE(w0->load);

  const AsmList::Asm own = play({w0, nullptr}, 0);
  EXPECT_FALSE(own.node->details().config.dummy);
  // Both channels of w0 are on, and its marker bits 1 and 2 become 13.
  EXPECT_EQ(own.node->details().config.channelMask, 3u);
  EXPECT_EQ(own.node->details().config.markerBits, 13u);  // 1 + (3 << 2)
  EXPECT_TRUE(w0->load);
}

// Device 3 lies past the one-wave list and gives a dummy; unlike lock or prefetch, play does not
// refuse the index and keeps it.
TEST_F(Placeholders, PlayBeyondItsWaveListIsDummy) {
  const AsmList::Asm entry = play({wave(1)}, 3);
  EXPECT_TRUE(entry.node->details().config.dummy);
  EXPECT_EQ(entry.node->deviceIndex, 3);
}

// One row of the channel table: the target, the wave's channels and marker bits per channel, and
// the mask and marker word expected.
struct ChannelCase {
  const char* name;
  std::int32_t deviceType;
  std::uint16_t channels;
  MarkerBitsPerChannel markers;
  bool onSecondChannel;
  std::uint32_t channelMask;
  std::uint32_t markerBits;
};

// Each channel takes two bits of markerBits at shift 2n, and a per-channel value of 2 sets both
// bits. A one-channel wave on the second channel moves to shift 2 on Monder (3 becomes 12), while
// Tarvik drops the markers. Four channels ignore the second-channel flag: mask 15.
const ChannelCase kChannelCases[] = {
    {"MonderOneChannelOnSecond", kMonder, 1, {3}, true, 2, 12},
    {"TarvikOneChannelOnSecond", kTarvik, 1, {3}, true, 2, 0},
    {"MonderOneChannel", kMonder, 1, {1}, false, 1, 1},
    {"MonderTwoChannels", kMonder, 2, {1, 2}, false, 3, 13},
    {"MonderTwoChannelsOnSecondKeepMarkers", kMonder, 2, {0, 2}, true, 3, 12},
    {"FourChannelsIgnoreSecond", kMonder, 4, {0, 0, 0, 0}, true, 15, 0},
    {"MarkerBitTwoCountsAsBoth", kMonder, 1, {2}, false, 1, 3},
};

class PlayChannels : public Placeholders, public testing::WithParamInterface<ChannelCase> {};

TEST_P(PlayChannels, MaskAndMarkers) {
  const ChannelCase& c = GetParam();
  useTarget(c.deviceType);
  const WavePtr w = wave(c.channels, c.markers);
  const PlayConfig config = play({w}, 0, c.onSecondChannel).node->details().config;
  EXPECT_EQ(config.channelMask, c.channelMask);
  EXPECT_EQ(config.markerBits, c.markerBits);
  // Built from the wave directly, the configuration must match the play node's and is never a
  // dummy.
  const PlayConfig generated =
      commands->genPlayConfig(w, c.onSecondChannel, true, false, false, 0, 0, false, 0);
  EXPECT_EQ(generated.channelMask, c.channelMask);
  EXPECT_EQ(generated.markerBits, c.markerBits);
  EXPECT_FALSE(generated.dummy);
}

INSTANTIATE_TEST_SUITE_P(Emitters, PlayChannels, testing::ValuesIn(kChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The play sets now, rate 5, suppress 0x30, offset register R3 with length 48, length register R4
// and trigger 2. While the wave has no index, its playConfig takes the node's word encoded for
// index -1.
TEST_F(Placeholders, PlayRecordsItsWordUntilTheWaveHasAnIndex) {
  const WavePtr w = wave(1);
  const AsmList::Asm first =
      commands->asmPlay({w}, 0, false, true, false, 5, 0x30, false, R(3), 48, R(4), 2);
  const Node& node = *first.node;
  EXPECT_EQ(static_cast<std::uint32_t>(w->playConfig), node.details().config.encodeCwvf(-1));
  EXPECT_EQ(node.details().config.rate, 5);
  EXPECT_EQ(node.details().config.suppress, 0x30u);
  EXPECT_EQ(node.details().config.trigger, 2u);
  EXPECT_TRUE(node.details().config.now);
  EXPECT_EQ(node.indexOffsetReg, R(3));
  EXPECT_EQ(node.details().length, 48);
  EXPECT_EQ(node.details().lengthReg, R(4));

  // With the defaults of play the word drops to 1.
  play({w}, 0);  // a later play of an unindexed waveform overwrites the word
  EXPECT_EQ(static_cast<std::uint32_t>(w->playConfig), 0x1u);

  // Once the wave has an index, asmPlay leaves a playConfig set by other code alone.
  w->waveIndex = 4;
  w->playConfig = 77;
  commands->asmPlay({w}, 0, false, false, true, 3, 0, false, none, 0, none, 0);
  EXPECT_EQ(w->playConfig, 77);
}

// Without a wave the config stays a dummy with no channels, while hold, now, rate, suppress,
// four-channel mode and trigger pass through as given.
TEST_F(Placeholders, GeneratedConfigWithoutWaveKeepsDummyFlag) {
  const PlayConfig config =
      commands->genPlayConfig(nullptr, false, true, true, true, 2, 7, true, 1);
  EXPECT_TRUE(config.dummy);
  EXPECT_EQ(config.channelMask, 0u);
  EXPECT_TRUE(config.hold);
  EXPECT_TRUE(config.now);
  EXPECT_EQ(config.rate, 2);
  EXPECT_EQ(config.suppress, 7u);
  EXPECT_TRUE(config.is4Channel);
  EXPECT_EQ(config.trigger, 1u);
}

// The table entry places w on device 1 at index 3; its one channel lands on the second channel,
// giving mask 2 and marker bit 1 shifted to 4. Hold stays off and trigger stays 0.
TEST_F(Placeholders, TableEntryTakesTheGivenWave) {
  const WavePtr w = wave(1, {1});
  const AsmList::Asm entry = commands->asmTable(3, w, 1, true, true, 2, 0x40, false, R(6), 16);
  const Node& node = *entry.node;
  EXPECT_EQ(node.type, Node::TABLE);
  EXPECT_EQ(node.details().tableIndex, 3);
  EXPECT_EQ(node.deviceIndex, 1);
  EXPECT_EQ(node.wavesPerDev[1], w->name);
  EXPECT_EQ(node.details().config.channelMask, 2u);
  EXPECT_EQ(node.details().config.markerBits, 4u);
  EXPECT_EQ(node.details().config.rate, 2);
  EXPECT_FALSE(node.details().config.hold);
  EXPECT_FALSE(node.details().config.dummy);
  EXPECT_EQ(node.details().config.trigger, 0u);
  EXPECT_EQ(node.indexOffsetReg, R(6));
  EXPECT_EQ(node.details().length, 16);
  EXPECT_TRUE(w->load);
}

// The flag only reorders the sequence: with true the store to 68 and its reset come before both
// waits, while with false one wait comes first and the store goes to 69. unsyncTarvik clears both
// addresses.
TEST_F(Placeholders, SynchronisationSequences) {
  EXPECT_EQ(
      describe(commands->syncTarvik(R(7), R(8), true)),
      (Strings{"addi B8 A0 i0", "addiu B8 A8 u1024", "addi B7 A0 i1", "st A7 u68", "addi B7 A0 i0",
               "addiu B7 A7 u2048", "wtrig C7 A7", "st A0 u68", "wtrig C8 A8", "st A0 u68"}));
  EXPECT_EQ(describe(commands->syncTarvik(R(7), R(8), false)),
            (Strings{"addi B8 A0 i0", "addiu B8 A8 u1024", "addi B7 A0 i0", "addiu B7 A7 u2048",
                     "wtrig C7 A7", "addi B7 A0 i1", "st A7 u69", "wtrig C8 A8", "st A0 u69"}));
  EXPECT_EQ(describe(commands->unsyncTarvik()), (Strings{"st A0 i68", "st A0 i69"}));
  EXPECT_EQ(describe(commands->asmSyncMonder()), "st A0 u110");
  EXPECT_EQ(describe(commands->asmWtrigLSPlaceholder(3)), "st A0 i67");
  // The WtrigLS entry is a plain store without a node.
  EXPECT_FALSE(commands->asmWtrigLSPlaceholder(3).node);
}

// An invalid first register fails in the first instruction built, so the message names addi in
// both orders.
TEST_F(Placeholders, SyncWithInvalidRegisterIsRefused) {
  for (const bool first : {true, false}) {
    try {
      commands->syncTarvik(none, R(8), first);
      ADD_FAILURE() << "accepted";
    } catch (const ResourcesException& e) {
      EXPECT_STREQ(e.what(), "addi command without valid register");
    }
  }
  EXPECT_THROW(commands->syncTarvik(R(7), none, true), ResourcesException);
}

}  // namespace
}  // namespace vexil
