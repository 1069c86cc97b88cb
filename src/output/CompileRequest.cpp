/*
 * Turns the raw arguments of one compile call into a CompileRequest. The keyword JSON is parsed
 * once and then read field by field, and each reader throws an invalid-argument Exception with its
 * fixed text at the first problem. makeCompileRequest fixes the order: the sequencer kind, then
 * the target resolved from the upper-cased device type and options, then sample rate, filename,
 * wavepath and waveforms, and the index last, so an earlier refusal hides any later one. The
 * resolved device properties fill most of the configuration. The default wave folder comes from a
 * callback that runs only when the waveforms setting needs it.
 */
#include "output/CompileRequest.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include <boost/json.hpp>
#include <boost/throw_exception.hpp>

#include "device/AwgDeviceProps.hpp"
#include "device/DeviceOption.hpp"
#include "device/DeviceType.hpp"
#include "foundation/Exception.hpp"
#include "foundation/QxFolder.hpp"

namespace vexil {

namespace {

constexpr const char* kApplicationName = "RuzOduved";

// The refusals of the keyword settings, in the order they are checked.
constexpr const char* kBadKeywords = "Sequencer keyword arguments must be a valid JSON object.";
constexpr const char* kBadSequencer = "'sequencer' must be one of 'qa', 'sg', or 'auto'.";
constexpr const char* kSampleRateMissing = "'samplerate' is mandatory for VANTOR.";
constexpr const char* kSampleRateNotFloat = "'samplerate' must be a floating point value.";
constexpr const char* kSampleRateNotVantor = "'samplerate' is relevant for VANTOR only.";
constexpr const char* kSampleRateOutOfRange =
    "'samplerate' must be greater than 0 and at most 3.4e+38.";
constexpr const char* kBadFilename = "'filename' must be a valid string.";
constexpr const char* kBadWavepath = "'wavepath' must be a string.";
constexpr const char* kBadWaveforms = "'waveforms' must be a string.";
constexpr const char* kIndexOutOfRange = "'index' must be between 0 and 2147483647.";

// The image stores the rate in single precision; a round limit below its
// largest value keeps the text and the check in agreement.
constexpr double kMaxSampleRate = 3.4e38;

// The names are upper case because readSequencerKind upper-cases the setting before comparing, so
// "qa", "Qa" and "QA" all select QA.
constexpr std::pair<std::string_view, AwgSequencerType> kSequencerKinds[] = {
    {"AUTO", AwgSequencerType::Auto},
    {"QA", AwgSequencerType::QA},
    {"SG", AwgSequencerType::SG},
};

// Every refusal in this file goes through here with QX_ERROR_INVALID_ARGUMENT;
// BOOST_THROW_EXCEPTION also records the throw location.
[[noreturn]] void refuse(const std::string& text) {
  BOOST_THROW_EXCEPTION(Exception(QXResult_enum::QX_ERROR_INVALID_ARGUMENT, text));
}

// Works byte by byte through std::toupper; the cast to unsigned char keeps bytes above 0x7F from
// reaching std::toupper as negative values, which it does not accept.
void toUpper(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

boost::json::object parseKeywords(const std::string& kwargsJson) {
  boost::json::parse_options options;
  // A document nested deeper than 32 levels fails to parse and gets the same refusal as any other
  // bad JSON.
  options.max_depth = 32;
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(kwargsJson, error, {}, options);
  // A parse error and valid JSON that is not an object, such as a list or a number, give the same
  // text.
  if (error || !value.is_object()) refuse(kBadKeywords);
  return std::move(value.as_object());
}

AwgSequencerType readSequencerKind(const boost::json::object& keywords) {
  const boost::json::value* value = keywords.if_contains("sequencer");
  // Only an absent key means Auto; a key present with null is not a string and is refused.
  if (value == nullptr) return AwgSequencerType::Auto;
  if (!value->is_string()) refuse(kBadSequencer);
  std::string text(value->as_string());
  toUpper(text);
  for (const auto& [name, kind] : kSequencerKinds)
    if (text == name) return kind;
  // Reached for any string outside the table, for example "sg2".
  refuse(kBadSequencer);
}

// `givenName` is the device type as the caller wrote it: a name that is no
// model is echoed instead of the model table's "unknown".
AwgDeviceProps resolveTarget(const DeviceType& device, AwgSequencerType kind,
                             const std::string& givenName) {
  // The device code together with the kind picks the model; getAwgDeviceProps yields nothing when
  // that combination has no properties.
  const AwgDeviceType type = toAwgDeviceType(device.code(), kind);
  std::optional<AwgDeviceProps> props = getAwgDeviceProps(type, device);
  if (props) return *props;
  // A device type that matched no model has code Unknown, so the message quotes the caller's own
  // spelling instead of the code.
  if (device.code() == DeviceTypeCode::Unknown)
    refuse(makeUnsupportedAwgSequencerErrorMessage(givenName, kind));
  refuse(makeUnsupportedAwgSequencerErrorMessage(device.code(), kind));
}

std::int32_t narrowIndex(std::uint64_t index) {
  // The comparison is made on the unsigned value before any cast: 2147483647 passes and 2147483648
  // is refused.
  if (index > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    refuse(kIndexOutOfRange);
  return static_cast<std::int32_t>(index);
}

double readSampleRate(const boost::json::object& keywords, const DeviceType& device) {
  const boost::json::value* value = keywords.if_contains("samplerate");
  if (device.belongsTo(DeviceFamily::VANTOR)) {
    if (value == nullptr) refuse(kSampleRateMissing);
    // An integer such as 2000000000 is not a JSON double and is refused, so the caller must send
    // 2.0e9.
    if (!value->is_double()) refuse(kSampleRateNotFloat);
    const double rate = value->as_double();
    // Written so that NaN fails as well.
    if (!(rate > 0.0 && rate <= kMaxSampleRate)) refuse(kSampleRateOutOfRange);
    return rate;
  }
  // For other devices an explicit null counts as absent; their rate is NaN, a value the VANTOR
  // branch can never return.
  if (value != nullptr && !value->is_null()) refuse(kSampleRateNotVantor);
  return std::numeric_limits<double>::quiet_NaN();
}

std::optional<std::string> readString(const boost::json::object& keywords, const char* key,
                                      const char* refusal) {
  const boost::json::value* value = keywords.if_contains(key);
  // Absent gives nullopt so the caller keeps its default; for example, outputName stays "output".
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) refuse(refusal);
  return std::string(value->as_string());
}

// Adds a slash only where neither side has one: ("w", "a.csv") and ("w/", "a.csv") both give
// "w/a.csv"; an empty piece gives the folder itself.
std::string joinWaveFolder(const std::string& folder, const std::string& piece) {
  if (piece.empty()) return folder;
  if ((!folder.empty() && folder.back() == '/') || piece.front() == '/') return folder + piece;
  return folder + "/" + piece;
}

// The default wave folder is looked up only here, when a setting needs it: a
// call that names its own folder must not depend on the home folder.
std::vector<std::string> readWaveforms(const boost::json::object& keywords,
                                       const std::optional<std::string>& wavepath,
                                       const std::function<std::string()>& defaultFolder) {
  const boost::json::value* value = keywords.if_contains("waveforms");
  // With the key absent, no waveforms are loaded and no folder is looked up.
  if (value == nullptr) return {};
  // Null asks for a whole folder: wavepath as given, unchecked, or else the default folder, but
  // only when it exists.
  if (value->is_null()) {
    if (wavepath) return {*wavepath};
    const std::string folder = defaultFolder();
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    // A missing folder only gives an empty list; any other status failure throws filesystem_error
    // rather than a refusal.
    if (error && error != std::errc::no_such_file_or_directory)
      throw std::filesystem::filesystem_error("status", folder, error);
    if (!std::filesystem::exists(status)) return {};
    return {folder};
  }
  if (!value->is_string()) refuse(kBadWaveforms);
  const std::string names(value->as_string());
  // An empty string loads nothing and does not call the default-folder callback.
  if (names.empty()) return {};
  const std::string folder = wavepath ? *wavepath : defaultFolder();
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (;;) {
    // With no further ';', end is npos and substr takes the rest; empty pieces are kept, so "a;;b"
    // gives folder/a, folder, folder/b.
    const std::size_t end = names.find(';', start);
    paths.push_back(joinWaveFolder(folder, names.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return paths;
}

}  // namespace

// The path is built with std::filesystem joining under the user-data folder for the application
// name; it need not exist, since readWaveforms checks that.
std::string defaultWaveFolder() {
  const QxFolder folder(kApplicationName);
  return (folder.folderPath(folder.qxFolder(QxFolder::UserData), "") / "awg" / "waves").string();
}

CompileRequest makeCompileRequest(std::string devtype, std::string options, std::uint64_t index,
                                  const std::string& kwargsJson,
                                  const std::function<std::string()>& findDefaultWaveFolder) {
  const boost::json::object keywords = parseKeywords(kwargsJson);
  const AwgSequencerType kind = readSequencerKind(keywords);
  // The caller's spelling is kept before upper-casing so that resolveTarget can quote it.
  const std::string givenDevtype = devtype;
  toUpper(devtype);
  toUpper(options);
  const DeviceType device(devtype, options);
  const AwgDeviceProps props = resolveTarget(device, kind, givenDevtype);

  CompileRequest request;
  AWGCompilerConfig& config = request.config;
  config.sampleRate = readSampleRate(keywords, device);
  if (auto filename = readString(keywords, "filename", kBadFilename))
    request.outputName = std::move(*filename);
  const std::optional<std::string> wavepath = readString(keywords, "wavepath", kBadWavepath);
  // Read after wavepath because the waveform list is resolved against it.
  request.waveforms = readWaveforms(keywords, wavepath, findDefaultWaveFolder);

  config.deviceType = static_cast<std::int32_t>(props.type);
  config.sampleFormat = props.sampleFormat;
  config.memoryOffset = props.memoryOffset;
  config.channelCounts = {2, 4};
  config.singleSlotCache = props.singleSlotCache;
  // Tested on the resolved device type, not the family used for the sample rate.
  config.fifoPlayMode = props.type == AwgDeviceType::VANTOR;
  config.deviceCount = 1;
  // Checked only after every keyword setting, so a bad setting is reported ahead of a bad index.
  config.awgIndex = narrowIndex(index);
  config.deviceIndex = 0;
  config.deviceOptions = splitDeviceOptions(options);
  request.maxElfSize = props.maxElfSize;
  return request;
}

}  // namespace vexil
