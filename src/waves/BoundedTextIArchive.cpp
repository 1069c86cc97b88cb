/*
 * Explicitly instantiates the library's text-archive templates for BoundedTextIArchive and
 * overrides the two loads whose counts decide an allocation. The constructor fixes the end offset
 * of the input. Each override reads its count with the library's primitive reader, then calls
 * requireLeft before sizing anything.
 */
#include "waves/BoundedTextIArchive.hpp"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/serialization/throw_exception.hpp>

// The library compiles its archive templates only for its own archives.
template class boost::archive::detail::archive_serializer_map<vexil::BoundedTextIArchive>;
template class boost::archive::basic_text_iarchive<vexil::BoundedTextIArchive>;
template class boost::archive::text_iarchive_impl<vexil::BoundedTextIArchive>;

namespace vexil {

BoundedTextIArchive::BoundedTextIArchive(std::istream& in, std::uint64_t size)
    : text_iarchive_impl(in, 0) {
  const std::streamoff start = in.tellg();
  // A stream that reports no position gets an end of 0.
  end_ = start < 0 ? 0 : static_cast<std::uint64_t>(start) + size;
  init();
}

void BoundedTextIArchive::requireLeft(std::size_t count) {
  const std::streamoff at = is.tellg();
  // Example: at offset 100 with end_ 120, a count of 20 passes and 21 throws. The at > end_ test
  // stops the unsigned subtraction from wrapping.
  if (at < 0 || static_cast<std::uint64_t>(at) > end_ ||
      count > end_ - static_cast<std::uint64_t>(at)) {
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  }
}

// As the library reads a string (length, one blank, the bytes), with the
// length checked before anything is allocated.
void BoundedTextIArchive::load(std::string& text) {
  std::size_t size = 0;
  basic_text_iprimitive::load(size);
  requireLeft(size);
  // This consumes the single blank between the length and the bytes; the check before it counts
  // that blank as part of what is left.
  is.get();
  text.resize(size);
  if (size > 0) is.read(text.data(), static_cast<std::streamsize>(size));
}

void BoundedTextIArchive::load(boost::serialization::collection_size_type& count) {
  std::size_t size = 0;
  basic_text_iprimitive::load(size);
  requireLeft(size);
  count = boost::serialization::collection_size_type(size);
}

}  // namespace vexil
