#pragma once
// The compile entry behind the Python function, free of Python: checks the
// keyword settings, runs one compilation and returns the program image padded
// to a multiple of 4 bytes with the report.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vexil {

// What a successful compilation hands back: the image and the two report entries.
struct CompileVeslResult {
  std::string image;
  std::string messages;  // the compile report; may quote source bytes that are not UTF-8
  std::uint64_t maxElfSize = 0;
};

// Refusals of the arguments are `Exception` 0x801F; a failed compilation is
// `Exception` 0x8000 "Compilation failed: " followed by the compile report.
CompileVeslResult compileVesl(std::string_view code, std::string devtype, std::string options,
                              std::uint64_t index, const std::string& kwargsJson);

// The same, writing the padded image straight into a buffer of the caller's:
// `buffer` is given the padded size and returns where to write that many bytes
// (it is called on the calling thread, once, and only for a program that
// compiled). The result's image stays empty.
using ImageBuffer = std::function<std::uint8_t*(std::size_t bytes)>;
CompileVeslResult compileVesl(std::string_view code, std::string devtype, std::string options,
                              std::uint64_t index, const std::string& kwargsJson,
                              const ImageBuffer& buffer);

}  // namespace vexil
