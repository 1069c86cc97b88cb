#pragma once
// The fixed facts of one sequencer target: play mode, waveform-cache geometry, register
// counts, play-length rules, program and wave-table limits, sample clock and a few flags.
// Plain data, made once per compiler and passed by const reference to every stage.

#include <cstdint>

#include "device/AwgDeviceType.hpp"

namespace vexil {

struct DeviceConstants {
  // Sequencer I/O register addresses named by the stages that write them.
  struct Register {
    enum : std::uint32_t {
      // The program prologue of the Tarvik targets clears these two with R0.
      TarvikUnsync0 = 68,
      TarvikUnsync1 = 69,
    };
  };

  AwgDeviceType type = AwgDeviceType::None;
  // The configuration's FIFO flag must agree with this.
  bool fifoPlayMode = false;
  // Written into the image's version sections.
  std::uint32_t bitstreamVersion = 0;
  // Waveform cache: total bytes, placement granularity, bytes per line.
  std::uint32_t cacheSize = 0;
  std::uint32_t cachePageSize = 0;
  std::uint32_t cacheLineSize = 0;
  // Most cache lines one waveform load may span, outside and inside FIFO mode.
  std::uint32_t maxLoadLines = 0;
  std::uint32_t maxLoadLinesFifo = 0;
  // A waveform larger than this many cache lines is not kept fixed in the cache.
  std::uint32_t maxFixedWaveLines = 0;
  // Alignment of waveform start addresses in waveform memory, bytes.
  std::uint32_t waveformAlignment = 0;
  std::uint64_t registerCount = 0;
  // Bound of the user-register index.
  std::uint64_t userRegisterCount = 0;
  // Cycles taken by the wait instruction sequence itself.
  std::uint32_t waitOverheadCycles = 0;
  // Play lengths in samples: the minimum, and the multiple they are rounded up to.
  std::uint32_t minPlayLength = 0;
  std::uint32_t playLengthGranularity = 0;
  // Minimum waveform length of a play started by a digital trigger (0: no minimum).
  std::uint32_t minDigTriggerWaveLength = 0;
  // Minimum length in samples of a waveform that is given a wave index.
  std::uint32_t minIndexedWaveLength = 0;
  // Bits per sample and channel.
  std::uint32_t sampleBits = 0;
  // Pulse counters a program may read; a counter index must be below it.
  std::uint32_t counterCount = 0;
  // Most instructions a program may have.
  std::uint64_t instructionMemorySize = 0;
  // Most waveforms (wave indices) in the wave table.
  std::uint64_t maxWaveforms = 0;
  // Written to the sequencer after a user-register read (0: none).
  std::uint32_t userRegReadCode = 0;
  // Sample clock in Hz.
  double sampleRate = 0.0;
  // Width of the command-table index; indices run from 0 to 2^bits - 1 (0: no command table).
  std::uint32_t tableIndexBits = 0;
  // Written to the sequencer to reset the oscillator phases (0: the target has no such reset).
  std::uint32_t oscPhaseResetCode = 0;
  // Waveforms go into the image as mapped segments instead of at absolute addresses.
  bool mappedWaveforms = false;
  // Number of oscillators, the width of an oscillator mask (0: none).
  std::uint32_t oscillatorCount = 0;
  // A play without waveform data needs no new waveform-configuration instruction.
  bool emptyPlaySkipsCwvf = false;
};

// The constants of one of the six targets, built anew on each call. Any other value,
// None included, throws QXAWGCompilerException.
DeviceConstants getDeviceConstants(AwgDeviceType type);

}  // namespace vexil
