#include <set>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"

namespace vexil::testing {
namespace {

TEST(NodeRecords, ListEachNodeOnceWithAllItsModesInOrder) {
  Library lib({.target = AwgDeviceType::RASKKA});
  const NodeMapItem dio = lib.library->lookupNode("_/dios/0/output");
  const NodeMapItem user = lib.library->lookupNode("awgs/0/userregs/3");
  lib.library->addNodeAccess(dio, AccessMode::Custom);
  lib.library->addNodeAccess(user, AccessMode::Soft);
  lib.library->addNodeAccess(dio, AccessMode::Direct);
  lib.library->addNodeAccess(dio, AccessMode::Custom);

  const std::vector<NodeMapItem>& list = lib.library->getNodeAccessList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], dio);
  EXPECT_EQ(list[1], user);
  const auto& modes = lib.library->getNodeToModeMap();
  EXPECT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes.at(dio), (std::set<AccessMode>{AccessMode::Direct, AccessMode::Custom}));
  EXPECT_EQ(modes.at(user), std::set<AccessMode>{AccessMode::Soft});
}

TEST(NodeRecords, LookupNamesAnUnknownNodeAsAValueOfArgumentZero) {
  Library raskte({.target = AwgDeviceType::RASKTE});
  // The DIO output row exists only on RASKKA and VANTOR.
  const auto missing = thrownBy<CustomFunctionsValueException>(
      [&] { raskte.library->lookupNode("_/dios/0/output"); });
  EXPECT_STREQ(missing.what(), "node '_/dios/0/output' doesn't exist");
  EXPECT_EQ(missing.argumentIndex(), 0u);
  // Paths match exactly.
  Library raskka({.target = AwgDeviceType::RASKKA});
  EXPECT_THROW(raskka.library->lookupNode("/_/dios/0/output"), CustomFunctionsValueException);
  EXPECT_THROW(raskka.library->lookupNode("_/DIOS/0/output"), CustomFunctionsValueException);
  EXPECT_TRUE(raskka.library->getNodeAccessList().empty());
}

TEST(NodeRecords, AccessModesHaveTheirStoredNames) {
  EXPECT_EQ(toString(AccessMode::Soft), "soft");
  EXPECT_EQ(toString(AccessMode::Direct), "direct");
  EXPECT_EQ(toString(AccessMode::Custom), "custom");
  EXPECT_EQ(toString(static_cast<AccessMode>(3)), "");
}

}  // namespace
}  // namespace vexil::testing
