#pragma once
// An allocator that keeps a few freed blocks of its size on each thread for
// the next allocation. For objects that a compilation makes and lets go of by
// the hundred thousand, a few at a time (the evaluator's results): the heap
// keeps only a handful of blocks of one size at hand, and past those every
// allocation and release takes its slower paths.

#include <cstddef>
#include <new>

namespace vexil {

template <typename T, std::size_t Keep = 64>
class RecyclingAllocator {
 public:
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = RecyclingAllocator<U, Keep>;
  };

  RecyclingAllocator() noexcept = default;
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U, Keep>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    if (count == 1) {
      if (void* block = cache().take()) return static_cast<T*>(block);
    }
    return static_cast<T*>(::operator new(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    if (count == 1 && cache().keep(block)) return;
    ::operator delete(block);
  }

  template <typename U>
  friend bool operator==(const RecyclingAllocator&, const RecyclingAllocator<U, Keep>&) noexcept {
    return true;
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from plain new");

  // The freed blocks of this thread, linked through their own memory.
  class Cache {
   public:
    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    ~Cache() {
      while (head_ != nullptr) ::operator delete(take());
    }

    void* take() noexcept {
      if (head_ == nullptr) return nullptr;
      Free* block = head_;
      head_ = block->next;
      --count_;
      return block;
    }
    bool keep(void* block) noexcept {
      if (count_ == Keep) return false;
      head_ = new (block) Free{head_};
      ++count_;
      return true;
    }

   private:
    struct Free {
      Free* next;
    };
    static_assert(sizeof(T) >= sizeof(Free), "a freed block holds the link to the next");

    Free* head_ = nullptr;
    std::size_t count_ = 0;
  };

  static Cache& cache() {
    thread_local Cache blocks;
    return blocks;
  }
};

}  // namespace vexil
