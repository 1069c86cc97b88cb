// The Python module: its name, documentation and version attributes.

#include <pybind11/pybind11.h>

#include "foundation/Version.hpp"

namespace py = pybind11;

// PYBIND11_MODULE refuses an interpreter other than the one the module was
// built for with "Python version mismatch: module was compiled for Python %s,
// but the interpreter version is incompatible: %s." as an ImportError.
PYBIND11_MODULE(_vesl_compiler, module) {
  module.doc() = "Korvane Tessel Vesl Compiler.";
  module.attr("__version__") = vexil::TesselVersion::fullVersion;
  module.attr("__commit_hash__") = vexil::TesselVersion::commitHash;
}
