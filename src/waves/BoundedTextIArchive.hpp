#pragma once
// A text input archive that reads what the serialisation library's text output
// archive writes, but refuses a string length or an element count larger than
// what is left of its input. The library's own reader sizes a string or a
// container by the count it reads before the elements, so a damaged file of a
// few bytes could make it allocate gigabytes before it fails; here each such
// count is checked first, and a damaged archive fails with the library's
// input error as soon as a count cannot be true.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>

namespace vexil {

class BoundedTextIArchive : public boost::archive::text_iarchive_impl<BoundedTextIArchive> {
 public:
  // `size` is the number of bytes `in` holds from its current position on.
  // Reads the archive's header; a header of another library version fails.
  BoundedTextIArchive(std::istream& in, std::uint64_t size);

 private:
  friend class boost::archive::detail::interface_iarchive<BoundedTextIArchive>;
  friend class boost::archive::basic_text_iarchive<BoundedTextIArchive>;
  friend class boost::archive::load_access;

  using text_iarchive_impl::load;
  void load(std::string& text);
  void load(boost::serialization::collection_size_type& count);
  // Throws the archive's input error unless `count` more bytes can follow:
  // every string byte and every element takes at least one.
  void requireLeft(std::size_t count);

  std::uint64_t end_ = 0;
};

}  // namespace vexil
