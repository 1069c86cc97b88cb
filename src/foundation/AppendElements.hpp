#pragma once
// Appending one vector's elements to another, moving them when the source is
// not read again. Programs are long lists passed up through many levels, so
// a copy here would copy every entry once per level.

#include <iterator>
#include <vector>

namespace vexil {

// Appends the elements of `from` to `to`: moved when `owned` (nobody reads
// `from` again, which is left empty), copied otherwise.
template <typename T>
void appendElements(std::vector<T>& to, std::vector<T>& from, bool owned) {
  if (!owned) {
    to.insert(to.end(), from.begin(), from.end());
  } else if (to.empty() && to.capacity() < from.size()) {
    // Taking the whole vector saves an allocation and moving every element
    // (unless room was made for them).
    to.swap(from);
    from.clear();
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
  }
}

}  // namespace vexil
