#pragma once
// The generated waveforms of a front wave table by the function and argument
// values that made them, so that an identical waveform-function call finds its
// earlier result without comparing it with every waveform made before.
//
// Argument values compare as `Value::operator==` does: equal types, and
// doubles within 2^-52 of each other. That is no equivalence a hash can key
// exactly, so a double lands in a coarse cell of the number line and a value
// close to a cell border is looked for in the neighbouring cell as well; every
// candidate is then checked with the real comparison. What the index returns
// is therefore exactly what a scan in registration order would return.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Value.hpp"

namespace vexil {

class WaveformFront;

class GeneratedWaveIndex {
 public:
  using Waveforms = std::vector<std::shared_ptr<WaveformFront>>;

  // Records the generated waveform at `position` of `waveforms` (registration order).
  void add(const Waveforms& waveforms, std::size_t position);
  // The first waveform in registration order that `functionName` made from arguments
  // equal to `args` and that was not changed since; empty when there is none.
  std::shared_ptr<WaveformFront> find(const Waveforms& waveforms, const std::string& functionName,
                                      const std::vector<Value>& args);

 private:
  using Bucket = std::vector<std::size_t>;

  // The earliest match in one bucket; changed waveforms are dropped from it on the way,
  // since a changed waveform is never handed out again.
  std::size_t firstMatch(Bucket& bucket, const Waveforms& waveforms,
                         const std::string& functionName, const std::vector<Value>& args) const;
  std::size_t scanAll(const Waveforms& waveforms, const std::string& functionName,
                      const std::vector<Value>& args) const;

  // Positions in registration order, by key hash (distinct keys may share a bucket).
  std::unordered_map<std::uint64_t, Bucket> buckets_;
};

}  // namespace vexil
