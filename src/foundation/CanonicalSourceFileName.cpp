/*
 * Keeps absolute names and names not starting with ".." unchanged, and resolves the rest against
 * the build folder fixed at compile time.
 */
#include "foundation/CanonicalSourceFileName.hpp"

#ifndef VESL_BINARY_DIR
#define VESL_BINARY_DIR "/"
#endif

namespace vexil::logging {
namespace {

const std::string& binaryDir() {
  static const std::string dir = VESL_BINARY_DIR;
  return dir;
}

bool isAbsolute(const std::string& name) {
  return (!name.empty() && name[0] == '/') || (name.size() > 1 && name[1] == ':');
}

std::string resolveAgainstBinaryDir(const std::string& name) {
  static const std::string step = "..";
  std::string dir = binaryDir();
  std::size_t last = 0;  // the first ".." is taken to stand at the start
  for (std::size_t at = name.find(step, 1); at != std::string::npos; at = name.find(step, at + 1))
    last = at;
  // One step for the leading ".." plus one per later ".." up to the last. For "../../src/a.cpp"
  // against "/b/x/y", last is 3 and steps is 2, giving "/b" plus "/src/a.cpp".
  std::size_t steps = 1;
  for (std::size_t at = name.find(step, 1); at != std::string::npos && at <= last;
       at = name.find(step, at + 1))
    ++steps;
  for (std::size_t i = 0; i < steps; ++i) {
    const auto slash = dir.rfind('/');
    dir.erase(slash == std::string::npos ? 0 : slash);
  }
  return dir + name.substr(last + step.size());
}

}  // namespace

std::string makeCanonicalSourceFileName(const std::string& name) noexcept {
  try {
    if (isAbsolute(name) || name.rfind("..", 0) != 0) return name;
    return resolveAgainstBinaryDir(name);
  } catch (...) {
    return {};
  }
}

}  // namespace vexil::logging
