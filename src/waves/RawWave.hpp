#pragma once
// Raw sample buffers: the bytes of one waveform exactly as they go into the
// waveform segments of the program image (16-bit words, least significant byte
// first, channel-interleaved).

#include <cstddef>
#include <cstdint>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

class RawWave {
 public:
  virtual ~RawWave() = default;
  // Number of bytes.
  virtual std::size_t size() = 0;
  // The first byte.
  virtual const uint8_t* ptr() = 0;
};

// Stands for a reserve-only signal: all bytes zero, materialised only when asked for.
class RawWavePlaceHolder : public RawWave {
 public:
  explicit RawWavePlaceHolder(std::size_t byteCount) : byteCount_(byteCount) {}
  std::size_t size() override { return byteCount_; }
  const uint8_t* ptr() override {
    bytes_.resize(byteCount_, 0);
    return bytes_.data();
  }

 private:
  std::size_t byteCount_;
  OwnedBuffer<uint8_t> bytes_;
};

// 16-bit words stored least significant byte first (the encoder takes care of that).
// The buffer is left uninitialised on construction: the encoder writes every word once.
class RawWaveWords : public RawWave {
 public:
  explicit RawWaveWords(std::size_t wordCount) : words_(wordCount) {}
  std::size_t size() override { return words_.size() * sizeof(uint16_t); }
  const uint8_t* ptr() override { return reinterpret_cast<const uint8_t*>(words_.data()); }
  uint16_t* words() { return words_.data(); }
  std::size_t wordCount() const { return words_.size(); }

 private:
  OwnedBuffer<uint16_t> words_;
};

// Monder generation: one of the three word forms for the whole waveform.
class RawWaveMonder16 : public RawWaveWords {
 public:
  using RawWaveWords::RawWaveWords;
};

// Tarvik generation: 14 sample bits and 2 marker bits.
class RawWaveTarvik : public RawWaveWords {
 public:
  using RawWaveWords::RawWaveWords;
};

}  // namespace vexil
