#pragma once
// Label texts of a list as dense ids, so that a pass hashes each text once
// and keeps everything else it knows about labels in plain vectors. The
// tables hold copies of the texts: a short text sits in the table's own slot,
// so a probe compares it there instead of in an entry far away in the list.
// Used by the optimiser passes only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

namespace vexil::optimize {

// Labels are short texts ("else42"): eight bytes at a time, one multiply
// each. The table mixes the result further.
struct LabelHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = text.size() * kMultiplier;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) hash = mix(hash, load(text.data() + at, 8));
    if (at < text.size()) hash = mix(hash, load(text.data() + at, text.size() - at));
    return static_cast<std::size_t>(hash);
  }

 private:
  static std::uint64_t load(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
  }
  static std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 32);
  }
};

class LabelSet {
 public:
  explicit LabelSet(std::size_t expected = 0) { texts_.reserve(expected); }

  // A short text copies without allocating, so one probe with a copy beats
  // looking first.
  void insert(std::string_view text) { texts_.emplace(text); }
  bool contains(std::string_view text) const { return texts_.contains(text); }

 private:
  boost::unordered_flat_set<std::string, LabelHash, std::equal_to<>> texts_;
};

class LabelIds {
 public:
  explicit LabelIds(std::size_t expected = 0) { ids_.reserve(expected); }

  // The id of `text`: the next one the first time it is seen.
  int intern(std::string_view text) {
    // A short text copies without allocating, so one probe with a copy
    // beats looking first.
    return ids_.try_emplace(std::string(text), static_cast<int>(ids_.size())).first->second;
  }
  // The id of `text`, -1 when it was never interned.
  int find(std::string_view text) const {
    const auto found = ids_.find(text);
    return found == ids_.end() ? -1 : found->second;
  }
  // Ids run from 0 to size() - 1.
  std::size_t size() const { return ids_.size(); }

 private:
  boost::unordered_flat_map<std::string, int, LabelHash, std::equal_to<>> ids_;
};

// Room for the labels of a list of `entries` without growing in steps; a
// guess, as counting them would cost a walk of its own.
inline std::size_t expectedLabels(std::size_t entries) { return entries / 8; }

}  // namespace vexil::optimize
