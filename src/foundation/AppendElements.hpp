#pragma once
// Appending one list's elements to another, moving them when the source is
// not read again. Programs are long lists passed up through many levels, so
// a copy here would copy every entry once per level. Works for std::vector
// and for lists that read like one.

#include <iterator>
#include <type_traits>

namespace vexil {

// Appends the elements of `from` to `to`: moved when `owned` (nobody reads
// `from` again, which is left empty), copied otherwise.
template <typename To, typename From>
void appendElements(To& to, From& from, bool owned) {
  if (!owned) {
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
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace vexil
