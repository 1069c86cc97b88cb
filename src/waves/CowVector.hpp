#pragma once
// A sequence whose copies share one buffer until one of them is written.
//
// Wave values are copied freely (a wave variable assigned from another, a
// record copied before an element assignment); sharing the samples keeps those
// copies cheap, and detaching on the first write keeps every copy independent:
// writing through one copy can never change another. The buffer is the
// compilation's own memory, and so is the record that shares it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

template <typename T>
class CowVector {
 public:
  using value_type = T;
  using Buffer = OwnedBuffer<T>;
  using const_iterator = typename Buffer::const_iterator;

  CowVector() = default;
  CowVector(Buffer items) { assign(std::move(items)); }
  CowVector(std::size_t count, const T& value) { assign(Buffer(count, value)); }
  // A buffer of its own that a CowVector can share.
  template <typename... Args>
  static std::shared_ptr<Buffer> makeBuffer(Args&&... args) {
    return std::allocate_shared<Buffer>(OwnedBlockAllocator<Buffer>(), std::forward<Args>(args)...);
  }
  // A sequence reading `buffer`, which others may read as well, until it is written.
  static CowVector sharing(std::shared_ptr<Buffer> buffer) {
    CowVector items;
    items.buffer_ = std::move(buffer);
    return items;
  }

  // Read access never detaches.
  const Buffer& get() const { return buffer_ ? *buffer_ : emptyVector(); }
  std::size_t size() const { return buffer_ ? buffer_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*buffer_)[i]; }
  const T* data() const { return get().data(); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }

  // Write access: the buffer becomes this copy's own before it is handed out.
  // Take the reference once and loop over it; do not call this per element, and do not
  // copy the owner while holding the reference (the copy would share what it writes).
  Buffer& mutate() {
    if (!buffer_) {
      buffer_ = makeBuffer();
    } else if (buffer_.use_count() > 1) {
      buffer_ = makeBuffer(*buffer_);
    }
    return *buffer_;
  }

  // Sets the size, new elements `value`. The room is what the new size needs, not
  // more (a padded waveform keeps no slack), and a shared buffer is copied at the
  // new size in one go.
  void resize(std::size_t count, const T& value) {
    if (buffer_ && buffer_.use_count() > 1) {
      auto resized = makeBuffer();
      resized->reserve(count);
      resized->assign(buffer_->begin(),
                      buffer_->begin() + static_cast<std::ptrdiff_t>(std::min(count, size())));
      resized->resize(count, value);
      buffer_ = std::move(resized);
      return;
    }
    Buffer& items = mutate();
    if (count > items.capacity()) items.reserve(count);
    items.resize(count, value);
  }

  void assign(Buffer items) { buffer_ = makeBuffer(std::move(items)); }
  void clear() { buffer_.reset(); }

  // True when both copies still read the same buffer (nothing written since the copy).
  bool sharesBufferWith(const CowVector& other) const {
    return buffer_ != nullptr && buffer_ == other.buffer_;
  }
  bool reads(const std::shared_ptr<Buffer>& buffer) const {
    return buffer_ != nullptr && buffer_ == buffer;
  }

  friend bool operator==(const CowVector& a, const CowVector& b) { return a.get() == b.get(); }

 private:
  static const Buffer& emptyVector() {
    static const Buffer empty;
    return empty;
  }

  std::shared_ptr<Buffer> buffer_;
};

}  // namespace vexil
