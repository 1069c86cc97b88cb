/*
 * Builds the metadata stored with a program image: JSON texts for the arguments and the version, a
 * binary version record, the node list as JSON and as words, the compressed source, and word lists
 * as little-endian bytes. The argument and version texts go through CompactJson, which appends
 * fields in call order into one string with a single escaping rule. The node JSON uses Boost.JSON
 * instead. Target names come from a fixed table keyed by device type, and every other type falls
 * back to one shared name.
 */
#include "output/ProgramMetadata.hpp"

#include <zlib.h>

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include <boost/json.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "foundation/Version.hpp"

namespace vexil {

namespace {

// Message number given to ErrorMessages::format when the source cannot be compressed.
constexpr int kCannotCompress = 30;

// The three KELM types share one name; any type not listed gets kOtherTargetName.
constexpr std::pair<AwgDeviceType, ImageTargetName> kTargetNames[] = {
    {AwgDeviceType::VANTOR, {"monder", "mond"}},
    {AwgDeviceType::KELMTE, {"ostrel", "osrl"}},
    {AwgDeviceType::KELMDI, {"ostrel", "osrl"}},
    {AwgDeviceType::KELMFO, {"ostrel", "osrl"}},
};
constexpr ImageTargetName kOtherTargetName = {"tarvik", "tarv"};

// Indexed by externalTriggering; the empty entry at 0 is never written, because only 1 and 2
// produce the field.
constexpr std::string_view kTriggeringNames[] = {"", "dio", "tlink"};

// The compact JSON of the metadata sections, in the form their readers know:
// every value a text, an empty list written as the empty text, '/' and every
// control character escaped, other bytes as they are, and a closing line feed.
// Built by hand: a property tree and a locale-bound stream for a few short
// texts were a noticeable part of compiling a small program.
class CompactJson {
 public:
  // Opened with '{' so that startField can tell the first field by text_ holding only that brace.
  CompactJson() { text_ += '{'; }

  CompactJson& field(std::string_view key, std::string_view value) {
    startField(key);
    appendText(value);
    return *this;
  }

  CompactJson& list(std::string_view key, const std::vector<std::string>& items) {
    // An empty list becomes the empty text, not [], as the readers expect.
    if (items.empty()) return field(key, "");
    startField(key);
    text_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) text_ += ',';
      appendText(items[i]);
    }
    text_ += ']';
    return *this;
  }

  std::string finish() {
    text_ += "}\n";
    return std::move(text_);
  }

 private:
  void startField(std::string_view key) {
    if (text_.size() > 1) text_ += ',';
    appendText(key);
    text_ += ':';
  }

  void appendText(std::string_view value) {
    text_ += '"';
    for (const char c : value) appendEscaped(c);
    text_ += '"';
  }

  void appendEscaped(char c) {
    static constexpr std::pair<char, char> kShortEscapes[] = {
        {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},
        {'\t', 't'}, {'/', '/'},   {'"', '"'},   {'\\', '\\'},
    };
    for (const auto& [plain, escaped] : kShortEscapes) {
      if (c != plain) continue;
      text_ += '\\';
      text_ += escaped;
      return;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      text_ += c;
      return;
    }
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    text_ += "\\u00";
    text_ += kHexDigits[byte >> 4];
    text_ += kHexDigits[byte & 0xF];
  }

  std::string text_;
};

// Written into room made once: a long program's line map has hundreds of
// thousands of words, and a byte at a time through push_back checked the
// room four times a word.
template <typename Word>
std::string littleEndianBytes(const std::vector<Word>& words) {
  // Sized once at four bytes per word, so the loop can write through a raw pointer.
  std::string bytes(words.size() * 4, '\0');
  char* out = bytes.data();
  for (Word word : words) {
    const auto value = static_cast<std::uint32_t>(word);
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<char>(value >> shift);
  }
  return bytes;
}

// Needs at least four characters; the first goes in the low byte, so the word stored little-endian
// spells the tag in order.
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
  CompactJson json;
  json.field("destination", destination);
  // "source" is left out when the path is empty; "waves" is always written, as the empty text when
  // there are none.
  if (!sourcePath.empty()) json.field("source", sourcePath);
  return json.list("waves", waveformPaths).finish();
}

std::string makeVersionJson(std::int32_t deviceType, std::uint32_t bitstreamVersion,
                            std::int32_t externalTriggering,
                            const std::vector<std::string>& requiredOptions) {
  CompactJson json;
  json.field("compiler", std::to_string(asBinary(getTesselVersion())));
  json.field("target", imageTargetName(deviceType).json);
  json.field("bitstream", std::to_string(bitstreamVersion));
  // Any other value, 0 included, leaves the field out.
  if (externalTriggering == 1 || externalTriggering == 2)
    json.field("external_triggering", kTriggeringNames[externalTriggering]);
  if (!requiredOptions.empty()) json.list("required_options", requiredOptions);
  return json.finish();
}

std::vector<std::uint32_t> makeVersionBin(std::int32_t deviceType, std::uint32_t bitstreamVersion) {
  // Four words: compiler version, the packed target tag, bitstream version and a closing zero.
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
    // Replaces any "modes" key that toJson produced with the modes given by the caller's lookup.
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
    // Two words per node; data that is null or is not DirectAddrNodeMapData gives address 0, since
    // dynamic_cast yields null for both.
    words.push_back(direct != nullptr ? direct->directAddress : 0);
    words.push_back(node.size());
  }
  return words;
}

std::string compressSourceString(std::string_view text, const std::string& fileName) {
  const auto fail = [&fileName] {
    BOOST_THROW_EXCEPTION(
        QXAWGCompilerException(ErrorMessages::format(kCannotCompress, fileName)));
  };
  // zlib counts input in 32 bits; a longer text cannot be handed over at once.
  if (text.size() > std::numeric_limits<uInt>::max()) fail();
  z_stream stream{};
  // Level 9 is zlib's highest compression.
  if (deflateInit(&stream, 9) != Z_OK) fail();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  std::string compressed;
  std::array<unsigned char, 32768> buffer;
  int result = Z_OK;
  do {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    // Output is drained 32768 bytes at a time; with Z_FINISH, deflate returns Z_OK while it still
    // has output and Z_STREAM_END when done, so any other code ends the loop and is refused below.
    result = deflate(&stream, Z_FINISH);
    compressed.append(reinterpret_cast<const char*>(buffer.data()),
                      buffer.size() - stream.avail_out);
  } while (result == Z_OK);
  // Frees zlib's state before the result is checked, so a failure does not leave it allocated.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) fail();
  return compressed;
}

// Both overloads share one template, so signed words follow the same byte order as unsigned ones.
std::string toLittleEndianBytes(const std::vector<std::uint32_t>& words) {
  return littleEndianBytes(words);
}

std::string toLittleEndianBytes(const std::vector<std::int32_t>& words) {
  return littleEndianBytes(words);
}

}  // namespace vexil
