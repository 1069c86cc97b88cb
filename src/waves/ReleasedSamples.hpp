#pragma once
// The samples a front wave table gives up while a program is evaluated, and
// how it gets them back.
//
// A wave expression makes a waveform for every step (`gauss(...) * sine(...)
// + drag(...)` makes five), and the table keeps every waveform it made to the
// end of the compilation: the records stay, since a later identical call or a
// name finds them, but the samples of one that no variable names and nothing
// plays are dead weight. Between statements such samples are given up, for
// waveforms whose function makes the same samples again from the same
// arguments. When anything asks for one of those waveforms again (by name, by
// an identical call, to change it, or to put it in the image), its samples are
// made again first, from the records its wave arguments named when the
// samples were given up, and those records cannot have changed since: before
// a record is changed in place, the waveforms made from it get their samples
// back.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "waves/Signal.hpp"
#include "waves/WavetableManager.hpp"

namespace vexil {

class WaveformFront;

// Makes the samples of a generated waveform again; the waveform generator is one.
class SampleRegenerator {
 public:
  // The waveform arguments of a call: name, and the record it led to.
  using Sources = std::vector<std::pair<std::string, std::shared_ptr<WaveformFront>>>;

  virtual ~SampleRegenerator() = default;
  // Whether the function makes the same samples from the same arguments every time.
  virtual bool regenerates(const std::string& functionName) const = 0;
  // The samples of `waveform` made again, its waveform arguments read from `sources`.
  virtual Signal regenerate(const WaveformFront& waveform, const Sources& sources) = 0;
};

class ReleasedSamples {
 public:
  using Manager = detail::WavetableManager<WaveformFront>;

  // Nothing is given up without a regenerator; null detaches it.
  void setRegenerator(SampleRegenerator* regenerator) { regenerator_ = regenerator; }

  // Gives up the samples of the waveforms registered since the last call that no
  // variable names, nothing plays or indexes, and that can be made again.
  void releaseUnreachable(const Manager& manager);
  // The samples of `waveform` back, if they were given up.
  void restore(const WaveformFront& waveform);
  // Before `waveform` changes in place: the samples of the waveforms made from it back.
  void restoreMadeFrom(const WaveformFront& waveform);
  // The samples back of every waveform, or only of those marked for load or indexed.
  void restoreAll(bool onlyPlayed);

 private:
  struct Entry {
    std::shared_ptr<WaveformFront> waveform;
    SampleRegenerator::Sources sources;
  };

  bool releasable(const WaveformFront& waveform) const;
  // Regenerates the entry's waveform, its released sources first (no recursion:
  // a chain of waveforms made from each other can be as long as a program makes it).
  void restoreEntry(const WaveformFront& waveform);
  void forget(const Entry& entry);

  SampleRegenerator* regenerator_ = nullptr;
  // Waveforms before this position have been looked at.
  std::size_t examined_ = 0;
  std::unordered_map<const WaveformFront*, Entry> released_;
  // Released waveforms by the records they were made from.
  std::unordered_multimap<const WaveformFront*, const WaveformFront*> madeFrom_;
};

}  // namespace vexil
