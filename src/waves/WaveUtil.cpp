/*
 * Computes SHA-1 digests with Boost's sha1, either over a file read in 1024-byte blocks or over
 * one block of memory. Both paths end in the same helper, which returns the five digest words.
 * hash2str turns such words into text.
 */
#include "waves/WaveUtil.hpp"

#include <array>
#include <cstdio>
#include <memory>

#include <boost/uuid/detail/sha1.hpp>

namespace vexil::util::wave {

namespace {

std::vector<uint32_t> digestWords(boost::uuids::detail::sha1& digest) {
  boost::uuids::detail::sha1::digest_type words;
  digest.get_digest(words);
  return std::vector<uint32_t>(std::begin(words), std::end(words));
}

}  // namespace

std::vector<uint32_t> sha1(const std::string& path) {
  boost::uuids::detail::sha1 digest;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  // A file that cannot be opened skips the loop, so its result is the digest of no bytes at all.
  if (file) {
    std::array<char, 1024> block;
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
      digest.process_bytes(block.data(), got);
      // A short read means end of file or a read error; stopping here saves one more fread that
      // would return 0.
      if (got < block.size()) break;
    }
  }
  return digestWords(digest);
}

std::vector<uint32_t> sha1(const void* data, std::size_t size) {
  boost::uuids::detail::sha1 digest;
  digest.process_bytes(data, size);
  return digestWords(digest);
}

std::string hash2str(const std::vector<uint32_t>& words) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(words.size() * 8);
  for (uint32_t word : words) {
    // The most significant nibble comes first, so each word gives exactly 8 digits with leading
    // zeros kept, e.g. 0x00ab12cd gives "00ab12cd".
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kDigits[(word >> shift) & 0xF]);
  }
  return text;
}

}  // namespace vexil::util::wave
