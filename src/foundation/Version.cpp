#include "foundation/Version.hpp"

#include "foundation/CommitHash.hpp"

namespace vexil::TesselVersion {

const char* const commitHash = build::commitHash;

}  // namespace vexil::TesselVersion
