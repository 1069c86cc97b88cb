#pragma once
// A text of an instruction (its label or branch target, its comment). Labels
// are short ("if12", "end7"), comments nearly always empty, and a long
// program holds hundreds of thousands of instructions that are moved and
// copied while it is built: so a text of up to 15 bytes lives inside the
// instruction itself, in 16 bytes, and only a longer one on the heap. Reads
// like a std::string_view.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace vexil {

class InlineText {
 public:
  InlineText() noexcept { setInline({}); }
  InlineText(std::string_view text) { set(text); }  // NOLINT: reads like a string
  InlineText(const std::string& text) : InlineText(std::string_view(text)) {}  // NOLINT
  InlineText(const char* text) : InlineText(std::string_view(text)) {}  // NOLINT
  InlineText(const InlineText& other) { set(other.view()); }
  InlineText(InlineText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.markEmpty();
  }
  InlineText& operator=(const InlineText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  InlineText& operator=(InlineText&& other) noexcept {
    if (this == &other) return *this;
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.markEmpty();
    return *this;
  }
  InlineText& operator=(std::string_view text) { return assign(text); }
  InlineText& operator=(const std::string& text) { return assign(text); }
  InlineText& operator=(const char* text) { return assign(text); }
  ~InlineText() { release(); }

  std::string_view view() const noexcept {
    if (onHeap()) return {heapData(), heapSize()};
    return {bytes_, kInlineCapacity - static_cast<std::size_t>(tag())};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }

  bool empty() const noexcept { return view().empty(); }
  std::size_t size() const noexcept { return view().size(); }
  void clear() noexcept {
    release();
    setInline({});
  }

  friend bool operator==(const InlineText& a, const InlineText& b) { return a.view() == b.view(); }
  friend bool operator==(const InlineText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const InlineText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const InlineText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const InlineText& text) {
    return out << text.view();
  }

 private:
  // The last byte tells the layout: up to 15 it is the unused inline room
  // (so a full 15-byte text ends in a zero byte), kHeapTag marks a text on
  // the heap, whose address and size then fill the first 12 bytes.
  static constexpr std::size_t kInlineCapacity = 15;
  static constexpr unsigned char kHeapTag = 0x80;

  unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[kInlineCapacity]); }
  bool onHeap() const noexcept { return tag() == kHeapTag; }
  const char* heapData() const noexcept {
    const char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  std::size_t heapSize() const noexcept {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }

  // Empty without clearing the room (a moved-from text).
  void markEmpty() noexcept { bytes_[kInlineCapacity] = static_cast<char>(kInlineCapacity); }
  void setInline(std::string_view text) noexcept {
    // An empty view may have no data at all, which memcpy must not be given.
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    std::memset(bytes_ + text.size(), 0, kInlineCapacity - text.size());
    bytes_[kInlineCapacity] = static_cast<char>(kInlineCapacity - text.size());
  }
  void set(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
      setInline(text);
      return;
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    bytes_[kInlineCapacity] = static_cast<char>(kHeapTag);
  }
  InlineText& assign(std::string_view text) {
    // The text may lie inside this one: set the new one before letting go.
    InlineText copy(text);
    *this = std::move(copy);
    return *this;
  }
  void release() noexcept {
    if (onHeap()) delete[] heapData();
  }

  char bytes_[kInlineCapacity + 1];
};

}  // namespace vexil
