// The bytes of the metadata sections of a program image, built from plain inputs.

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "device/NodeMap.hpp"
#include "foundation/Exception.hpp"
#include "output/ProgramMetadata.hpp"

namespace vexil {
namespace {

// Target values handed to the metadata builders; the tag test further down shows that several of
// them share one four-byte tag.
constexpr std::int32_t kVantor = 2, kRaskte = 4, kKelmdi = 16, kKelmfo = 32, kRaskka = 1,
                       kKelmte = 8;

TEST(ProgramMetadata, ArgumentsInTheWritersCompactForm) {
  struct Case {
    std::string destination, source;
    std::vector<std::string> waves;
    std::string expected;
  };
  // The property tree writer's compact form shows in these cases: every slash becomes \/, an empty
  // source leaves its key out, an empty wave list is written as the empty string and not as [],
  // and the text ends in a newline.
  const Case cases[] = {
      {"output", "", {}, "{\"destination\":\"output\",\"waves\":\"\"}\n"},
      {"dir/out.elf", "/src/a.vesl", {"/w/a.csv", "/w/"},
       "{\"destination\":\"dir\\/out.elf\",\"source\":\"\\/src\\/a.vesl\","
       "\"waves\":[\"\\/w\\/a.csv\",\"\\/w\\/\"]}\n"},
      {"q\"b\\s\tx", "", {"one"},
       "{\"destination\":\"q\\\"b\\\\s\\tx\",\"waves\":[\"one\"]}\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(makeArgumentsJson(c.destination, c.source, c.waves), c.expected);
}

// The readers of the section know the property tree writer's compact form:
// every byte of a text must come out as that writer writes it.
TEST(ProgramMetadata, ArgumentsEscapeEveryByteAsThePropertyTreeWriter) {
  std::string everyByte;
  // All 256 byte values in order, so any byte the escaping misses makes the two texts differ.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  // The wave with a NUL inside is built with an explicit length of 7, since a C string would stop
  // at the NUL.
  const std::vector<std::string> waves = {everyByte, "", "a/b", std::string("nul\0end", 7)};
  boost::property_tree::ptree tree;
  tree.put("destination", everyByte);
  tree.put("source", "\x7f\xc3\xa9\\/\"");
  boost::property_tree::ptree list;
  // List elements get an empty key, which is how the writer knows to put them out as a JSON array.
  for (const std::string& wave : waves) list.push_back({"", boost::property_tree::ptree(wave)});
  tree.add_child("waves", list);
  std::ostringstream expected;
  // The false argument asks for the compact form, with no indentation.
  boost::property_tree::write_json(expected, tree, false);
  EXPECT_EQ(makeArgumentsJson(everyByte, "\x7f\xc3\xa9\\/\"", waves), expected.str());
}

TEST(ProgramMetadata, VersionJsonPerTargetWithOptionalKeys) {
  struct Case {
    std::int32_t type;
    std::uint32_t bitstream;
    std::int32_t triggering;
    std::vector<std::string> options;
    std::string expected;
  };
  // Triggering 1 gives "dio" and 2 gives "tlink", while 0 and 3 add no key; required_options
  // appears only when the list has entries.
  const Case cases[] = {
      {kKelmdi, 69800, 0, {},
       R"({"compiler":"402975934","target":"ostrel","bitstream":"69800"})"
       "\n"},
      {kVantor, 69848, 1, {"ME", "PC"},
       R"({"compiler":"402975934","target":"monder","bitstream":"69848",)"
       R"("external_triggering":"dio","required_options":["ME","PC"]})"
       "\n"},
      {kRaskte, 38322, 2, {},
       R"({"compiler":"402975934","target":"tarvik","bitstream":"38322",)"
       R"("external_triggering":"tlink"})"
       "\n"},
      {kRaskka, 38322, 3, {},
       R"({"compiler":"402975934","target":"tarvik","bitstream":"38322"})"
       "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(makeVersionJson(c.type, c.bitstream, c.triggering, c.options), c.expected);
}

TEST(ProgramMetadata, VersionBinCarriesTagAndBitstream) {
  struct Case {
    std::int32_t type;
    const char* tag;
  };
  for (const Case& c : {Case{kVantor, "mond"}, Case{kKelmte, "osrl"}, Case{kKelmdi, "osrl"},
                        Case{kKelmfo, "osrl"}, Case{kRaskka, "tarv"}, Case{kRaskte, "tarv"}}) {
    // Four little-endian 32-bit words: the compiler number, the tag, the bitstream and a zero
    // word.
    const std::string bytes = toLittleEndianBytes(makeVersionBin(c.type, 69848));
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(4, 4), c.tag);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xBE\xEC\x04\x18", 4));  // 402975934
    // 69848 is 0x000110D8, so its little-endian bytes are D8 10 01 00.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\xD8\x10\x01\x00", 4));  // 69848
    EXPECT_EQ(bytes.substr(12, 4), std::string(4, '\0'));
  }
}

NodeMapItem directNode(std::uint32_t address, std::int32_t type) {
  return NodeMapItem(std::make_unique<DirectAddrNodeMapData>(address), type);
}

NodeMapItem namedNode(std::string name, std::vector<std::int32_t> index, std::int32_t type) {
  return NodeMapItem(std::make_unique<VirtAddrNodeMapData>(std::move(name), std::move(index)),
                     type);
}

TEST(ProgramMetadata, NodeListAsJsonAndAsWords) {
  const std::vector<NodeMapItem> nodes = {directNode(0x1234, NodeValueType::Integer),
                                          namedNode("OSCFREQ", {3}, NodeValueType::Frequency)};
  // The modes depend on each node's size, so the expected JSON shows the callback being asked once
  // per node.
  const auto modes = [](const NodeMapItem& node) {
    return node.size() == 2 ? std::vector<std::string>{"soft", "direct", "custom"}
                            : std::vector<std::string>{"direct"};
  };
  // The direct address is written in decimal, 0x1234 being 4660; the size is 1 for an Integer node
  // and 2 for a Frequency node.
  EXPECT_EQ(makeNodesJson(nodes, modes),
            R"({"nodes":[{"directAddress":4660,"size":1,"modes":["direct"]},)"
            R"({"name":"OSCFREQ","index":[3],"size":2,"modes":["soft","direct","custom"]}]})");
  EXPECT_EQ(makeNodesJson({}, modes), R"({"nodes":[]})");
  // Two words per node, the address and then the size: 0x1234 with size 1, then 0x20 with size 2
  // for a Double.
  EXPECT_EQ(toLittleEndianBytes(makeNodesBinary({directNode(0x1234, NodeValueType::Integer),
                                                 directNode(0x20, NodeValueType::Double)})),
            std::string("\x34\x12\0\0\1\0\0\0\x20\0\0\0\2\0\0\0", 16));
  // An empty list gives no words at all, not even a count.
  EXPECT_TRUE(makeNodesBinary({}).empty());
}

std::string inflate(const std::string& stream) {
  // A 1 MiB buffer holds the largest text, about 40000 lines of at most 14 bytes each; uncompress
  // fails when its output would not fit.
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  // uncompress sets size to the number of bytes it wrote.
  out.resize(size);
  return out;
}

TEST(ProgramMetadata, CompressedSectionsAreZlibStreamsOfTheText) {
  std::string large;
  // The multiply-and-remainder gives varied numbers below 100003, so the large text is not one
  // line repeated.
  for (int i = 0; i < 40000; ++i) large += "wait(" + std::to_string(i * 7919 % 100003) + ");\n";
  for (const std::string& text : {std::string(), std::string("const a = 1;\n"), large}) {
    const std::string stream = compressSourceString(text, "out");
    // Even the empty text has to produce a zlib header and trailer.
    ASSERT_GE(stream.size(), 2u);
    // 0x78 is the first header byte of a zlib stream that uses deflate with a 32 KiB window.
    EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78);
    EXPECT_EQ(inflate(stream), text);
  }
}

TEST(ProgramMetadata, LineMapWordsAreLittleEndianSigned) {
  // In two's complement, -1 comes out as four 0xFF bytes.
  EXPECT_EQ(toLittleEndianBytes(std::vector<std::int32_t>{1, -1}),
            std::string("\1\0\0\0\xFF\xFF\xFF\xFF", 8));
}

}  // namespace
}  // namespace vexil
