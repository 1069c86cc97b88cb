// libFuzzer target over the whole compile entry. The first byte of an input
// picks the instrument (low three bits) and whether a waveform file goes with
// the program (next two bits: none, ".csv", ".txt", ".wave"); with a file, the
// program ends at the first zero byte and the rest is the file "w.<ext>" in
// the wave folder, loaded through the "wavepath"/"waveforms" settings.
// Built only with -DVESL_FUZZ=ON and clang; see the README for how to run it.
// Every failure must be the entry's own `Exception`; anything else escaping,
// a sanitizer report, a time-out or running out of memory is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/Exception.hpp"
#include "output/CompileVesl.hpp"

namespace {

struct Target {
  const char* devtype;
  const char* options;
  const char* settings;  // keyword settings, as the members of a JSON object
};

// One target of each kind, plus the unusual settings a careless caller passes.
constexpr Target kTargets[] = {
    {"RASKKA", "", ""},
    {"RASKTE", "", ""},
    {"VANTOR8", "", R"("samplerate": 2.4e9)"},
    {"KELMTE4", "", ""},
    {"KELMDI8", "", ""},
    {"KELMFO", "", R"("sequencer": "sg")"},
    {"KELMFO", "", R"("sequencer": "qa")"},
    {"VANTOR4", "ME\n", R"("samplerate": 1e3)"},
};

constexpr const char* kFileExtensions[] = {nullptr, "csv", "txt", "wave"};

// A folder of this process for the waveform file, made once.
const std::string& waveFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vesl_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

std::string settingsJson(const Target& target, const char* extension) {
  std::string members = target.settings;
  if (extension) {
    if (!members.empty()) members += ", ";
    members += R"("wavepath": ")" + waveFolder() + R"(", "waveforms": "w.)" + extension + '"';
  }
  return "{" + members + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Target& target = kTargets[data[0] % std::size(kTargets)];
  const char* extension = kFileExtensions[(data[0] >> 3) % std::size(kFileExtensions)];
  std::string code(reinterpret_cast<const char*>(data + 1), size - 1);
  if (extension) {
    const std::size_t end = code.find('\0');
    const std::string file = end == std::string::npos ? std::string() : code.substr(end + 1);
    if (end != std::string::npos) code.resize(end);
    std::ofstream(waveFolder() + "/w." + extension, std::ios::binary | std::ios::trunc) << file;
  }
  try {
    vexil::compileVesl(code, target.devtype, target.options, 0, settingsJson(target, extension));
  } catch (const vexil::Exception&) {
    // A refused program: the expected way to fail.
  } catch (const std::exception& escaped) {
    std::fprintf(stderr, "exception of the wrong type escaped: %s\n", escaped.what());
    std::abort();
  }
  return 0;
}
