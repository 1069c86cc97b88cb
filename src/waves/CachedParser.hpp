#pragma once
// The parse cache in front of the waveform-file reader. Only its switched-off
// state exists in this build: every cache size behaves as 0, so nothing is
// hashed, looked up or stored, and every load reads the file.

#include <cstdint>
#include <string>
#include <vector>

#include "waves/Signal.hpp"

namespace vexil {

// Samples of an earlier parse; empty samples mean "not cached".
struct CachedWave {
  MarkerBitsPerChannel markerBits;
  std::vector<double> samples;
  std::vector<uint8_t> markers;
};

class CachedParser {
 public:
  CachedParser(int32_t cacheSize, std::string cacheFolder)
      : cacheSize_(cacheSize), cacheFolder_(std::move(cacheFolder)) {}

  bool isEnabled() const { return false; }
  // The file's SHA-1 words while the cache is enabled; empty otherwise.
  std::vector<uint32_t> getHash(const std::string& /*path*/) const { return {}; }
  CachedWave getCachedFile(const std::vector<uint32_t>& /*hash*/) const { return {}; }
  void cacheFile(const std::string& /*path*/, const std::vector<uint32_t>& /*hash*/,
                 uint16_t /*channels*/, const MarkerBitsPerChannel& /*markerBits*/,
                 int32_t /*playConfig*/, const std::vector<double>& /*samples*/,
                 const std::vector<uint8_t>& /*markers*/) {}

  int32_t cacheSize() const { return cacheSize_; }
  const std::string& cacheFolder() const { return cacheFolder_; }

 private:
  int32_t cacheSize_;
  std::string cacheFolder_;
};

}  // namespace vexil
