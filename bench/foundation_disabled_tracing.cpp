// Cost of the tracing span and log record that the compile path opens on every
// call while tracing and logging are off (their state inside the module).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "foundation/Logging.hpp"
#include "foundation/ScopedSpan.hpp"

namespace {

template <typename Body>
double nanosecondsPerCall(std::uint64_t calls, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < calls; ++i) body(i);
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(calls);
}

}  // namespace

int main() {
  using namespace vexil;
  constexpr std::uint64_t kCalls = 50'000'000;
  const std::string_view code = "while (true) { playWave(w); }";

  const double span = nanosecondsPerCall(kCalls, [&](std::uint64_t i) {
    tracing::ScopedSpan scoped("vexil.core", "compile_vesl()",
                               {{"code.size", static_cast<std::uint64_t>(code.size() + i)},
                                {"devtype", "VANTOR8"},
                                {"index", 0}});
  });
  const double record = nanosecondsPerCall(kCalls, [&](std::uint64_t i) {
    logging::detail::LogRecord(logging::Severity::warning) << "value " << i << " ignored";
  });
  std::printf("disabled ScopedSpan with 3 attributes: %.2f ns/call\n", span);
  std::printf("LogRecord while logging is off:       %.2f ns/call\n", record);
  return 0;
}
