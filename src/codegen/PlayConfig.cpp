/*
 * Packs the settings of one play into the 32-bit configuration word, compares settings by the word
 * they need, and carries them to and from a JSON object. encodeCwvf derives a value for each field
 * and places it with field(), so any value wider than its field loses its upper bits. toJson
 * writes every member under its own key, and fromJson reads the same keys back.
 */
#include "codegen/PlayConfig.hpp"

#include <boost/json.hpp>

namespace vexil {
namespace {

// Shifts the value into place, then masks it, so bits beyond the field are dropped: 5 at rateShift
// 2 under 0x3C gives 0x14, and the default channelMask 0xFFFFFFFF at shift 0 under 0x3 keeps only
// 3.
std::uint32_t field(std::uint32_t value, std::uint32_t shift, std::uint32_t mask) {
  return (value << shift) & mask;
}

// A non-negative integer, or a floating value that is exactly one.
std::uint32_t readUnsigned(const boost::json::object& object, const char* key) {
  // to_number throws the JSON library's error when the value cannot be held exactly as an unsigned
  // 64-bit number; the cast then keeps the low 32 bits.
  return static_cast<std::uint32_t>(object.at(key).to_number<std::uint64_t>());
}

}  // namespace

std::uint32_t PlayConfig::encodeCwvf(int defaultRate) const {
  // A hold play and a dummy play both send one channel and set the dummy bit; only a hold play
  // also takes the fixed suppress set.
  const bool noData = dummy || hold;
  const std::uint32_t channels = noData ? 1 : channelMask;
  const std::uint32_t suppressed = hold ? holdSuppressExceptSigouts : suppress;
  // With rate -1 and defaultRate 3 the rate field holds 3 and bit 22 stays clear; with both -1 the
  // rate field is 0 and bit 22 (0x400000) is set; rate 0 gives neither.
  const int effectiveRate = rate >= 0 ? rate : defaultRate;
  const std::uint32_t rateField = effectiveRate > 0 ? static_cast<std::uint32_t>(effectiveRate) : 0;
  const std::uint32_t useDefaultRate = effectiveRate < 0 ? 1 : 0;
  // The four-channel field reuses channelMask at shift 20 and stays zero for a two-channel play.
  const std::uint32_t fourChannel = is4Channel ? channelMask : 0;

  return field(channels, channelsShift, channelsMask) | field(rateField, rateShift, rateMask) |
         field(suppressed, suppressShift, suppressMask) |
         field(fourChannel, fourChannelShift, fourChannelMask) |
         field(useDefaultRate, defaultRateShift, defaultRateMask) |
         field(noData ? 1 : 0, dummyShift, dummyMask) |
         field(markerBits, markerBitsShift, markerBitsMask) |
         field(trigger, triggerShift, triggerMask) |
         field(precompFlags, precompFlagShift, precompFlagMask);
}

bool PlayConfig::operator!=(const PlayConfig& other) const {
  const bool wordFieldsDiffer = channelMask != other.channelMask || rate != other.rate ||
                                suppress != other.suppress || is4Channel != other.is4Channel ||
                                markerBits != other.markerBits || trigger != other.trigger ||
                                precompFlags != other.precompFlags || dummy != other.dummy;
  if (wordFieldsDiffer) return true;
  // `now` is never compared; `hold` differs only for a play with a positive rate.
  return rate > 0 && hold != other.hold;
}

boost::json::object PlayConfig::toJson() const {
  boost::json::object json;
  json["channelMask"] = channelMask;
  json["rate"] = rate;
  json["suppress"] = suppress;
  json["is4Channel"] = is4Channel;
  json["markerBits"] = markerBits;
  json["trigger"] = trigger;
  json["precompFlags"] = precompFlags;
  json["now"] = now;
  json["hold"] = hold;
  json["dummy"] = dummy;
  return json;
}

PlayConfig PlayConfig::fromJson(const boost::json::value& json) {
  const boost::json::object& object = json.as_object();
  PlayConfig config;
  config.channelMask = readUnsigned(object, "channelMask");
  // Read as a signed 64-bit integer and narrowed, so a negative rate (default rate) round-trips.
  config.rate = static_cast<std::int32_t>(object.at("rate").as_int64());
  config.suppress = readUnsigned(object, "suppress");
  config.is4Channel = object.at("is4Channel").as_bool();
  config.markerBits = readUnsigned(object, "markerBits");
  config.trigger = readUnsigned(object, "trigger");
  config.precompFlags = readUnsigned(object, "precompFlags");
  config.now = object.at("now").as_bool();
  config.hold = object.at("hold").as_bool();
  config.dummy = object.at("dummy").as_bool();
  return config;
}

}  // namespace vexil
