#include "codegen/LabelIds.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vexil::optimize {

namespace {

constexpr std::size_t kSmallestTable = 64;

std::uint64_t load(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, count);
  return word;
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
  return hash ^ (hash >> 32);
}

}  // namespace

LabelIds::LabelIds(std::size_t expected)
    : slots_(std::max(kSmallestTable, std::bit_ceil(2 * expected + 1)), Slot{0, kEmpty}) {
  hashes_.reserve(expected);
  starts_.reserve(expected + 1);
}

// Labels are short texts ("else42"): eight bytes at a time, one multiply
// each, and a final spread so that the low bits index the table well.
std::uint64_t LabelIds::hash(std::string_view text) {
  std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ull;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) hash = mix(hash, load(text.data() + at, 8));
  if (at < text.size()) hash = mix(hash, load(text.data() + at, text.size() - at));
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

std::size_t LabelIds::slotFor(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.id == kEmpty) return at;
    if (slot.tag == tag && textOf(static_cast<std::size_t>(slot.id)) == text) return at;
  }
}

int LabelIds::intern(std::string_view text) {
  const std::uint64_t textHash = hash(text);
  std::size_t at = slotFor(text, textHash);
  if (slots_[at].id != kEmpty) return slots_[at].id;
  if (2 * (size() + 1) > slots_.size()) {
    grow();
    at = slotFor(text, textHash);
  }
  const auto id = static_cast<std::int32_t>(size());
  slots_[at] = {static_cast<std::uint32_t>(textHash >> 32), id};
  texts_.append(text);
  starts_.push_back(texts_.size());
  hashes_.push_back(textHash);
  return id;
}

int LabelIds::find(std::string_view text) const {
  const Slot& slot = slots_[slotFor(text, hash(text))];
  return slot.id;
}

void LabelIds::grow() {
  std::vector<Slot> larger(2 * slots_.size(), Slot{0, kEmpty});
  const std::size_t mask = larger.size() - 1;
  for (std::size_t id = 0; id < size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (larger[at].id != kEmpty) at = (at + 1) & mask;
    larger[at] = {static_cast<std::uint32_t>(hashes_[id] >> 32), static_cast<std::int32_t>(id)};
  }
  slots_.swap(larger);
}

}  // namespace vexil::optimize
