#pragma once
// The compile-time model of the wave cache: the memory into which load
// instructions copy waveforms and out of which the sequencer plays them. The
// load planner asks it for a region per load, tells it when a play uses a
// region, and asks whether a waveform is still held. Regions follow the cycle
// ready -> played (last played or playing) -> free or ready again.
//
// A waveform too large for its share of the cache gets a split region: a
// double buffer of two halves through which it streams.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexil {

class WaveformIR;

// A byte count or byte address inside the wave cache.
using MemSize32 = std::uint32_t;

class Cache {
 public:
  enum PointerState : int {
    // Holds its waveform, not in use.
    READY = 0,
    // Played last; becomes free at the next play.
    LAST_PLAYED = 1,
    // Played last; becomes ready again at the next play.
    PLAYING = 2,
    FREE = 3,
  };
  enum CacheType : int { WHOLE = 0, SPLIT = 1 };
  // Waveform name -> locked (true between its lock and unlock nodes).
  using LockTable = std::unordered_map<std::string, bool>;

  // One region of the cache.
  struct Pointer {
    using Ptr = std::shared_ptr<Pointer>;

    // "<start> - <last byte> -> <state name>", numbers in decimal.
    std::string str() const;
    // The listing name of a state; "INVALID STATE" for any other value.
    static std::string stateName(PointerState state);

    MemSize32 start = 0;
    MemSize32 size = 0;
    // Split region: the complement of the bits in which the starts of its two halves differ.
    std::uint32_t splitMask = 0;
    // Split region: the half loads that stream the whole waveform, plus one.
    int splitCount = 1;
    std::shared_ptr<WaveformIR> wave;
    PointerState state = FREE;
  };

  Cache(MemSize32 size, int pageSize, bool singleSlot);

  MemSize32 getSize() const { return cacheSize_; }
  int getPageSize() const { return pageSize_; }
  bool isSingleSlot() const { return singleSlot_; }
  // The cache size less the sizes of all regions that are not free (never below 0).
  MemSize32 getFreeMemory() const;

  // A region for `wave`, split when the waveform is not smaller than its share of the
  // free memory (free memory / `parts`) unless `noSplit` is set. Throws CacheException
  // (diagnostic 21) when no region fits, including a share or part size of 0.
  Pointer::Ptr allocate(std::shared_ptr<WaveformIR> wave, MemSize32 size,
                        const LockTable& lockedWaves, int parts, bool noSplit);
  // A region of the given kind, recorded as ready.
  Pointer::Ptr allocate(std::shared_ptr<WaveformIR> wave, MemSize32 size,
                        const LockTable& lockedWaves, CacheType type);
  // Where a region of `size` bytes goes: a new free region without waveform. Regions of
  // locked waveforms always stay where they are; free ones count as free space. Throws
  // CacheException (diagnostic 21) when no place inside the cache is left.
  Pointer::Ptr getBestPosition(MemSize32 size, const LockTable& lockedWaves, bool gapSearch);
  // Records a region; every region it overlaps is dropped. A single-slot cache records none.
  void memoryWrite(const Pointer::Ptr& region);

  // A region of the same start, size and waveform name is held.
  bool stillInMemory(const Pointer::Ptr& region) const;
  // That region becomes ready again.
  void reuse(const Pointer::Ptr& region);
  // Advances the previous play, then marks the region of the same start and size as
  // last played (`state` FREE) or playing (any other state). Throws for an empty handle.
  void play(const Pointer::Ptr& region, PointerState state);
  // The previous play's region: last played becomes free, playing becomes ready.
  void resetPlay();
  // Drops the region of the same start and size; throws when there is none.
  void free(const Pointer::Ptr& region);

  // A copy for planning one branch alternative or loop body: it shares the region
  // objects (state changes are seen by both), but regions it adds or drops are its own.
  std::shared_ptr<Cache> getScope() const;

  // One `str()` line per region.
  void print() const;
  void print(std::ostream& out) const;
  // The regions in ascending start order.
  const std::vector<Pointer::Ptr>& regions() const { return pointers_; }

 private:
  Pointer::Ptr allocateSplit(std::shared_ptr<WaveformIR> wave, MemSize32 size,
                             const LockTable& lockedWaves, MemSize32 share);
  bool blocksGapSearch(const Pointer& region, const LockTable& lockedWaves) const;
  MemSize32 searchGaps(MemSize32 size, const LockTable& lockedWaves) const;
  Pointer::Ptr findRegion(const Pointer& region, bool compareWave) const;

  MemSize32 cacheSize_;
  int pageSize_;
  bool singleSlot_;
  std::vector<Pointer::Ptr> pointers_;
};

}  // namespace vexil
