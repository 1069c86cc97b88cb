#include "foundation/XmlCache.hpp"

#include <ctime>
#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "TempFolder.hpp"

namespace vexil::utils::filesystem {
namespace {

namespace fs = boost::filesystem;
using testing_support::TempFolder;

void write(const fs::path& path, const std::string& text, std::time_t lastWrite) {
  std::ofstream(path.string()) << text;
  fs::last_write_time(path, lastWrite);
}

// The cache lives for the whole process and preloads only while it is empty,
// so the scenarios run in one test, in order.
TEST(XmlCacheTest, ParsesOnceRefreshesOnChangeAndPreloadsSiblings) {
  TempFolder folder;
  const fs::path a = folder.path() / "a.xml";
  const fs::path b = folder.path() / "b.xml";
  const fs::path c = folder.path() / "c.txt";
  write(a, "<root><v> 1 </v><!-- note --></root>", 1000000);
  write(b, "<root><broken></root>", 1000000);
  write(c, "not xml", 1000000);

  const auto& tree = readXmlCached(a);
  EXPECT_EQ(tree.get<std::string>("root.v"), "1");  // whitespace trimmed
  EXPECT_EQ(tree.get_child("root").size(), 1u);     // comment dropped

  // Unchanged last-write time: served from the cache, the file is not read again.
  write(a, "<root><v>garbage", 1000000);
  EXPECT_EQ(readXmlCached(a).get<std::string>("root.v"), "1");

  // A new last-write time refreshes the entry behind the same reference.
  write(a, "<root><v>2</v></root>", 2000000);
  const auto& refreshed = readXmlCached(a);
  EXPECT_EQ(&refreshed, &tree);
  EXPECT_EQ(tree.get<std::string>("root.v"), "2");

  // The malformed sibling was skipped by the preload and fails when asked for.
  EXPECT_ANY_THROW(readXmlCached(b));
  EXPECT_ANY_THROW(readXmlCached(b));  // a failed parse is retried, not cached
  // A missing file is the file system's error.
  EXPECT_THROW(readXmlCached(folder.path() / "missing.xml"), fs::filesystem_error);
}

}  // namespace
}  // namespace vexil::utils::filesystem
