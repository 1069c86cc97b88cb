#pragma once
// The compile entry behind the Python function, free of Python: checks the
// keyword settings, runs one compilation and returns the program image padded
// to a multiple of 4 bytes with the report as JSON text.

#include <cstdint>
#include <string>
#include <utility>

namespace vexil {

// {image bytes, report JSON {"messages":..,"maxelfsize":..}}. Refusals of the
// arguments are `Exception` 0x801F; a failed compilation is `Exception` 0x8000
// "Compilation failed: " followed by the compile report.
std::pair<std::string, std::string> compileVesl(const std::string& code, std::string devtype,
                                                std::string options, std::uint64_t index,
                                                const std::string& kwargsJson);

}  // namespace vexil
