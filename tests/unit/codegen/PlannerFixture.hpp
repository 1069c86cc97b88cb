#pragma once
// A compilation's planning stages around a hand-built play/load tree: the
// placeholders are made by the emitter (so that the instruction list holds
// them in program order) and linked by hand the way the evaluator links them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "InstructionText.hpp"
#include "codegen/AsmCommands.hpp"
#include "codegen/Prefetch.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/ResourcesCounters.hpp"
#include "waves/WavetableFront.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil::test {

using Strings = std::vector<std::string>;
using NodePtr = std::shared_ptr<Node>;
using FrontWave = std::shared_ptr<WaveformFront>;

inline AsmRegister R(int n) { return AsmRegister(n); }

// The settings of one play placeholder; everything else as a plain play.
struct PlayArgs {
  bool now = false;
  bool hold = false;
  int rate = 0;
  std::uint32_t suppress = 0;
  AsmRegister indexOffsetReg = AsmRegister();
  int length = 0;
  AsmRegister lengthReg = AsmRegister();
};

class PlannerTest : public testing::Test {
 protected:
  // Single-slot targets as the Python entry configures them.
  static bool singleSlotOf(AwgDeviceType type) {
    return type == AwgDeviceType::VANTOR || type == AwgDeviceType::KELMDI ||
           type == AwgDeviceType::KELMFO;
  }

  void SetUp() override { useTarget(AwgDeviceType::RASKKA); }

  void useTarget(AwgDeviceType type, int deviceCount = 1, int deviceIndex = 0) {
    detail::threadRegisterCounter() = 1;
    detail::threadLabelCounter() = 0;
    AsmList::Asm::resetUniqueID();
    config = AWGCompilerConfig{};
    config.deviceType = static_cast<int>(type);
    config.deviceCount = deviceCount;
    config.deviceIndex = deviceIndex;
    config.singleSlotCache = singleSlotOf(type);
    constants = getDeviceConstants(type);
    front = std::make_shared<WavetableFront>(constants, 0, 0, "");
    commands = std::make_shared<AsmCommands>(
        config, front, [this](const std::string& text) { warnings.push_back(text); });
    list = AsmList();
    warnings.clear();
    prefetch.reset();
    root = add(commands->asmLoadPlaceholder());
  }

  // A waveform of `samples` samples per channel, 16-bit words in memory.
  FrontWave wave(const std::string& name, std::size_t samples, std::uint16_t channels = 1) {
    Signal signal(Samples(samples * channels, 0.25), channels);
    return front->newWaveform(name, signal, "test", {Value(name)});
  }

  NodePtr add(const AsmList::Asm& entry) {
    list.append(entry);
    return entry.node;
  }
  NodePtr play(const FrontWave& w, PlayArgs args = {}) {
    return add(commands->asmPlay({w}, 0, false, args.now, args.hold, args.rate, args.suppress,
                                 false, args.indexOffsetReg, args.length, args.lengthReg, 0));
  }
  NodePtr dummyPlay(int length, PlayArgs args = {}) {
    return add(commands->asmPlay({}, 0, false, args.now, args.hold, args.rate, args.suppress, false,
                                 args.indexOffsetReg, length, args.lengthReg, 0));
  }

  // Links `nodes` one after the other behind `first`.
  static void chain(const NodePtr& first, std::initializer_list<NodePtr> nodes) {
    NodePtr previous = first;
    for (const NodePtr& node : nodes) {
      previous->next = node;
      node->parent = previous;
      previous = node;
    }
  }
  // Makes `nodes` the body of loop `loop`.
  static void body(const NodePtr& loop, std::initializer_list<NodePtr> nodes) {
    auto it = nodes.begin();
    loop->loop = *it;
    (*it)->parent = loop;
    std::vector<NodePtr> rest(std::next(it), nodes.end());
    NodePtr previous = *it;
    for (const NodePtr& node : rest) {
      chain(previous, {node});
      previous = node;
    }
  }
  // Adds an alternative whose chain is `nodes` (empty for an empty alternative).
  static void alternative(const NodePtr& branch, std::initializer_list<NodePtr> nodes) {
    if (nodes.size() == 0) {
      branch->branches.push_back(nullptr);
      return;
    }
    auto it = nodes.begin();
    branch->branches.push_back(*it);
    (*it)->parent = branch;
    NodePtr previous = *it;
    for (++it; it != nodes.end(); ++it) {
      chain(previous, {*it});
      previous = *it;
    }
  }

  void makePlanner() {
    ir = std::make_shared<WavetableIR>(*front, constants, config.memoryOffset, 0, "",
                                       std::weak_ptr<CancelCallback>());
    prefetch = std::make_unique<Prefetch>(
        config, constants, commands, root, ir,
        [this](const std::string& text) { warnings.push_back(text); }, cancel);
  }

  // The evaluator's planning steps up to the placed waveforms.
  void prepare() {
    makePlanner();
    prefetch->preparePlays();
    ir->setUsedWaveforms(prefetch->getUsedWavesForDevice(config.deviceIndex));
    ir->assignWaveIndexImplicit();
    ir->alignWaveformSizes();
    if (config.fifoPlayMode) {
      ir->assignWaveformAllocationSizes();
      prefetch->determineFixedWaves();
    }
    ir->updateWaveforms(config.fifoPlayMode, constants.mappedWaveforms);
  }

  void plan() {
    prepare();
    prefetch->placeLoads();
  }

  // The instructions of the filled list; placeholders are left out.
  Strings fill() {
    Strings texts;
    for (const AsmList::Asm& entry : prefetch->fillInPlaceholders(list).entries) {
      if (entry.assembler.command == Assembler::EMPTY) continue;
      texts.push_back(describe(entry));
    }
    return texts;
  }

  // The IR record of a front waveform, as the planner sees it.
  std::shared_ptr<WaveformIR> irWave(const FrontWave& w) const {
    return ir->getWaveformByName(w->name);
  }
  std::string addr(const FrontWave& w) const {
    return std::to_string(static_cast<int>(irWave(w)->globalAddress));
  }

  // The kinds along the `next` chain from `node`.
  static Strings kinds(NodePtr node) {
    Strings names;
    for (; node; node = node->next) names.push_back(Node::typeName(node->type));
    return names;
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::shared_ptr<WavetableFront> front;
  std::shared_ptr<AsmCommands> commands;
  std::shared_ptr<WavetableIR> ir;
  std::unique_ptr<Prefetch> prefetch;
  std::weak_ptr<CancelCallback> cancel;
  AsmList list;
  NodePtr root;
  Strings warnings;
};

}  // namespace vexil::test
