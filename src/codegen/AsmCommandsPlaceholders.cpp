// The half of AsmCommands whose entries cannot be final instructions while the
// program is evaluated: plays, table entries, loads and the control-flow
// markers of the play/load tree, plus the fixed synchronisation sequences.

#include <string>

#include "codegen/AsmCommands.hpp"
#include "codegen/InstructionBuilder.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/ResourcesException.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {
namespace {

const AsmRegister R0(0);

// The two halves of the synchronisation handshake: bit 22 announces, bit 23
// answers. Neither fits one addi, so each load is a split pair.
constexpr std::int32_t kSyncAnnounce = 0x400000;
constexpr std::int32_t kSyncAnswer = 0x800000;
constexpr AsmCommands::Address kSyncLead = DeviceConstants::Register::TarvikUnsync0;
constexpr AsmCommands::Address kSyncFollow = DeviceConstants::Register::TarvikUnsync1;
// The I/O address of the Monder core synchronisation.
constexpr AsmCommands::Address kMonderSync = 110;
// Trigger waits are armed through the stores from this address on.
constexpr int kTriggerWaitBase = 64;

// One bit per channel, all bits from 32 channels on.
std::uint32_t channelBits(std::uint32_t channels) {
  return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u;
}

// A channel's two marker bits, whichever of its marker bits it uses.
std::uint32_t reducedMarkerBits(std::uint8_t bits) { return (bits | (bits >> 1)) & 3u; }

}  // namespace

AsmList::Asm AsmCommands::placeholder(Node::NodeType type) const {
  return AsmList::Asm(type, lineNr, deviceCount);
}

// The name list of a node has one slot per device of the group; a waveform
// for a device outside it would be silently lost, so it is refused.
AsmList::Asm AsmCommands::wavePlaceholder(Node::NodeType type, const WavePtr& wave,
                                          int device) const {
  AsmList::Asm entry = placeholder(type);
  if (!wave) return entry;
  if (device < 0 || device >= deviceCount) {
    throw ResourcesException("device index " + std::to_string(device) +
                             " is outside the device group of " + std::to_string(deviceCount));
  }
  entry.node->wavesPerDev.set(device, wave->name);
  entry.node->deviceIndex = device;
  return entry;
}

AsmList::Asm AsmCommands::asmLoadPlaceholder() { return placeholder(Node::LOAD); }
AsmList::Asm AsmCommands::asmBranchNode() { return placeholder(Node::BRANCH); }
AsmList::Asm AsmCommands::asmLoopNode() { return placeholder(Node::LOOP); }
AsmList::Asm AsmCommands::asmSyncPlaceholderTarvik() { return placeholder(Node::SYNC_TARVIK); }
AsmList::Asm AsmCommands::asmDummyPlay() { return placeholder(Node::DUMMYPLAY); }

AsmList::Asm AsmCommands::asmSetVarPlaceholder(AsmRegister reg) {
  AsmList::Asm entry = placeholder(Node::SETVAR);
  entry.node->indexOffsetReg = reg;
  return entry;
}

AsmList::Asm AsmCommands::asmRate(int rate) {
  AsmList::Asm entry = placeholder(Node::RATE);
  entry.node->editDetails().globalRate = rate;
  return entry;
}

AsmList::Asm AsmCommands::asmSetPrecompFlags(std::uint32_t flags) {
  AsmList::Asm entry = placeholder(Node::SETPRECOMP);
  entry.node->editDetails().defaultPrecompFlags = flags;
  return entry;
}

AsmList::Asm AsmCommands::asmLockPlaceholder(const WavePtr& wave, int device) {
  return wavePlaceholder(Node::LOCK, wave, device);
}

AsmList::Asm AsmCommands::asmUnlockPlaceholder(const WavePtr& wave, int device) {
  return wavePlaceholder(Node::UNLOCK, wave, device);
}

AsmList::Asm AsmCommands::asmPrefetch(const WavePtr& wave, int device, int reg, int length) {
  AsmList::Asm entry = wavePlaceholder(Node::PLAINLOAD, wave, device);
  entry.node->indexOffsetReg = AsmRegister(reg);
  entry.node->editDetails().length = length;
  if (wave) wave->load = true;
  return entry;
}

void AsmCommands::setChannelsAndMarkers(PlayConfig& config, const WavePtr& wave,
                                        bool onSecondChannel) const {
  config.channelMask = 0;
  config.markerBits = 0;
  if (!wave) return;

  const std::uint32_t channels = wave->signal.channels;
  config.channelMask = channels == 1 && onSecondChannel ? 2u : channelBits(channels);
  // Tarvik plays take their markers from the samples alone.
  if (!impl->isCWVFRSupported()) return;

  std::uint32_t packed = 0;
  const std::size_t count = wave->signal.markerBits.size() % 65536;
  for (std::size_t k = 0; k < count; ++k) {
    packed += reducedMarkerBits(wave->signal.markerBits[k]) << (2 * k);
  }
  // A one-channel waveform routed to the second channel takes its markers along.
  config.markerBits = onSecondChannel && packed < 4 ? packed * 4 : packed;
}

PlayConfig AsmCommands::genPlayConfig(const WavePtr& wave, bool onSecondChannel, bool dummy,
                                      bool now, bool hold, int rate, std::uint32_t suppress,
                                      bool is4Channel, std::uint32_t trigger) const {
  PlayConfig config;
  setChannelsAndMarkers(config, wave, onSecondChannel);
  config.rate = rate;
  config.suppress = suppress;
  config.is4Channel = is4Channel;
  config.trigger = trigger;
  config.precompFlags = 0;
  config.now = now;
  config.hold = hold;
  config.dummy = wave ? false : dummy;
  return config;
}

AsmList::Asm AsmCommands::asmPlay(const std::vector<WavePtr>& waves, int device,
                                  bool onSecondChannel, bool now, bool hold, int rate,
                                  std::uint32_t suppress, bool is4Channel,
                                  AsmRegister indexOffsetReg, int length, AsmRegister lengthReg,
                                  std::uint32_t trigger) {
  AsmList::Asm entry = placeholder(Node::PLAY);
  Node& node = *entry.node;
  if (!waves.empty()) {
    node.wavesPerDev.clear();
    for (const WavePtr& wave : waves) {
      node.wavesPerDev.push_back(wave ? std::optional<std::string>(wave->name) : std::nullopt);
    }
    node.deviceIndex = device;
  }

  const bool named = node.deviceIndex >= 0 &&
                     static_cast<std::size_t>(node.deviceIndex) < node.wavesPerDev.size() &&
                     node.wavesPerDev[node.deviceIndex].has_value();
  WavePtr wave = named && wavetable
                     ? wavetable->getWaveformByName(node.wavesPerDev[node.deviceIndex])
                     : nullptr;

  node.editDetails().config = genPlayConfig(wave, onSecondChannel, /*dummy=*/true, now, hold, rate,
                                            suppress, is4Channel, trigger);
  node.indexOffsetReg = indexOffsetReg;
  node.editDetails().length = length;
  node.editDetails().lengthReg = lengthReg;

  if (wave) {
    wave->load = true;
    // Until the waveform has its own index, its play word follows its latest play.
    if (wave->waveIndex < 0)
      wave->playConfig = static_cast<std::int32_t>(node.details().config.encodeCwvf(-1));
  }
  return entry;
}

AsmList::Asm AsmCommands::asmTable(int tableIndex, const WavePtr& wave, int device,
                                   bool onSecondChannel, bool now, int rate, std::uint32_t suppress,
                                   bool is4Channel, AsmRegister indexOffsetReg, int length) {
  AsmList::Asm entry = wavePlaceholder(Node::TABLE, wave, device);
  Node& node = *entry.node;
  node.editDetails().config =
      genPlayConfig(wave, onSecondChannel, /*dummy=*/false, now, /*hold=*/false, rate, suppress,
                    is4Channel, /*trigger=*/0);
  node.indexOffsetReg = indexOffsetReg;
  node.editDetails().length = length;
  node.editDetails().tableIndex = tableIndex;
  if (wave) wave->load = true;
  return entry;
}

AsmList AsmCommands::syncTarvik(AsmRegister a, AsmRegister b, bool first) {
  AsmList list = addi(b, R0, Immediate(kSyncAnnounce));
  if (first) {
    list.append(addi(a, R0, Immediate(1)));
    list.append(suser(a, kSyncLead));
    list.append(addi(a, R0, Immediate(kSyncAnswer)));
    list.append(wtrig(a, a));
    list.append(suser(R0, kSyncLead));
    list.append(wtrig(b, b));
    list.append(suser(R0, kSyncLead));
  } else {
    list.append(addi(a, R0, Immediate(kSyncAnswer)));
    list.append(wtrig(a, a));
    list.append(addi(a, R0, Immediate(1)));
    list.append(suser(a, kSyncFollow));
    list.append(wtrig(b, b));
    list.append(suser(R0, kSyncFollow));
  }
  return list;
}

AsmList AsmCommands::unsyncTarvik() {
  AsmList list;
  for (const Address address : {kSyncLead, kSyncFollow}) {
    list.append(InstructionBuilder(Assembler::ST)
                    .A(R0)
                    .imm(Immediate(static_cast<int>(address)))
                    .at(lineNr));
  }
  return list;
}

AsmList::Asm AsmCommands::asmSyncMonder() { return suser(R0, kMonderSync); }

AsmList::Asm AsmCommands::asmWtrigLSPlaceholder(int n) {
  return InstructionBuilder(Assembler::ST).A(R0).imm(Immediate(n + kTriggerWaitBase)).at(lineNr);
}

}  // namespace vexil
