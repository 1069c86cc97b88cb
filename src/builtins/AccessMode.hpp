#pragma once
// How a program accesses an instrument node. The image lists every written
// node with the set of modes it was written with.

#include <cstdint>
#include <string_view>

namespace vexil {

enum class AccessMode : std::int32_t {
  Soft = 0,    // a trap write, carried out by the instrument's firmware
  Direct = 1,  // a fast-address write, carried out by the hardware
  Custom = 2,  // a built-in's own registers (oscillators, DIO output)
};

// The name stored in the image: "soft", "direct" or "custom"; empty for any other value.
std::string_view toString(AccessMode mode);

}  // namespace vexil
