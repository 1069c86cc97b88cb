#pragma once
// Appending one list's elements to another, moving them when the source is
// not read again. Programs are long lists passed up through many levels, so
// a copy here would copy every entry once per level. Works for std::vector
// and for lists that read like one.

#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

namespace vexil {

// The elements that appendElements (and its users) moved or copied on this
// thread; never reset. The evaluator charges what it grew by to its work
// budget: a list passed up through many levels is moved once per level.
inline std::uint64_t& threadAppendedElements() {
  thread_local std::uint64_t count = 0;
  return count;
}

namespace append_detail {
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename Allocator>
struct IsVector<std::vector<T, Allocator>> : std::true_type {};
}  // namespace append_detail

// Appends the elements of `from` to `to`: moved when `owned` (nobody reads
// `from` again, which is left empty), copied otherwise.
template <typename To, typename From>
void appendElements(To& to, From& from, bool owned) {
  if (!owned) {
    threadAppendedElements() += from.size();
    to.insert(to.end(), from.begin(), from.end());
    return;
  }
  if constexpr (std::is_same_v<To, From>) {
    if (to.empty() && to.capacity() < from.size()) {
      // Taking the whole list saves an allocation and moving every element
      // (unless room was made for them).
      to.swap(from);
      from.clear();
      return;
    }
  }
  if constexpr (std::is_same_v<To, From> && append_detail::IsVector<To>::value) {
    if (to.size() < from.size() && to.capacity() < to.size() + from.size()) {
      // `to` would move into a new buffer with all of `from`: instead its few
      // elements go in front of `from`'s, in place when `from` has room. A
      // long list wrapped in a few entries per level then stays in one buffer
      // instead of moving into fresh memory at every level.
      threadAppendedElements() += to.size() + from.size();
      from.insert(from.begin(), std::make_move_iterator(to.begin()),
                  std::make_move_iterator(to.end()));
      to.swap(from);
      from.clear();
      return;
    }
  }
  // A `to` without room moves into a new buffer first.
  const bool grows = to.capacity() < to.size() + from.size();
  threadAppendedElements() += from.size() + (grows ? to.size() : 0);
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace vexil
