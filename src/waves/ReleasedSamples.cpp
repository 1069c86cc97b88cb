/*
 * Gives up and gets back the samples of generated waveforms. releaseUnreachable walks the
 * manager's waveform list from where its last call stopped, clears the samples of each releasable
 * waveform whose string arguments all name unmodified records, and files it in released_ with
 * those records, while madeFrom_ indexes the same waveform by each record. restore,
 * restoreMadeFrom and restoreAll all end in restoreEntry, which regenerates the samples and drops
 * the waveform from both maps. Restoring needs the regenerator still attached, or it throws.
 */
#include "waves/ReleasedSamples.hpp"

#include "waves/Waveform.hpp"
#include "waves/WavetableException.hpp"

namespace vexil {

namespace {

// Smaller waveforms are kept: they cost less than their bookkeeping and a
// remaking. Waves of a few thousand samples are worth giving up: the next
// statement's waves then reuse their memory instead of faulting in fresh
// pages, which cost more than making the samples (64 pulses of 2,048 samples
// touched 1,700 fresh pages on a first call instead of 700).
constexpr std::size_t kSmallestReleased = 512;

}  // namespace

// Only a generated waveform that is not already released, bound, modified, loaded, indexed or
// given a play configuration qualifies; reserve-only signals and those under kSmallestReleased
// samples are kept. releaseUnreachable calls this only after checking that regenerator_ is set.
bool ReleasedSamples::releasable(const WaveformFront& waveform) const {
  return waveform.type == Waveform::Type::Gen && !waveform.samplesReleased && !waveform.bound &&
         !waveform.modified && !waveform.load && waveform.waveIndex == -1 &&
         waveform.playConfig == 0 && !waveform.signal.reserveOnly &&
         waveform.signal.data.size() >= kSmallestReleased &&
         regenerator_->regenerates(waveform.genFunc);
}

void ReleasedSamples::releaseUnreachable(const Manager& manager) {
  const auto& waveforms = manager.waveforms();
  // Without a regenerator the cursor still moves past every waveform, so these are not looked at
  // again once a regenerator is set.
  if (regenerator_ == nullptr) {
    examined_ = waveforms.size();
    return;
  }
  // examined_ persists across calls, so each waveform is judged once: one rejected now is never
  // released later.
  for (; examined_ < waveforms.size(); ++examined_) {
    const std::shared_ptr<WaveformFront>& waveform = waveforms[examined_];
    if (!releasable(*waveform)) continue;
    Entry entry{waveform, {}};
    bool complete = true;
    // Only string arguments are taken as waveform names; one that finds no record, or a modified
    // one, keeps the whole waveform unreleased.
    for (const Value& arg : waveform->args) {
      if (arg.valueType != Value::String) continue;
      const std::string name = arg.toString();
      // A record changed in place may no longer hold what the samples were made from.
      std::shared_ptr<WaveformFront> source = manager.getWaveformByName(name);
      if (!source || source->modified) {
        complete = false;
        break;
      }
      entry.sources.emplace_back(name, std::move(source));
    }
    if (!complete) continue;
    // Samples are cleared only once every source has been found.
    waveform->signal.data.clear();
    waveform->signal.marker.clear();
    waveform->samplesReleased = true;
    for (const auto& source : entry.sources) {
      madeFrom_.emplace(source.second.get(), waveform.get());
    }
    released_.emplace(waveform.get(), std::move(entry));
  }
}

void ReleasedSamples::restore(const WaveformFront& waveform) {
  if (waveform.samplesReleased) restoreEntry(waveform);
}

// Targets are copied out first because each restore erases entries of madeFrom_, which would break
// iteration over the range.
void ReleasedSamples::restoreMadeFrom(const WaveformFront& waveform) {
  std::vector<const WaveformFront*> madeFromIt;
  const auto range = madeFrom_.equal_range(&waveform);
  for (auto it = range.first; it != range.second; ++it) madeFromIt.push_back(it->second);
  for (const WaveformFront* made : madeFromIt) restore(*made);
}

// Collected first because restoring erases entries of released_ while it is being walked.
void ReleasedSamples::restoreAll(bool onlyPlayed) {
  std::vector<const WaveformFront*> waiting;
  for (const auto& [waveform, entry] : released_) {
    if (!onlyPlayed || waveform->load || waveform->waveIndex != -1) waiting.push_back(waveform);
  }
  for (const WaveformFront* waveform : waiting) restore(*waveform);
}

// An explicit stack: the top waveform is regenerated only when none of its sources is still
// released, else those are pushed and done first. For A made from B made from C: [A], then [A, B],
// then [A, B, C]; C, B, then A are regenerated and popped. A waveform not in released_ is simply
// popped.
void ReleasedSamples::restoreEntry(const WaveformFront& waveform) {
  std::vector<const WaveformFront*> pending{&waveform};
  while (!pending.empty()) {
    const auto found = released_.find(pending.back());
    if (found == released_.end()) {
      pending.pop_back();
      continue;
    }
    bool sourcesReady = true;
    for (const auto& source : found->second.sources) {
      if (source.second->samplesReleased) {
        pending.push_back(source.second.get());
        sourcesReady = false;
      }
    }
    if (!sourcesReady) continue;
    Entry& entry = found->second;
    if (regenerator_ == nullptr) {
      throw WavetableException("the samples of waveform '" + entry.waveform->name +
                               "' can no longer be made");
    }
    Signal fresh = regenerator_->regenerate(*entry.waveform, entry.sources);
    entry.waveform->signal.data = std::move(fresh.data);
    entry.waveform->signal.marker = std::move(fresh.marker);
    entry.waveform->samplesReleased = false;
    // Must come before the erase, which destroys the entry it reads.
    forget(entry);
    released_.erase(found);
    pending.pop_back();
  }
}

void ReleasedSamples::forget(const Entry& entry) {
  for (const auto& source : entry.sources) {
    const auto range = madeFrom_.equal_range(source.second.get());
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == entry.waveform.get()) {
        madeFrom_.erase(it);
        break;
      }
    }
  }
}

}  // namespace vexil
