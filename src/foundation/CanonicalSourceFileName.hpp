#pragma once

#include <string>

namespace vexil::logging {

// The name of a source file as exception reports show it. Names are recorded
// relative to the repository root (the build maps the source folder away), and
// those stay as they are; absolute names stay as they are; names that climb out
// of the build folder with ".." are resolved against it. Never throws.
std::string makeCanonicalSourceFileName(const std::string& name) noexcept;

}  // namespace vexil::logging
