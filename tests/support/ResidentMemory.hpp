#pragma once
// Resident bytes of the process, for the tests and benchmarks that measure
// what a piece of work keeps in memory. 0 where the system does not tell.

#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace vexil::support {

inline std::size_t residentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
  std::fclose(statm);
  return read ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace vexil::support
