#pragma once
// The settings of one waveform play, and their packing into the waveform
// configuration word that cwvf carries as immediate (and cwvfr in a register).

#include <cstdint>

namespace boost::json {
class object;
class value;
}  // namespace boost::json

namespace vexil {

struct PlayConfig {
  // Positions and widths of the fields in the configuration word.
  static constexpr std::uint32_t channelsShift = 0;
  static constexpr std::uint32_t channelsMask = 0x3;
  static constexpr std::uint32_t rateShift = 2;
  static constexpr std::uint32_t rateMask = 0x3C;
  static constexpr std::uint32_t suppressShift = 6;
  static constexpr std::uint32_t suppressMask = 0xFFFC0;
  static constexpr std::uint32_t fourChannelShift = 20;
  static constexpr std::uint32_t fourChannelMask = 0x300000;
  static constexpr std::uint32_t defaultRateShift = 22;
  static constexpr std::uint32_t defaultRateMask = 0x400000;
  static constexpr std::uint32_t dummyShift = 23;
  static constexpr std::uint32_t dummyMask = 0x800000;
  static constexpr std::uint32_t markerBitsShift = 24;
  static constexpr std::uint32_t markerBitsMask = 0xF000000;
  static constexpr std::uint32_t triggerShift = 28;
  static constexpr std::uint32_t triggerMask = 0x30000000;
  static constexpr std::uint32_t precompFlagShift = 30;
  static constexpr std::uint32_t precompFlagMask = 0xC0000000;
  // What a hold play suppresses: everything but the signal outputs.
  static constexpr std::uint32_t holdSuppressExceptSigouts = 0x27C;

  // The configuration word. A negative rate stands for the default rate,
  // which is defaultRate (itself negative when the sequencer's default applies).
  std::uint32_t encodeCwvf(int defaultRate) const;

  // Whether the two settings need different configuration words; `now`
  // never matters, `hold` only for a play with an explicit rate.
  bool operator!=(const PlayConfig& other) const;
  bool operator==(const PlayConfig& other) const { return !(*this != other); }

  boost::json::object toJson() const;
  // Throws the JSON library's error for a missing key or a value of the wrong kind.
  static PlayConfig fromJson(const boost::json::value& json);

  std::uint32_t channelMask = 0xFFFFFFFF;
  std::int32_t rate = 0;
  std::uint32_t suppress = 0;
  bool is4Channel = false;
  std::uint32_t markerBits = 0;
  std::uint32_t trigger = 0;
  std::uint32_t precompFlags = 0;
  bool now = false;
  bool hold = false;
  bool dummy = false;
};

}  // namespace vexil
