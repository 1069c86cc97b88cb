#pragma once
// A text that nearly every owner leaves empty (an instruction's comment): one
// pointer, null while the text is empty, so that the empty ones cost a word.
// Reads like a string.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace vexil {

class SparseText {
 public:
  SparseText() noexcept = default;
  SparseText(std::string_view text) { assign(text); }               // NOLINT: reads like a string
  SparseText(const std::string& text) { assign(text); }             // NOLINT
  SparseText(const char* text) { assign(std::string_view(text)); }  // NOLINT
  SparseText(const SparseText& other) { assign(other.view()); }
  SparseText(SparseText&& other) noexcept = default;
  SparseText& operator=(const SparseText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SparseText& operator=(SparseText&& other) noexcept = default;
  SparseText& operator=(std::string_view text) { return assign(text); }
  SparseText& operator=(const std::string& text) { return assign(text); }
  SparseText& operator=(const char* text) { return assign(std::string_view(text)); }
  ~SparseText() = default;

  std::string_view view() const noexcept {
    return text_ ? std::string_view(*text_) : std::string_view();
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }

  bool empty() const noexcept { return !text_; }
  std::size_t size() const noexcept { return view().size(); }
  void clear() noexcept { text_.reset(); }

  friend bool operator==(const SparseText& a, const SparseText& b) { return a.view() == b.view(); }
  friend bool operator==(const SparseText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SparseText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const SparseText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SparseText& text) {
    return out << text.view();
  }

 private:
  SparseText& assign(std::string_view text) {
    if (text.empty()) {
      text_.reset();
    } else if (text_) {
      text_->assign(text);
    } else {
      text_ = std::make_unique<std::string>(text);
    }
    return *this;
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace vexil
