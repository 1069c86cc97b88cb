/*
 * Records nested tracing spans per thread. start copies the name and attributes into a span with a
 * fresh process-wide id, takes the thread's current span as its parent and makes the new span
 * current. end restores the parent and hands the finished data to the provider's processor.
 * Without a provider, start leaves nothing active.
 */
#include "foundation/ScopedSpan.hpp"

#include <string>
#include <type_traits>

namespace vexil::tracing {
namespace {

// Ids start at 1 so that 0 means no current span.
std::atomic<std::uint64_t> nextSpanId{1};
thread_local std::uint64_t currentSpan = 0;

AttributeValue own(const ScopedSpan::AttributeArgument& argument) {
  return std::visit(
      [](const auto& value) -> AttributeValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
          // A view is copied into a string so the attribute no longer depends on the caller's
          // buffer once start returns.
          return std::string(value);
        } else {
          return value;
        }
      },
      argument);
}

}  // namespace

struct ScopedSpan::ActiveSpan {
  std::shared_ptr<TracerProvider> provider;
  SpanData data;  // its parent id is the span that becomes current again at the end
};

void ScopedSpan::ActiveSpanDeleter::operator()(ActiveSpan* span) const noexcept { delete span; }

void ScopedSpan::start(std::string_view tracerName, std::string_view spanName,
                       std::initializer_list<Attribute> attributes) {
  auto provider = TraceProvider::getInstance().getProvider();
  if (!provider) return;
  std::unique_ptr<ActiveSpan, ActiveSpanDeleter> active(new ActiveSpan);
  active->data.tracerName = tracerName;
  active->data.name = spanName;
  for (const auto& [key, value] : attributes)
    active->data.attributes[std::string(key)] = own(value);
  active->data.spanId = nextSpanId.fetch_add(1, std::memory_order_relaxed);
  active->data.parentSpanId = currentSpan;
  active->data.resource = provider->resource();
  active->provider = std::move(provider);
  currentSpan = active->data.spanId;
  active_ = std::move(active);
}

void ScopedSpan::end() noexcept {
  // The parent becomes current again before onEnd runs, so it is restored even if the processor
  // throws.
  currentSpan = active_->data.parentSpanId;
  try {
    active_->provider->processor().onEnd(std::move(active_->data));
  } catch (...) {
    // A failing processor must not turn the end of a scope into a crash.
  }
  active_.reset();
}

std::uint64_t currentSpanId() { return currentSpan; }

}  // namespace vexil::tracing
