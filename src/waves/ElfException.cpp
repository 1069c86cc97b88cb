/*
 * Builds the exception text once per object, prefixing any non-empty message with a shared label.
 */
#include "waves/ElfException.hpp"

namespace {

const std::string& prefix() {
  static const std::string kPrefix = "ELF Exception";
  return kPrefix;
}

}  // namespace

ElfException::ElfException(const std::string& message)
    : text_(message.empty() ? prefix() : prefix() + ": " + message) {}
