/*
 * Checks how the library records the nodes that builtins touch: an ordered list holding each node
 * once, a map from each node to its set of access modes, and the address each recorded node is
 * given. A DefinitionCheck scope suppresses every kind of record while it lives, and recording
 * resumes once it ends. Looking up an unknown path throws a value exception for argument 0, and a
 * lookup alone records nothing.
 */
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "PlayTestSupport.hpp"

namespace vexil::testing {
namespace {

TEST(NodeRecords, ListEachNodeOnceWithAllItsModesInOrder) {
  Library lib({.target = AwgDeviceType::RASKKA});
  const NodeMapItem dio = lib.library->lookupNode("_/dios/0/output");
  const NodeMapItem user = lib.library->lookupNode("awgs/0/userregs/3");
  // Dio is recorded three times, Custom twice among them. Later records only add modes, and a
  // repeated mode adds nothing.
  lib.library->addNodeAccess(dio, AccessMode::Custom);
  lib.library->addNodeAccess(user, AccessMode::Soft);
  lib.library->addNodeAccess(dio, AccessMode::Direct);
  lib.library->addNodeAccess(dio, AccessMode::Custom);

  const std::vector<NodeMapItem>& list = lib.library->getNodeAccessList();
  // List order is the order of first records, so dio stays ahead of user.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], dio);
  EXPECT_EQ(list[1], user);
  const auto& modes = lib.library->getNodeToModeMap();
  EXPECT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes.at(dio), (std::set<AccessMode>{AccessMode::Direct, AccessMode::Custom}));
  EXPECT_EQ(modes.at(user), std::set<AccessMode>{AccessMode::Soft});
}

// Calls with literal arguments, each of which leaves a record for the program.
void callEveryRecordingBuiltin(Library& lib) {
  lib.call("setInt", {text("sines/1/oscselect"), constant(2)});
  lib.call("setSinePhase", {constant(0), constant(90)});
  // getDIO claims the DIO trigger, assignWaveIndex gives the wave the name 'pulse', and the
  // oscselect write records the device's PIM option.
  lib.call("getDIO");
  lib.call("assignWaveIndex", {wave("w"), constant(4), text("pulse")});
}

TEST(NodeRecords, ADefinitionCheckRecordsNothingAndIsRefusedNothing) {
  // The PIM option gives the oscselect write an option to record.
  Library lib({.target = AwgDeviceType::VANTOR, .deviceOptions = {"PIM"}});
  addWave(*lib.wavetable, "w", 64);
  {
    // Records are suppressed only while check is in scope; the closing brace ends it before the
    // checks below.
    const CustomFunctions::DefinitionCheck check(*lib.library);
    callEveryRecordingBuiltin(lib);
    // The other trigger source is no conflict: nothing was claimed.
    EXPECT_NO_THROW(lib.call("getFeedback", {constant(1024)}));
    // A trap write finds no position of its node, and needs none.
    EXPECT_NO_THROW(lib.call("setInt", {text("sines/0/enables/1"), constant(1)}));
  }
  // None of the four kinds of record was left: no node, option, trigger or wave name.
  EXPECT_TRUE(lib.library->getNodeAccessList().empty());
  EXPECT_TRUE(lib.library->getRequiredOptions().empty());
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::None);
  EXPECT_EQ(lib.wavetable->getWaveformByName("pulse"), nullptr);

  // The calls themselves record as before, the fixed name included.
  callEveryRecordingBuiltin(lib);
  // The same four calls now leave two node entries.
  EXPECT_EQ(lib.library->getNodeAccessList().size(), 2u);
  EXPECT_EQ(lib.library->getRequiredOptions(), (std::set<std::string>{"PIM"}));
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::Dio);
  EXPECT_NE(lib.wavetable->getWaveformByName("pulse"), nullptr);
}

TEST(NodeRecords, AddressAndModesOfARecordedNode) {
  // RASKKA's nodes have direct register addresses.
  Library raskka({.target = AwgDeviceType::RASKKA});
  const NodeMapItem user = raskka.library->lookupNode("awgs/0/userregs/3");
  const auto* direct = dynamic_cast<const DirectAddrNodeMapData*>(user.data.get());
  ASSERT_NE(direct, nullptr);
  raskka.library->addNodeAccess(user, AccessMode::Soft);
  // On RASKKA the address comes from the row's own data, not from its place in the list.
  EXPECT_EQ(raskka.library->getNodeAddress(user), direct->directAddress);
  EXPECT_EQ(raskka.library->getAccessModes(user), std::set<AccessMode>{AccessMode::Soft});

  // VANTOR's are named: a node's address is its position in the node list.
  Library vantor({.target = AwgDeviceType::VANTOR});
  const NodeMapItem dio = vantor.library->lookupNode("_/dios/0/output");
  const NodeMapItem gain = vantor.library->lookupNode("awgs/0/outputs/1/gains/0");
  vantor.library->addNodeAccess(dio, AccessMode::Custom);
  vantor.library->addNodeAccess(gain, AccessMode::Soft);
  // Recording dio again adds Soft but does not move it, so dio keeps address 0 and gain keeps 1.
  vantor.library->addNodeAccess(dio, AccessMode::Soft);
  EXPECT_EQ(vantor.library->getNodeAddress(dio), 0u);
  EXPECT_EQ(vantor.library->getNodeAddress(gain), 1u);
  EXPECT_EQ(vantor.library->getAccessModes(dio),
            (std::set<AccessMode>{AccessMode::Soft, AccessMode::Custom}));
}

TEST(NodeRecords, AddressAndModesOfANodeNeverRecordedAreOutOfRange) {
  // For a node that was looked up but never recorded, both targets throw std::out_of_range,
  // whichever way they derive addresses.
  for (const auto& [target, path] : {std::pair{AwgDeviceType::RASKKA, "awgs/0/userregs/3"},
                                     std::pair{AwgDeviceType::VANTOR, "_/dios/0/output"}}) {
    Library lib({.target = target});
    const NodeMapItem item = lib.library->lookupNode(path);
    EXPECT_THROW(lib.library->getNodeAddress(item), std::out_of_range) << path;
    EXPECT_THROW(lib.library->getAccessModes(item), std::out_of_range) << path;
  }
}

TEST(NodeRecords, LookupNamesAnUnknownNodeAsAValueOfArgumentZero) {
  Library raskte({.target = AwgDeviceType::RASKTE});
  // The DIO output row exists only on RASKKA and VANTOR.
  const auto missing = thrownBy<CustomFunctionsValueException>(
      [&] { raskte.library->lookupNode("_/dios/0/output"); });
  EXPECT_STREQ(missing.what(), "node '_/dios/0/output' doesn't exist");
  // Index 0 marks the path as the faulty argument, the first argument of the node builtins.
  EXPECT_EQ(missing.argumentIndex(), 0u);
  // Paths match exactly.
  Library raskka({.target = AwgDeviceType::RASKKA});
  // A leading slash or a change of case makes the path unknown; lookupNode does not strip a device
  // prefix.
  EXPECT_THROW(raskka.library->lookupNode("/_/dios/0/output"), CustomFunctionsValueException);
  EXPECT_THROW(raskka.library->lookupNode("_/DIOS/0/output"), CustomFunctionsValueException);
  // Failed lookups leave no record.
  EXPECT_TRUE(raskka.library->getNodeAccessList().empty());
}

TEST(NodeRecords, AccessModesHaveTheirStoredNames) {
  EXPECT_EQ(toString(AccessMode::Soft), "soft");
  EXPECT_EQ(toString(AccessMode::Direct), "direct");
  EXPECT_EQ(toString(AccessMode::Custom), "custom");
  // A value outside the enumerators gives an empty name rather than an exception.
  EXPECT_EQ(toString(static_cast<AccessMode>(3)), "");
}

}  // namespace
}  // namespace vexil::testing
