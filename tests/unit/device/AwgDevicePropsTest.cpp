/*
 * Checks how a model code and a sequencer kind choose a compile target, how sequencer kinds are
 * named, the generation masks, and the text of the unsupported-sequencer error. It also checks the
 * per-target properties from getAwgDeviceProps: ELF node path patterns, image size limit, memory
 * offset, sample format, cache mode and revision node. PropsRow holds one expected record, and
 * expectProps compares it field by field. For VANTOR, the image limit also depends on the options
 * text of the DeviceType passed in.
 */
#include "device/AwgDeviceProps.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

using Code = DeviceTypeCode;
using Seq = AwgSequencerType;
using Target = AwgDeviceType;

TEST(AwgDeviceTypeTest, ModelAndKindToTarget) {
  // Each of these codes maps to the same target whatever the sequencer kind, including the
  // out-of-range kind 3.
  const std::vector<std::tuple<Code, Target>> fixed{
      {Code::RASK, Target::RASKKA},    {Code::RASKKA, Target::RASKKA},
      {Code::RASKWU, Target::RASKKA},  {Code::RASKNE, Target::RASKKA},
      {Code::RASKTE, Target::RASKTE},  {Code::VANTOR4, Target::VANTOR},
      {Code::VANTOR8, Target::VANTOR}, {Code::KELMTE2, Target::KELMTE},
      {Code::KELMTE4, Target::KELMTE}, {Code::KELMDI4, Target::KELMDI},
      {Code::KELMDI8, Target::KELMDI},
  };
  for (const auto& [code, target] : fixed) {
    for (Seq kind : {Seq::Auto, Seq::QA, Seq::SG, static_cast<Seq>(3)}) {
      EXPECT_EQ(toAwgDeviceType(code, kind), target) << toString(code) << " " << toString(kind);
    }
  }
  // Every other code from 0 to 31 must give None. KELMFO is skipped here because it is tested
  // separately, and the inner loop skips any code that appears in the fixed table.
  for (std::uint32_t value = 0; value <= 31; ++value) {
    const auto code = static_cast<Code>(value);
    bool hasTarget = code == Code::KELMFO;
    for (const auto& entry : fixed) hasTarget = hasTarget || std::get<0>(entry) == code;
    if (hasTarget) continue;
    EXPECT_EQ(toAwgDeviceType(code, Seq::SG), Target::None) << value;
  }
  // KELMFO is the one code whose target depends on the kind: SG and QA pick different targets,
  // while Auto or an unknown kind gives None.
  EXPECT_EQ(toAwgDeviceType(Code::KELMFO, Seq::SG), Target::KELMFO);
  EXPECT_EQ(toAwgDeviceType(Code::KELMFO, Seq::QA), Target::KELMTE);
  EXPECT_EQ(toAwgDeviceType(Code::KELMFO, Seq::Auto), Target::None);
  EXPECT_EQ(toAwgDeviceType(Code::KELMFO, static_cast<Seq>(7)), Target::None);
}

TEST(AwgDeviceTypeTest, SequencerKindNames) {
  EXPECT_EQ(toString(Seq::Auto), "auto");
  EXPECT_EQ(toString(Seq::QA), "QA");
  EXPECT_EQ(toString(Seq::SG), "SG");
  EXPECT_EQ(toString(static_cast<Seq>(3)), "unknown");
}

TEST(AwgDeviceTypeTest, GenerationMasks) {
  EXPECT_TRUE(isTarvik(Target::RASKKA));
  EXPECT_TRUE(isTarvik(Target::RASKTE));
  EXPECT_FALSE(isTarvik(Target::VANTOR));
  EXPECT_TRUE(isMonder(Target::KELMFO));
  EXPECT_FALSE(isMonder(Target::None));
  // hasAnyOf is true here because KELMDI is one of the bits in the combined KELMDI | KELMFO mask.
  EXPECT_TRUE(hasAnyOf(Target::KELMDI, Target::KELMDI | Target::KELMFO));
}

TEST(AwgDeviceTypeTest, UnsupportedMessage) {
  EXPECT_EQ(makeUnsupportedAwgSequencerErrorMessage(Code::VANTOR, Seq::SG),
            "Unsupported device or sequencer type (VANTOR, sequencer: SG).");
  EXPECT_EQ(makeUnsupportedAwgSequencerErrorMessage(Code::KELMFO, Seq::Auto),
            "Unsupported device or sequencer type (KELMFO, sequencer: auto).");
  // Code::None prints as an empty name, so the parenthesis is followed directly by the comma.
  EXPECT_EQ(makeUnsupportedAwgSequencerErrorMessage(Code::None, Seq::QA),
            "Unsupported device or sequencer type (, sequencer: QA).");
  EXPECT_EQ(makeUnsupportedAwgSequencerErrorMessage(Code::Unknown, static_cast<Seq>(3)),
            "Unsupported device or sequencer type (unknown, sequencer: unknown).");
}

// One expected property record. paths points at one of the shared pattern tables, and expectProps
// compares its strings, not its address.
struct PropsRow {
  Target type;
  const AwgPathPatterns* paths;
  std::uint64_t maxElfSize;
  std::uint32_t memoryOffset;
  std::int32_t sampleFormat;
  bool singleSlotCache;
  std::string revisionNode;
};

void expectProps(const AwgDeviceProps& props, const PropsRow& row) {
  // SCOPED_TRACE tags every failure with the numeric target, so a mismatch inside the row loop
  // names its row.
  SCOPED_TRACE(toUnderlying(row.type));
  EXPECT_EQ(props.type, row.type);
  EXPECT_EQ(props.paths.elfData, row.paths->elfData);
  EXPECT_EQ(props.paths.elfProgress, row.paths->elfProgress);
  EXPECT_EQ(props.paths.enable, row.paths->enable);
  EXPECT_EQ(props.maxElfSize, row.maxElfSize);
  EXPECT_EQ(props.memoryOffset, row.memoryOffset);
  EXPECT_EQ(static_cast<std::int32_t>(props.sampleFormat), row.sampleFormat);
  EXPECT_EQ(props.singleSlotCache, row.singleSlotCache);
  EXPECT_EQ(props.revisionNode, row.revisionNode);
}

TEST(AwgDevicePropsTest, PropertiesOfEveryTarget) {
  // An empty options text means no ME option, so VANTOR keeps the 0x10000000 limit in the rows
  // below.
  const DeviceType device("VANTOR8", "");
  const std::string fpga = "/$device$/system/fpgarevision";
  const auto* def = &detail::awgPathPatternsDefault;
  const auto* qa = &detail::awgPathPatternsOstrelQa;
  const auto* sg = &detail::awgPathPatternsOstrelSg;
  // The three ARM-free columns to watch are memoryOffset, which is non-zero only for the first
  // three targets, sampleFormat 0, 1 or 2, and singleSlotCache, which is true only for VANTOR,
  // KELMDI and KELMFO.
  const std::vector<PropsRow> rows{
      {Target::RASKKA, def, 0x10000000, 0xD0000000, 0, false, fpga},
      {Target::VANTOR, def, 0x10000000, 0x80000000, 1, true, "/$device$/system/slaverevision"},
      {Target::RASKTE, def, 0x10000000, 0xD0000000, 0, false, fpga},
      {Target::KELMTE, qa, 0x80000000, 0, 2, false, fpga},
      {Target::KELMDI, sg, 0x80000000, 0, 1, true, fpga},
      {Target::KELMFO, sg, 0x80000000, 0, 1, true, fpga},
  };
  for (const PropsRow& row : rows) expectProps(*getAwgDeviceProps(row.type, device), row);
  // The template overload must return the same record as the runtime lookup, here checked against
  // the KELMTE row.
  expectProps(getAwgDeviceProps<Target::KELMTE>(device), rows[3]);
  // None and the unused value 3 give an empty optional instead of throwing.
  EXPECT_FALSE(getAwgDeviceProps(Target::None, device).has_value());
  EXPECT_FALSE(getAwgDeviceProps(static_cast<Target>(3), device).has_value());
}

TEST(AwgDevicePropsTest, PathPatterns) {
  // The patterns keep the $device$ and $index$ markers as literal text. The three tables differ in
  // the node before $index$ and in the node between the index and elf or enable.
  EXPECT_EQ(detail::awgPathPatternsDefault.elfData, "/$device$/awgs/$index$/elf/data");
  EXPECT_EQ(detail::awgPathPatternsDefault.elfProgress, "/$device$/awgs/$index$/elf/progress");
  EXPECT_EQ(detail::awgPathPatternsDefault.enable, "/$device$/awgs/$index$/enable");
  EXPECT_EQ(detail::awgPathPatternsOstrelQa.elfData,
            "/$device$/qachannels/$index$/generator/elf/data");
  EXPECT_EQ(detail::awgPathPatternsOstrelQa.elfProgress,
            "/$device$/qachannels/$index$/generator/elf/progress");
  EXPECT_EQ(detail::awgPathPatternsOstrelQa.enable,
            "/$device$/qachannels/$index$/generator/enable");
  EXPECT_EQ(detail::awgPathPatternsOstrelSg.elfData, "/$device$/sgchannels/$index$/awg/elf/data");
  EXPECT_EQ(detail::awgPathPatternsOstrelSg.elfProgress,
            "/$device$/sgchannels/$index$/awg/elf/progress");
  EXPECT_EQ(detail::awgPathPatternsOstrelSg.enable, "/$device$/sgchannels/$index$/awg/enable");
}

TEST(AwgDevicePropsTest, MemoryExtensionOptionRaisesVantorImageLimit) {
  EXPECT_EQ(getAwgDeviceProps<Target::VANTOR>(DeviceType("VANTOR8", "ME")).maxElfSize, 0x80000000u);
  // ME is found on any line of a newline-separated list, and a trailing newline does not hide it.
  EXPECT_EQ(getAwgDeviceProps<Target::VANTOR>(DeviceType("VANTOR8", "AWG\nME\n")).maxElfSize,
            0x80000000u);
  EXPECT_EQ(getAwgDeviceProps<Target::VANTOR>(DeviceType("VANTOR8", "")).maxElfSize, 0x10000000u);
  // A different option such as MD leaves the limit at 0x10000000.
  EXPECT_EQ(getAwgDeviceProps<Target::VANTOR>(DeviceType("VANTOR8", "AWG\nMD")).maxElfSize,
            0x10000000u);
  // Only VANTOR looks at the option.
  EXPECT_EQ(getAwgDeviceProps<Target::RASKKA>(DeviceType("RASKKA", "ME")).maxElfSize, 0x10000000u);
}

}  // namespace
}  // namespace vexil
