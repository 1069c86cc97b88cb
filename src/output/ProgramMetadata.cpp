#include "output/ProgramMetadata.hpp"

#include <zlib.h>

#include <array>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>

#include <boost/json.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "foundation/Version.hpp"

namespace vexil {

namespace {

constexpr int kCannotCompress = 30;

constexpr std::pair<AwgDeviceType, ImageTargetName> kTargetNames[] = {
    {AwgDeviceType::VANTOR, {"monder", "mond"}},
    {AwgDeviceType::KELMTE, {"ostrel", "osrl"}},
    {AwgDeviceType::KELMDI, {"ostrel", "osrl"}},
    {AwgDeviceType::KELMFO, {"ostrel", "osrl"}},
};
constexpr ImageTargetName kOtherTargetName = {"tarvik", "tarv"};

constexpr std::string_view kTriggeringNames[] = {"", "dio", "tlink"};

std::string writeCompact(const boost::property_tree::ptree& tree) {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, false);
  return out.str();
}

boost::property_tree::ptree stringArray(const std::vector<std::string>& items) {
  boost::property_tree::ptree array;
  for (const std::string& item : items)
    array.push_back({"", boost::property_tree::ptree(item)});
  return array;
}

template <typename Word>
std::string littleEndianBytes(const std::vector<Word>& words) {
  std::string bytes;
  bytes.reserve(words.size() * 4);
  for (Word word : words) {
    const auto value = static_cast<std::uint32_t>(word);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift));
  }
  return bytes;
}

std::uint32_t tagWord(const char* tag) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i)
    word |= static_cast<std::uint32_t>(static_cast<unsigned char>(tag[i])) << (8 * i);
  return word;
}

}  // namespace

ImageTargetName imageTargetName(std::int32_t deviceType) {
  for (const auto& [type, name] : kTargetNames)
    if (static_cast<std::int32_t>(type) == deviceType) return name;
  return kOtherTargetName;
}

std::string makeArgumentsJson(const std::string& destination, const std::string& sourcePath,
                              const std::vector<std::string>& waveformPaths) {
  boost::property_tree::ptree tree;
  tree.put("destination", destination);
  if (!sourcePath.empty()) tree.put("source", sourcePath);
  tree.add_child("waves", stringArray(waveformPaths));
  return writeCompact(tree);
}

std::string makeVersionJson(std::int32_t deviceType, std::uint32_t bitstreamVersion,
                            std::int32_t externalTriggering,
                            const std::vector<std::string>& requiredOptions) {
  boost::property_tree::ptree tree;
  tree.put("compiler", std::to_string(asBinary(getTesselVersion())));
  tree.put("target", imageTargetName(deviceType).json);
  tree.put("bitstream", std::to_string(bitstreamVersion));
  if (externalTriggering == 1 || externalTriggering == 2)
    tree.put("external_triggering", std::string(kTriggeringNames[externalTriggering]));
  if (!requiredOptions.empty()) tree.add_child("required_options", stringArray(requiredOptions));
  return writeCompact(tree);
}

std::vector<std::uint32_t> makeVersionBin(std::int32_t deviceType, std::uint32_t bitstreamVersion) {
  return {asBinary(getTesselVersion()), tagWord(imageTargetName(deviceType).tag), bitstreamVersion,
          0};
}

std::string makeNodesJson(const std::vector<NodeMapItem>& nodes, const NodeModesLookup& modesOf) {
  boost::json::array list;
  list.reserve(nodes.size());
  for (const NodeMapItem& node : nodes) {
    boost::json::object entry = node.toJson();
    boost::json::array modes;
    for (const std::string& mode : modesOf(node)) modes.emplace_back(mode);
    entry["modes"] = std::move(modes);
    list.emplace_back(std::move(entry));
  }
  boost::json::object root;
  root["nodes"] = std::move(list);
  return boost::json::serialize(root);
}

std::vector<std::uint32_t> makeNodesBinary(const std::vector<NodeMapItem>& nodes) {
  std::vector<std::uint32_t> words;
  words.reserve(nodes.size() * 2);
  for (const NodeMapItem& node : nodes) {
    const auto* direct = dynamic_cast<const DirectAddrNodeMapData*>(node.data.get());
    words.push_back(direct != nullptr ? direct->directAddress : 0);
    words.push_back(node.size());
  }
  return words;
}

std::string compressSourceString(const std::string& text, const std::string& fileName) {
  const auto fail = [&fileName] {
    BOOST_THROW_EXCEPTION(
        QXAWGCompilerException(ErrorMessages::format(kCannotCompress, fileName)));
  };
  // zlib counts input in 32 bits; a longer text cannot be handed over at once.
  if (text.size() > std::numeric_limits<uInt>::max()) fail();
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) fail();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  std::string compressed;
  std::array<unsigned char, 32768> buffer;
  int result = Z_OK;
  do {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    result = deflate(&stream, Z_FINISH);
    compressed.append(reinterpret_cast<const char*>(buffer.data()),
                      buffer.size() - stream.avail_out);
  } while (result == Z_OK);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) fail();
  return compressed;
}

std::string toLittleEndianBytes(const std::vector<std::uint32_t>& words) {
  return littleEndianBytes(words);
}

std::string toLittleEndianBytes(const std::vector<std::int32_t>& words) {
  return littleEndianBytes(words);
}

}  // namespace vexil
