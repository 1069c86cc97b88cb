#pragma once
// Raw sample buffers: the bytes of one waveform exactly as they go into the
// waveform segments of the program image (16-bit words, least significant byte
// first, channel-interleaved).

#include <cstddef>
#include <cstdint>
#include <vector>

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
  std::vector<uint8_t> bytes_;
};

// Words already stored least significant byte first (the constructor takes care of that).
class RawWaveWords : public RawWave {
 public:
  explicit RawWaveWords(std::vector<uint16_t> littleEndianWords)
      : words_(std::move(littleEndianWords)) {}
  std::size_t size() override { return words_.size() * sizeof(uint16_t); }
  const uint8_t* ptr() override { return reinterpret_cast<const uint8_t*>(words_.data()); }
  const std::vector<uint16_t>& words() const { return words_; }

 private:
  std::vector<uint16_t> words_;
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
