#include "codegen/LabelIds.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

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

// The number at the end of a label, and where it starts; `text.size()` when
// the label does not end in a digit. At most 18 digits count: more would not
// fit, and any split serves placing.
std::pair<std::uint64_t, std::size_t> trailingNumber(std::string_view text) {
  constexpr std::size_t kMaxDigits = 18;
  std::uint64_t number = 0;
  std::uint64_t scale = 1;
  std::size_t start = text.size();
  while (start > 0 && text.size() - start < kMaxDigits) {
    const char c = text[start - 1];
    if (c < '0' || c > '9') break;
    number += static_cast<std::uint64_t>(c - '0') * scale;
    scale *= 10;
    --start;
  }
  return {number, start};
}

std::uint64_t wholeTextHash(std::string_view text) {
  std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ull;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) hash = mix(hash, load(text.data() + at, 8));
  if (at < text.size()) hash = mix(hash, load(text.data() + at, text.size() - at));
  return hash;
}

// Spreads every bit over the whole word, so that the low bits index the table well.
std::uint64_t spread(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

}  // namespace

LabelIds::LabelIds(std::size_t expected)
    : slots_(std::max(kSmallestTable, std::bit_ceil(2 * expected + 1)), Slot{0, kEmpty}) {
  hashes_.reserve(expected);
  starts_.reserve(expected + 1);
}

// Labels are short texts ("else42"). The high half of the hash tells texts
// apart; the low half places the label. The labels the compiler makes are a
// word and a number drawn from one counter ("true0", "else2", "end3"), and
// the passes meet them in the order of their numbers: placed by the number,
// offset by the word, neighbouring labels take neighbouring slots, where a
// long program's lookups find them in the cache instead of anywhere in a
// table of megabytes. Two slots a number leave the words' offsets room.
//
// Such a text is told apart by its word, its number and its length alone
// (together they give back every byte of it), so the high half spreads those
// three and the text is read once. Labels without a number are hashed eight
// bytes at a time and placed by that hash.
std::uint64_t LabelIds::hash(std::string_view text) {
  const auto [number, wordLength] = trailingNumber(text);
  if (wordLength == text.size()) return spread(wholeTextHash(text));
  std::uint64_t word = wordLength;
  for (std::size_t i = 0; i < wordLength; ++i) word = word * 131 + static_cast<unsigned char>(text[i]);
  const std::uint64_t wordOffset = (word * 0x9E3779B97F4A7C15ull) >> 40;
  const std::uint64_t apart =
      spread(mix(word ^ (text.size() * 0x9E3779B97F4A7C15ull), number));
  constexpr std::uint64_t kLowHalf = 0xFFFFFFFFull;
  return (apart & ~kLowHalf) | ((wordOffset + 2 * number) & kLowHalf);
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
  OwnedVector<Slot> larger(2 * slots_.size(), Slot{0, kEmpty});
  const std::size_t mask = larger.size() - 1;
  for (std::size_t id = 0; id < size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (larger[at].id != kEmpty) at = (at + 1) & mask;
    larger[at] = {static_cast<std::uint32_t>(hashes_[id] >> 32), static_cast<std::int32_t>(id)};
  }
  slots_.swap(larger);
}

}  // namespace vexil::optimize
