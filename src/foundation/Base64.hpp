#pragma once
// Base64 with the standard alphabet and padding, without line breaks.

#include <cstdint>
#include <span>
#include <string>

namespace vexil::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace vexil::base64
