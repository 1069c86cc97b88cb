#pragma once
// A span that lasts as long as a scope of code and is the thread's current
// span meanwhile. While tracing is off (always, unless a host configured it) a
// span costs one flag test and allocates nothing.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/TraceProvider.hpp"

namespace vexil::tracing {

class ScopedSpan {
 public:
  // Texts are only borrowed, so building an attribute costs no allocation.
  using AttributeArgument = std::variant<bool, std::int32_t, std::int64_t, std::uint32_t,
                                         std::uint64_t, double, std::string_view>;
  using Attribute = std::pair<std::string_view, AttributeArgument>;

  ScopedSpan(std::string_view tracerName, std::string_view spanName,
             std::initializer_list<Attribute> attributes) {
    if (detail::tracingEnabled.load(std::memory_order_relaxed))
      start(tracerName, spanName, attributes);
  }
  ScopedSpan(std::string_view tracerName, std::string_view spanName)
      : ScopedSpan(tracerName, spanName, {}) {}
  ~ScopedSpan() {
    if (active_) end();
  }
  ScopedSpan(const ScopedSpan&) = delete;
  ScopedSpan& operator=(const ScopedSpan&) = delete;

  // Whether this span records anything.
  bool isRecording() const { return active_ != nullptr; }

 private:
  struct ActiveSpan;
  // Defined where ActiveSpan is complete, so that the inline destructor compiles.
  struct ActiveSpanDeleter {
    void operator()(ActiveSpan* span) const noexcept;
  };
  void start(std::string_view tracerName, std::string_view spanName,
             std::initializer_list<Attribute> attributes);
  void end() noexcept;

  std::unique_ptr<ActiveSpan, ActiveSpanDeleter> active_;
};

// The id of the calling thread's current span, 0 when there is none.
std::uint64_t currentSpanId();

}  // namespace vexil::tracing
