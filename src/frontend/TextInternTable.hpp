#pragma once
// The texts of one parse, each kept once: a name or number used again and
// again is stored a single time and shared by every node that reads it.
//
// Open addressing over slots that keep each text's hash beside it: a long
// program interns a hundred thousand names and numbers, and a node-based set
// costs an allocation per text and a chain of cache misses per lookup. Room of
// a huge page or more is a mapping of its own, so that letting the table go
// hands it back at once instead of leaving a hole in the heap that the rest
// of the compilation only partly fills.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frontend/Expression.hpp"

namespace vexil {

class TextInternTable {
 public:
  TextInternTable() = default;
  ~TextInternTable() { clear(); }
  TextInternTable(const TextInternTable&) = delete;
  TextInternTable& operator=(const TextInternTable&) = delete;

  // The table's text equal to `text`, made on first sight; empty for "".
  ExpressionText intern(std::string_view text);
  // Lets go of every text (nodes keep the ones they hold) and of the room.
  void clear() noexcept;
  std::size_t size() const noexcept { return size_; }

 private:
  struct Slot {
    std::uint64_t tag = 0;  // the text's hash with its lowest bit set; 0 marks a free slot
    ExpressionText text;
  };

  Slot& slotFor(std::string_view text, std::uint64_t tag) const noexcept;
  void grow();
  static Slot* allocateSlots(std::size_t count);
  static void releaseSlots(Slot* slots, std::size_t count) noexcept;

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two, or 0 before the first text
  std::size_t size_ = 0;
};

}  // namespace vexil
