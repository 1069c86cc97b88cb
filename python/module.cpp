// The Python module: its name, documentation and version attributes, and the
// binding of `compile_vesl` to the compile entry. Everything but the Python
// conversions lives in the compile entry, which runs with the interpreter
// lock released.

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "foundation/ScopedSpan.hpp"
#include "foundation/Version.hpp"
#include "output/CompileVesl.hpp"

namespace py = pybind11;

namespace {

// The program's text as the caller's object holds it, without a copy: a str
// (its UTF-8 form, which the str keeps for its lifetime) or bytes, both
// immutable and held by the call while the compilation runs without the
// interpreter lock. A bytearray may change meanwhile, so it is copied.
struct SourceText {
  std::string_view borrowed;
  std::string copied;
  bool isCopy = false;

  std::string_view text() const { return isCopy ? std::string_view(copied) : borrowed; }
};

}  // namespace

namespace pybind11::detail {

// Accepts what a plain string argument accepts, under the same name in
// signatures and refusals.
template <>
struct type_caster<SourceText> {
  PYBIND11_TYPE_CASTER(SourceText, const_name("str"));

  bool load(handle source, bool) {
    if (!source) return false;
    PyObject* object = source.ptr();
    if (PyUnicode_Check(object)) {
      Py_ssize_t size = -1;
      const char* data = PyUnicode_AsUTF8AndSize(object, &size);
      if (data == nullptr) {
        PyErr_Clear();
        return false;
      }
      value.borrowed = std::string_view(data, static_cast<std::size_t>(size));
      return true;
    }
    if (PyBytes_Check(object)) {
      value.borrowed = std::string_view(PyBytes_AS_STRING(object),
                                        static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
      return true;
    }
    if (PyByteArray_Check(object)) {
      value.copied.assign(PyByteArray_AS_STRING(object),
                          static_cast<std::size_t>(PyByteArray_GET_SIZE(object)));
      value.isCopy = true;
      return true;
    }
    return false;
  }
};

}  // namespace pybind11::detail

namespace {

constexpr const char* kCompileVeslDoc =
    "Compile the sequencer code.\n"
    "\n"
    "This function is a purely static function that does not require an\n"
    "active connection to a Data Server.\n"
    "\n"
    ".. versionadded:: 22.08\n"
    "\n"
    "Args:\n"
    "    code: Vesl input\n"
    "    devtype: target device type, e.g., VANTOR8, KELMFO\n"
    "    options: list of device options, or string of\n"
    "        options separated by newlines as returned by node\n"
    "        /dev.../features/options.\n"
    "    index: index of the AWG core\n"
    "    samplerate: target sample rate of the sequencer\n"
    "        Mandatory and only respected for VANTOR. Should match the\n"
    "        value set on the device:\n"
    "        `/dev.../system/clocks/sampleclock/freq`.\n"
    "    sequencer: one of 'qa', 'sg', or 'auto'.\n"
    "        Mandatory for KELMFO.\n"
    "    wavepath: path to directory with waveforms. Defaults to\n"
    "        path used by Tessel UI or AWG Module.\n"
    "    waveforms: list of CSV waveform files separated by ';'.\n"
    "        Defaults to an empty list. Set to `None` to include\n"
    "        all CSV files in `wavepath`.\n"
    "    filename: name of embedded ELF filename.\n"
    "\n"
    "Returns:\n"
    "    Tuple (elf, extra) of binary ELF data for sequencer and extra\n"
    "    dictionary with compiler output.\n";

std::string typeName(py::handle object) {
  return py::str(py::type::handle_of(object).attr("__name__"));
}

[[noreturn]] void refuseOptions(const std::string& reason) {
  throw py::type_error("'options' must be a string or an iterable of strings, " + reason + ".");
}

// The text of a str or bytes object; false for anything else.
bool loadText(py::handle object, std::string& text) {
  py::detail::make_caster<std::string> caster;
  if (!caster.load(object, true)) return false;
  text = py::detail::cast_op<std::string>(std::move(caster));
  return true;
}

// A text, or an iterable of texts each followed by a line feed. An array-like
// object with dimensions is never taken as one text. Anything else is a
// TypeError that names the argument; errors raised while iterating pass through.
std::string optionsText(const py::object& options) {
  bool arrayLike = false;
  if (py::hasattr(options, "ndim")) arrayLike = options.attr("ndim").cast<std::int64_t>() != 0;
  std::string joined;
  if (!arrayLike && loadText(options, joined)) return joined;
  PyObject* iterator = PyObject_GetIter(options.ptr());
  if (iterator == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    refuseOptions("not '" + typeName(options) + "'");
  }
  std::size_t position = 0;
  std::string item;
  for (py::handle element : py::reinterpret_steal<py::iterator>(iterator)) {
    if (!loadText(element, item)) {
      refuseOptions("but item " + std::to_string(position) + " is of type '" +
                    typeName(element) + "'");
    }
    joined += item;
    joined += '\n';
    ++position;
  }
  return joined;
}

// The messages may quote source bytes that are not UTF-8; they become U+FFFD
// instead of failing a compilation that succeeded.
py::str decodeMessages(const std::string& messages) {
  PyObject* text =
      PyUnicode_DecodeUTF8(messages.data(), static_cast<Py_ssize_t>(messages.size()), "replace");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// json.dumps, looked up once, at the first call with keywords: importing it on
// every call was a noticeable part of compiling a small program, and importing
// it with the module a large part of loading the module. Never released, so
// that nothing touches Python objects after the interpreter has gone.
py::object* jsonDumps = nullptr;

bool isNonFiniteFloat(py::handle value) {
  return PyFloat_Check(value.ptr()) && !std::isfinite(PyFloat_AS_DOUBLE(value.ptr()));
}

// JSON has no NaN or infinity: `dumps` would write bare words that make the
// whole keyword text unreadable. A sample rate that is not finite travels as
// 0.0 instead, which the entry refuses in its place among the other checks,
// naming the setting. A non-finite value of any other key stays as it is.
std::string keywordsJson(const py::kwargs& kwargs) {
  if (kwargs.empty()) return "{}";
  if (jsonDumps == nullptr) {
    // The import may let another thread run, which may have looked it up meanwhile.
    py::object dumps = py::module_::import("json").attr("dumps");
    if (jsonDumps == nullptr) jsonDumps = new py::object(std::move(dumps));
  }
  if (kwargs.contains("samplerate") && isNonFiniteFloat(kwargs["samplerate"])) {
    auto settings = py::reinterpret_steal<py::dict>(PyDict_Copy(kwargs.ptr()));
    if (!settings) throw py::error_already_set();
    settings["samplerate"] = py::float_(0.0);
    return (*jsonDumps)(settings).cast<std::string>();
  }
  return (*jsonDumps)(kwargs).cast<std::string>();
}

py::tuple pyCompileVesl(const SourceText& code, const std::string& devtype, const py::object& options,
                        std::uint64_t index, const py::kwargs& kwargs) {
  const std::string optionsRepr = py::str(options);
  const std::string kwargsRepr = py::str(static_cast<const py::handle&>(kwargs));
  const vexil::tracing::ScopedSpan span(
      "vexil.core", "compile_vesl()",
      {{"compileVesl.veslCode.sizeBytes", static_cast<std::int64_t>(code.text().size())},
       {"compileVesl.device.type", std::string_view(devtype)},
       {"compileVesl.device.awgCore", static_cast<std::int64_t>(index)},
       {"compileVesl.options", std::string_view(optionsRepr)},
       {"compileVesl.kwargs", std::string_view(kwargsRepr)}});

  std::string options_ = optionsText(options);
  const std::string kwargsJson = keywordsJson(kwargs);

  // The image is written straight into the bytes object handed back, made (with
  // the interpreter lock) once the compilation knows its size.
  py::object image;
  const vexil::ImageBuffer imageBuffer = [&image](std::size_t bytes) {
    py::gil_scoped_acquire locked;
    image = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes)));
    if (!image) {
      PyErr_Clear();
      throw std::bad_alloc();
    }
    return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(image.ptr()));
  };
  vexil::CompileVeslResult result;
  {
    py::gil_scoped_release released;
    result = vexil::compileVesl(code.text(), devtype, std::move(options_), index, kwargsJson,
                                imageBuffer);
  }
  py::dict report;
  report["messages"] = decodeMessages(result.messages);
  report["maxelfsize"] = py::int_(result.maxElfSize);
  return py::make_tuple(std::move(image), std::move(report));
}

}  // namespace

// PYBIND11_MODULE refuses an interpreter other than the one the module was
// built for with "Python version mismatch: module was compiled for Python %s,
// but the interpreter version is incompatible: %s." as an ImportError.
PYBIND11_MODULE(_vesl_compiler, module) {
  module.doc() = "Korvane Tessel Vesl Compiler.";
  module.attr("__version__") = vexil::TesselVersion::fullVersion;
  module.attr("__commit_hash__") = vexil::TesselVersion::commitHash;
  module.def("compile_vesl", &pyCompileVesl, py::arg("code"), py::arg("devtype"),
             py::arg("options") = "", py::arg("index") = 0, kCompileVeslDoc);
}
