#pragma once
// The product version.

namespace vexil::TesselVersion {

inline constexpr char fullVersion[] = "24.04.60606";
// The source revision this build comes from (40 hex digits).
extern const char* const commitHash;

}  // namespace vexil::TesselVersion
