/*
 * Holds the fixed constants of each sequencer target as constexpr records and looks one up by
 * target. Four records are written out in full. RASKTE is a copy of the RASKKA record with its
 * type changed, and KELMFO is a copy of KELMDI with its type and bitstream version changed, so an
 * edit to RASKKA or KELMDI also reaches those two. getDeviceConstants scans the six-entry table
 * for the type, returns a copy, and throws for any value without a record.
 */
#include "device/DeviceConstants.hpp"

#include <array>

#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

// The Tarvik record, shared by RASKKA and RASKTE. It has no pulse counters, no command table and
// no oscillators. The cache holds 0x20000 / 4096 = 32 lines.
constexpr DeviceConstants kRaskka{
    .type = AwgDeviceType::RASKKA,
    .fifoPlayMode = false,
    .bitstreamVersion = 38322,
    .cacheSize = 0x20000,
    .cachePageSize = 32,
    .cacheLineSize = 4096,
    .maxLoadLines = 4,
    .maxLoadLinesFifo = 2,
    .maxFixedWaveLines = 16,
    .waveformAlignment = 64,
    .registerCount = 16,
    .userRegisterCount = 1024,
    .waitOverheadCycles = 6,
    .minPlayLength = 16,
    .playLengthGranularity = 8,
    .minDigTriggerWaveLength = 0,
    .minIndexedWaveLength = 16,
    .sampleBits = 16,
    .counterCount = 0,
    .instructionMemorySize = 1024,
    .maxWaveforms = 16000,
    .userRegReadCode = 0,
    .sampleRate = 1.8e9,
    .tableIndexBits = 0,
    .oscPhaseResetCode = 0,
    .mappedWaveforms = false,
    .oscillatorCount = 0,
    .emptyPlaySkipsCwvf = false,
};

// VANTOR is the only record with fifoPlayMode set, so a configuration's FIFO flag can be true only
// for it. Its 10 table-index bits allow indices 0 to 1023. The cache holds 0x100000 / 4096 = 256
// lines.
constexpr DeviceConstants kVantor{
    .type = AwgDeviceType::VANTOR,
    .fifoPlayMode = true,
    .bitstreamVersion = 69848,
    .cacheSize = 0x100000,
    .cachePageSize = 64,
    .cacheLineSize = 4096,
    .maxLoadLines = 4,
    .maxLoadLinesFifo = 2,
    .maxFixedWaveLines = 16,
    .waveformAlignment = 64,
    .registerCount = 16,
    .userRegisterCount = 1024,
    .waitOverheadCycles = 6,
    .minPlayLength = 32,
    .playLengthGranularity = 16,
    .minDigTriggerWaveLength = 128,
    .minIndexedWaveLength = 32,
    .sampleBits = 16,
    .counterCount = 2,
    .instructionMemorySize = 16384,
    .maxWaveforms = 16000,
    .userRegReadCode = 1165,
    .sampleRate = 2.4e9,
    .tableIndexBits = 10,
    .oscPhaseResetCode = 5,
    .mappedWaveforms = true,
    .oscillatorCount = 0,
    .emptyPlaySkipsCwvf = true,
};

// Apart from bitstreamVersion and type, this matches VANTOR on cache and limits, but it differs in
// sample clock, FIFO mode, the phase-reset code (0, none), the empty-play flag and six
// oscillators. KELMFO's record takes this same bitstream version.
constexpr DeviceConstants kKelmte{
    .type = AwgDeviceType::KELMTE,
    .fifoPlayMode = false,
    .bitstreamVersion = 69878,
    .cacheSize = 0x100000,
    .cachePageSize = 64,
    .cacheLineSize = 4096,
    .maxLoadLines = 4,
    .maxLoadLinesFifo = 2,
    .maxFixedWaveLines = 16,
    .waveformAlignment = 64,
    .registerCount = 16,
    .userRegisterCount = 1024,
    .waitOverheadCycles = 6,
    .minPlayLength = 32,
    .playLengthGranularity = 16,
    .minDigTriggerWaveLength = 128,
    .minIndexedWaveLength = 32,
    .sampleBits = 16,
    .counterCount = 2,
    .instructionMemorySize = 16384,
    .maxWaveforms = 16000,
    .userRegReadCode = 1165,
    .sampleRate = 2.0e9,
    .tableIndexBits = 10,
    .oscPhaseResetCode = 0,
    .mappedWaveforms = true,
    .oscillatorCount = 6,
    .emptyPlaySkipsCwvf = false,
};

// This record allows up to 104 cache lines per load, against 4 elsewhere. Its 12 index bits give
// command-table indices 0 to 4095, and the cache holds 0x60000 / 4096 = 96 lines. KELMFO copies
// all of it.
constexpr DeviceConstants kKelmdi{
    .type = AwgDeviceType::KELMDI,
    .fifoPlayMode = false,
    .bitstreamVersion = 69800,
    .cacheSize = 0x60000,
    .cachePageSize = 64,
    .cacheLineSize = 4096,
    .maxLoadLines = 104,
    .maxLoadLinesFifo = 2,
    .maxFixedWaveLines = 16,
    .waveformAlignment = 64,
    .registerCount = 16,
    .userRegisterCount = 1024,
    .waitOverheadCycles = 6,
    .minPlayLength = 32,
    .playLengthGranularity = 16,
    .minDigTriggerWaveLength = 128,
    .minIndexedWaveLength = 16,
    .sampleBits = 16,
    .counterCount = 2,
    .instructionMemorySize = 32768,
    .maxWaveforms = 16000,
    .userRegReadCode = 1165,
    .sampleRate = 2.0e9,
    .tableIndexBits = 12,
    .oscPhaseResetCode = 3,
    .mappedWaveforms = true,
    .oscillatorCount = 8,
    .emptyPlaySkipsCwvf = true,
};

// The two Tarvik targets share one record; KELMFO as SG sequencer is KELMDI with its own
// bitstream.
constexpr DeviceConstants derive(DeviceConstants base, AwgDeviceType type) {
  // base is a by-value copy, so the named constexpr records are never altered by deriving from
  // them.
  base.type = type;
  return base;
}

constexpr DeviceConstants withBitstream(DeviceConstants base, std::uint32_t version) {
  base.bitstreamVersion = version;
  return base;
}

// Lookup is by type, so order does not matter. Each type appears once, and the array size of 6
// must match the row count.
constexpr std::array<DeviceConstants, 6> kTargets{
    kRaskka, kVantor, derive(kRaskka, AwgDeviceType::RASKTE),
    kKelmte, kKelmdi, withBitstream(derive(kKelmdi, AwgDeviceType::KELMFO), 69878),
};

}  // namespace

DeviceConstants getDeviceConstants(AwgDeviceType type) {
  for (const DeviceConstants& constants : kTargets) {
    if (constants.type == type) return constants;
  }
  // Reached for None or any value that is not one of the six targets.
  BOOST_THROW_EXCEPTION(
      QXAWGCompilerException("Instantiated compiler for unsupported device type"));
}

}  // namespace vexil
