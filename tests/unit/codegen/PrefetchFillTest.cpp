// Placeholder filling: the instructions each planned node becomes, on a
// Tarvik and a Monder target.

#include "PlannerFixture.hpp"
#include "foundation/Exception.hpp"

namespace vexil::test {
namespace {

using Fill = PlannerTest;

TEST_F(Fill, OnePlayTarvik) {
  const FrontWave w = wave("w", 64);
  chain(root, {play(w)});
  plan();
  // The single configuration at the root load, then the start load, then the play.
  EXPECT_EQ(fill(), (Strings{"cwvf i1", "addi B3 A0 i" + addr(w), "addi B2 A0 i0", "prf C3 A2 i128",
                             "wprf", "wvf C2 A0 i128"}));
  EXPECT_EQ(prefetch->getUsedChannels(), -1);
  EXPECT_FALSE(prefetch->getUsedFourChannelMode());
}

TEST_F(Fill, OnePlayMonderSingleSlot) {
  useTarget(AwgDeviceType::VANTOR);
  const FrontWave w = wave("w", 64);
  chain(root, {play(w)});
  plan();
  ASSERT_TRUE(irWave(w)->preloaded);
  EXPECT_EQ(fill(), (Strings{"cwvf i1", "addi B2 A0 i" + addr(w), "prf C2 A0 i128", "st A0 u146",
                             "wvfe A2 i128"}));
}

TEST_F(Fill, TwoConfigurationsStartFromTheDefaultWord) {
  const FrontWave w = wave("w", 64);
  chain(root, {play(w), play(w, {.suppress = 3})});
  plan();
  EXPECT_EQ(fill(),
            (Strings{"cwvf i5242816", "addi B4 A0 i" + addr(w), "addi B3 A0 i0", "prf C4 A3 i128",
                     "wprf", "cwvf i1", "wvf C3 A0 i128", "cwvf i193", "wvf C3 A0 i128"}));
  EXPECT_EQ(static_cast<std::uint32_t>(prefetch->getUsedChannels()), ~0u);
}

TEST_F(Fill, UsedChannelsAreTheUnsuppressedOnes) {
  const FrontWave w = wave("w", 64);
  chain(root, {play(w, {.suppress = 0xFFFC0 >> 6}), play(w, {.suppress = 0xFFFFC})});
  plan();
  fill();
  EXPECT_EQ(static_cast<std::uint32_t>(prefetch->getUsedChannels()), ~(0xFFFC0u >> 6) | ~0xFFFFCu);
}

TEST_F(Fill, WholeCacheLoadAndPlayGoInHalves) {
  useTarget(AwgDeviceType::RASKTE);
  const FrontWave w = wave("w", 0x10000);  // 0x20000 bytes, the whole cache
  chain(root, {play(w)});
  plan();
  EXPECT_EQ(fill(),
            (Strings{"cwvf i1", "addi B3 A0 i" + addr(w), "addi B2 A0 i0", "prf C3 A2 i65536",
                     "addi B4 A2 i65536", "addi B5 A3 i65536", "wprf", "prf C5 A4 i65536", "wprf",
                     "wvf C2 A0 i65536", "addi B6 A2 i65536", "wvf C6 A0 i65536"}));
}

TEST_F(Fill, WholeCachePlayIsOneOnVantor) {
  useTarget(AwgDeviceType::VANTOR);
  const FrontWave w = wave("w", 0x80000);  // the whole 0x100000-byte cache
  chain(root, {play(w)});
  plan();
  // Beyond the play immediate the length goes through a register.
  EXPECT_EQ(fill(), (Strings{"cwvf i1", "addi B2 A0 i" + addr(w), "prf C2 A0 i16384", "st A0 u146",
                             "addi B3 A0 i0", "addiu B3 A3 u256", "wvf C2 A3 i0"}));
}

TEST_F(Fill, IndexedLoadBelowTheIndexedMinimumWaitsAndFetchesAll) {
  useTarget(AwgDeviceType::RASKTE);
  const FrontWave w = wave("w", 0x9000);
  const FrontWave v = wave("v", 0x9000);
  chain(root, {play(w, {.indexOffsetReg = R(50), .length = 0x100}), play(v)});
  plan();
  ASSERT_FALSE(prefetch->areAllLoadsAtStart());
  EXPECT_EQ(fill(), (Strings{"cwvf i1", "addi B3 A0 i" + addr(w), "addi B1 A0 i0", "addi B4 A50 i0",
                             "ssl C4 A4", "addr C3 A4", "wwvf", "prf C3 A1 i512", "wprf",
                             "wvf C1 A0 i512", "addi B5 A0 i" + addr(v), "addi B2 A0 i512",
                             "prf C5 A2 i73728", "wprf", "wvf C2 A0 i73728"}));
}

TEST_F(Fill, IndexedLoadOfAWindowFetchesHalfAndStreamsTheRest) {
  useTarget(AwgDeviceType::RASKTE);
  const FrontWave w = wave("w", 0x9000, 2);
  const FrontWave v = wave("v", 0x9000);
  chain(root, {play(w, {.indexOffsetReg = R(50), .length = 0x800}), play(v)});
  plan();
  // 0x800 samples of two channels: a 0x2000-byte region, half fetched.
  // Two configurations: the default word first, then one before each play.
  EXPECT_EQ(fill(), (Strings{"cwvf i5242816",
                             "addi B3 A0 i" + addr(w),
                             "addi B1 A0 i0",
                             "addi B4 A50 i0",
                             "ssl C4 A4",
                             "ssl C4 A4",
                             "addr C3 A4",
                             "prf C3 A1 i4096",
                             "wprf",
                             "cwvf i3",
                             "wvf C1 A0 i4096",
                             "addi B5 A3 i4096",
                             "addi B6 A1 i4096",
                             "prf C5 A6 i4096",
                             "wprf",
                             "wvf C6 A0 i4096",
                             "addi B7 A0 i" + addr(v),
                             "addi B2 A0 i8192",
                             "prf C7 A2 i73728",
                             "wprf",
                             "cwvf i1",
                             "wvf C2 A0 i73728"}));
}

TEST_F(Fill, IndexedPlayOfStartLoads) {
  const FrontWave w = wave("w", 256);
  chain(root, {play(w, {.indexOffsetReg = R(50), .length = 32})});
  plan();
  ASSERT_TRUE(prefetch->areAllLoadsAtStart());
  // The start load fetches the whole waveform; the play adds the offset to
  // the cache address.
  EXPECT_EQ(fill(),
            (Strings{"cwvf i1", "addi B3 A0 i" + addr(w), "addi B2 A0 i0", "prf C3 A2 i512", "wprf",
                     "addi B4 A50 i0", "ssl C4 A4", "addr C4 A2", "wvf C4 A0 i64"}));
}

TEST_F(Fill, DummyPlays) {
  useTarget(AwgDeviceType::VANTOR);
  chain(root, {dummyPlay(100, {.rate = 1}), dummyPlay(100), dummyPlay(100, {.hold = true}),
               dummyPlay(100, {.rate = 1, .lengthReg = R(60)})});
  plan();
  // 100 samples pad to 112: 224 bytes, or 112 for the empty-play form.
  EXPECT_EQ(fill(), (Strings{"cwvf i8388613", "st A0 u146", "wvfe A0 i224", "wvfs Li0 A0 i112",
                             "wvfs Li1 A0 i112", "addi B1 A60 i0", "ssl C1 A0", "wvf C0 A1 i0"}));
}

TEST_F(Fill, DummyPlaysTarvik) {
  chain(root, {dummyPlay(100, {.now = true, .rate = 1}), dummyPlay(100),
               dummyPlay(20, {.lengthReg = R(60)})});
  plan();
  // 100 samples pad to 104 (208 bytes); a Tarvik target has no empty-play form.
  EXPECT_EQ(fill(), (Strings{"cwvf i5242816", "cwvf i8388613", "wvfi C0 A0 i208", "cwvf i8388609",
                             "wvf C0 A0 i208", "addi B1 A60 i0", "ssl C1 A1", "wvf C0 A1 i0"}));
}

// A waveform as large as the cache streams through a split region; a second,
// shorter play merged onto the same load streams only its own bytes.
TEST_F(Fill, SplitPlaysStreamThroughTwoHalves) {
  const FrontWave w = wave("w", 0x10000);
  const FrontWave v = wave("v", 64);
  chain(root, {play(w), play(w, {.length = 0x1000}), play(v)});
  plan();
  const NodePtr load = root->next;
  ASSERT_EQ(prefetch->stateOf(load).region->splitCount, 5);
  const std::string end = std::to_string(0x20000 + irWave(w)->globalAddress);
  const std::string shortEnd = std::to_string(0x2000 + irWave(w)->globalAddress);
  EXPECT_EQ(
      fill(),
      (Strings{"cwvf i1", "addi B4 A0 i" + addr(w), "addi B1 A0 i0", "prf C4 A1 i32768", "wprf",
               // first play: the whole waveform in four half loads
               "addi B5 A0 i" + end, "addi B6 A1 i0", "addi B7 A4 i0", "<label> ->play0",
               "wvf C6 A0 i32768", "xnori B6 A6 i-32769", "addi B7 A7 i32768", "addi B8 A7 i1",
               "subr C8 A5", "brgz A8 ->done2", "prf C7 A6 i32768", "wprf", "brz A0 ->play0",
               "<label> ->done2",
               // second play: 0x2000 bytes, no remainder beyond its end
               "addi B9 A0 i" + shortEnd, "addi B10 A1 i0", "addi B11 A4 i0", "<label> ->play3",
               "wvf C10 A0 i32768", "xnori B10 A10 i-32769", "addi B11 A11 i32768",
               "addi B12 A11 i1", "subr C12 A9", "brgz A12 ->done5", "prf C11 A10 i32768", "wprf",
               "brz A0 ->play3", "<label> ->done5", "addi B13 A0 i" + addr(v), "addi B3 A0 i65536",
               "prf C13 A3 i128", "wprf", "wvf C3 A0 i128"}));
}

TEST_F(Fill, SplitPlayWithRemainder) {
  useTarget(AwgDeviceType::KELMTE);
  // 0x104040 bytes, beyond the 0x100000-byte cache and not a whole number of halves.
  const FrontWave w = wave("w", 0x82020);
  const NodePtr p = play(w);
  chain(root, {p});
  plan();
  const NodePtr load = p->details().loadNode.lock();
  ASSERT_TRUE(load && prefetch->stateOf(load).region);
  const Cache::Pointer& region = *prefetch->stateOf(load).region;
  ASSERT_EQ(region.size, 0x82080u);
  ASSERT_EQ(region.splitCount, 4);
  const std::string half = std::to_string(0x41040);
  const std::string rest = std::to_string(0x104040 - 3 * 0x41040);
  ASSERT_EQ(irWave(w)->globalAddress, 0u);
  // Beyond the streamed halves the loop leaves after the refill and plays the rest.
  EXPECT_EQ(fill(), (Strings{"cwvf i1", "st A0 u146", "addi B3 A0 i" + addr(w), "addi B1 A0 i0",
                             "prf C3 A1 i" + half, "wprf",
                             // the end of the streamed part, 3 * 0x41040, is built in two steps
                             "addi B4 A0 i192", "addiu B4 A4 u195", "addi B5 A1 i0",
                             "addi B6 A3 i0", "<label> ->play0", "wvfe A5 i" + half,
                             "xnori B5 A5 i" + std::to_string(static_cast<int>(region.splitMask)),
                             "addi B6 A6 i" + half, "addi B7 A6 i1", "subr C7 A4",
                             "prf C6 A5 i" + half, "wprf", "brgz A7 ->last1", "jmp ->play0",
                             "<label> ->last1", "wvfe A5 i" + rest,
                             "xnori B5 A5 i" + std::to_string(static_cast<int>(region.splitMask)),
                             "<label> ->done2"}));
}

TEST_F(Fill, TableEntryStores) {
  const FrontWave w = wave("w", 64);
  chain(root, {add(commands->asmTable(3, w, 0, false, false, 0, 0, false, AsmRegister(), 0))});
  plan();
  // Tables do not count for the program-wide configuration: the default word.
  EXPECT_EQ(fill(), (Strings{"cwvf i5242816", "addi B3 A0 i" + addr(w), "addi B2 A0 i0",
                             "prf C3 A2 i128", "wprf", "addi B5 A0 i1", "addi B4 A0 i1027",
                             "st A4 u98", "st A5 u99", "addi B4 A0 i3", "st A4 u98", "st A2 u99",
                             "addi B5 A0 i128", "addi B4 A0 i2051", "st A4 u98", "st A5 u99"}));
}

TEST_F(Fill, CoreSynchronisation) {
  const struct {
    AwgDeviceType type;
    int deviceCount;
    int deviceIndex;
    Node::NodeType kind;
    std::size_t entries;
  } cases[] = {
      {AwgDeviceType::RASKKA, 1, 0, Node::SYNC_TARVIK, 0},
      {AwgDeviceType::RASKKA, 2, 0, Node::SYNC_TARVIK, 10},
      {AwgDeviceType::RASKKA, 2, 1, Node::SYNC_TARVIK, 9},
      {AwgDeviceType::VANTOR, 1, 0, Node::SYNC_MONDER, 0},
      {AwgDeviceType::KELMTE, 2, 0, Node::SYNC_MONDER, 0},
      {AwgDeviceType::VANTOR, 2, 0, Node::SYNC_MONDER, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + "/" + std::to_string(c.deviceCount));
    useTarget(c.type, c.deviceCount, c.deviceIndex);
    const NodePtr sync = add(AsmList::Asm(c.kind, 0, c.deviceCount));
    chain(root, {sync});
    makePlanner();
    prefetch->preparePlays();
    const AsmList filled = prefetch->fillInPlaceholders(list);
    std::size_t before = 0;
    for (const auto& entry : filled.entries) {
      if (entry.id == sync->asmId) break;
      if (entry.assembler.command != Assembler::EMPTY) ++before;
    }
    // Everything but the default configuration word belongs to the sync node.
    EXPECT_EQ(before - 1, c.entries);
  }
}

TEST_F(Fill, ExplicitPrefetchIsClampedToTheLoadLines) {
  useTarget(AwgDeviceType::KELMDI);
  config.fifoPlayMode = true;
  const FrontWave w = wave("w", 5000 / 2);
  const FrontWave big = wave("big", 0x100000);
  chain(root, {add(commands->asmPrefetch(w, 0, -1, 0)), add(commands->asmPrefetch(big, 0, -1, 0))});
  makePlanner();
  prefetch->preparePlays();
  // 2512 padded samples (5024 bytes) round up to two 4096-byte lines;
  // 0x200000 bytes clamp to them.
  EXPECT_EQ(fill(), (Strings{"cwvf i5242816", "addi B1 A0 i" + addr(w), "prf C1 A0 i8192",
                             "addi B2 A0 i" + addr(big), "prf C2 A0 i8192"}));
}

TEST_F(Fill, InstructionsCarryThePlaceholdersLine) {
  const FrontWave w = wave("w", 64);
  commands->lineNr = 12;
  const NodePtr p = play(w);
  commands->lineNr = 20;
  const NodePtr setVar = add(commands->asmSetVarPlaceholder(R(100)));
  chain(root, {p, setVar});
  plan();
  commands->lineNr = 0;
  for (const auto& entry : prefetch->fillInPlaceholders(list).entries) {
    if (entry.assembler.command == Assembler::WVF) {
      EXPECT_EQ(entry.line, 12);
    }
  }
  // The emitter is left at the line of the last node, which made nothing.
  EXPECT_EQ(commands->lineNr, 20);
}

// --- Failures reach the caller with their cause ---

TEST_F(Fill, MissingPlaceholderIsAnError) {
  chain(root, {play(wave("w", 64))});
  plan();
  list.entries.pop_back();
  try {
    prefetch->fillInPlaceholders(list);
    FAIL() << "filled without the play's placeholder";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "invalid identifier while placing the fetch and play commands");
  }
}

TEST_F(Fill, EmitterRefusalBecomesACompilerError) {
  useTarget(AwgDeviceType::VANTOR);
  chain(root, {play(wave("w", 64), {.now = true})});
  plan();
  try {
    prefetch->fillInPlaceholders(list);
    FAIL() << "a Monder target has no immediate play";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "prefetch Error: WVFI is not a valid opcode");
  }
}

TEST_F(Fill, MissingPlayRecordBecomesACompilerError) {
  const FrontWave w = wave("w", 64);
  const NodePtr p = play(w);
  chain(root, {p});
  plan();
  // A play that joined after planning has no record of the planner.
  const NodePtr stranger = play(w);
  stranger->editDetails().loadNode = p->editDetails().loadNode;
  chain(p, {stranger});
  EXPECT_THROW(prefetch->fillInPlaceholders(list), QXAWGCompilerException);
}

// A list handed over fills exactly as a copy does: the same entries with
// their ids, lines and order, with instructions before neighbouring
// placeholders, in a branch body, and before the first instruction.
class FillHandedOver : public PlannerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FillHandedOver, SameEntriesAsACopy) {
  const FrontWave w = wave("w", 64);
  const FrontWave v = wave("v", 96);
  const NodePtr branch = add(commands->asmBranchNode());
  const NodePtr inBranch = play(v, {.suppress = 2});
  branch->branches.push_back(inBranch);
  inBranch->parent = branch;
  list.entries.insert(list.entries.begin(), AsmList::Asm(commands->nop().assembler, 3));
  chain(root, {play(w), branch, play(v), play(w, {.suppress = 3})});
  plan();
  const AsmList::Entries before = list.entries;
  const AsmList filled = GetParam() ? prefetch->fillInPlaceholders(std::move(list))
                                    : prefetch->fillInPlaceholders(list);
  Strings texts;
  std::size_t kept = 0;
  for (const AsmList::Asm& entry : filled.entries) {
    if (kept < before.size() && entry.id == before[kept].id) {
      EXPECT_EQ(entry.node, before[kept].node);
      EXPECT_EQ(entry.line, before[kept].line);
      texts.push_back("#" + std::to_string(kept++));
    } else {
      texts.push_back(describe(entry));
    }
  }
  EXPECT_EQ(kept, before.size());
  EXPECT_EQ(texts, (Strings{"cwvf i5242816",
                            "#0",
                            "addi B7 A0 i" + addr(w),
                            "addi B5 A0 i0",
                            "prf C7 A5 i128",
                            "wprf",
                            "addi B8 A0 i" + addr(v),
                            "addi B6 A0 i128",
                            "prf C8 A6 i192",
                            "wprf",
                            "#1",
                            "#2",
                            "cwvf i129",
                            "wvf C6 A0 i192",
                            "#3",
                            "cwvf i1",
                            "wvf C5 A0 i128",
                            "#4",
                            "cwvf i1",
                            "wvf C6 A0 i192",
                            "#5",
                            "cwvf i193",
                            "wvf C5 A0 i128",
                            "#6"}));
}

INSTANTIATE_TEST_SUITE_P(Fill, FillHandedOver, ::testing::Bool());

TEST_F(Fill, HandedOverListIsKeptWhenFillingFails) {
  chain(root, {play(wave("w", 64))});
  plan();
  list.entries.pop_back();
  const std::size_t entries = list.entries.size();
  EXPECT_THROW(prefetch->fillInPlaceholders(std::move(list)), QXAWGCompilerException);
  EXPECT_EQ(list.entries.size(), entries);
}

class CancelAfter : public CancelCallback {
 public:
  explicit CancelAfter(int calls) : remaining(calls) {}
  bool isCancelled() override { return --remaining < 0; }
  int remaining;
};

TEST_F(Fill, CancellationStopsAfterTheCurrentNode) {
  const FrontWave w = wave("w", 64);
  chain(root, {play(w), play(w), play(w)});
  auto canceller = std::make_shared<CancelAfter>(2);
  cancel = canceller;
  plan();
  // The root, the start load and the first play are filled; the callback
  // said stop during the first play.
  const Strings lines = fill();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "wvf C4 A0 i128"), 1);
}

}  // namespace
}  // namespace vexil::test
