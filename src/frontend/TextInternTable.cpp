/*
 * Interns texts in an open-addressing hash table with linear probing over a power-of-two number of
 * slots, so equal texts get back the one stored ExpressionText. Each slot keeps its text's hash as
 * a tag, and 0 marks a free slot. `grow` doubles the table before it passes half full and
 * re-places the entries by those tags. Slot storage comes from OwnedBlockAllocator and is given
 * back by `clear`.
 */
#include "frontend/TextInternTable.hpp"

#include <functional>
#include <new>
#include <utility>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

namespace {

// A trivial program interns a handful of texts; this room costs one small allocation.
constexpr std::size_t kFirstCapacity = 64;

}  // namespace

ExpressionText TextInternTable::intern(std::string_view text) {
  if (text.empty()) return ExpressionText();
  // Setting the low bit keeps every tag nonzero, so no hash can look like a free slot.
  const std::uint64_t tag = std::hash<std::string_view>()(text) | 1;
  // Before the first insertion there are no slots to probe.
  Slot* slot = capacity_ == 0 ? nullptr : &slotFor(text, tag);
  if (slot != nullptr && slot->tag != 0) return slot->text;
  // At most half full: probes stay short, and a free slot always ends one.
  if (2 * (size_ + 1) > capacity_) {
    grow();
    slot = &slotFor(text, tag);
  }
  slot->text = ExpressionText(text);
  slot->tag = tag;
  ++size_;
  return slot->text;
}

TextInternTable::Slot& TextInternTable::slotFor(std::string_view text,
                                                std::uint64_t tag) const noexcept {
  const std::size_t mask = capacity_ - 1;
  // Capacity starts at 64 and only doubles, so the mask wraps the index. The loop ends at a match
  // or at a free slot.
  for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.tag == 0) return slot;
    if (slot.tag == tag && slot.text.str() == text) return slot;
  }
}

void TextInternTable::grow() {
  const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
  Slot* const slots = allocateSlots(capacity);
  // Rehashed from the kept hashes: no text is read again.
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < capacity_; ++i) {
    Slot& from = slots_[i];
    if (from.tag == 0) continue;
    std::size_t at = from.tag & mask;
    while (slots[at].tag != 0) at = (at + 1) & mask;
    slots[at].tag = from.tag;
    slots[at].text = std::move(from.text);
  }
  releaseSlots(slots_, capacity_);
  slots_ = slots;
  capacity_ = capacity;
}

void TextInternTable::clear() noexcept {
  releaseSlots(slots_, capacity_);
  slots_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

TextInternTable::Slot* TextInternTable::allocateSlots(std::size_t count) {
  Slot* const slots = OwnedBlockAllocator<Slot>().allocate(count);
  for (std::size_t i = 0; i < count; ++i) new (slots + i) Slot();
  return slots;
}

void TextInternTable::releaseSlots(Slot* slots, std::size_t count) noexcept {
  if (slots == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) slots[i].~Slot();
  OwnedBlockAllocator<Slot>().deallocate(slots, count);
}

}  // namespace vexil
