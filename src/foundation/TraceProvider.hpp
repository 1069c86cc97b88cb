#pragma once
// The process-wide switch and destination of tracing. Nothing in the compiler
// switches tracing on: a host process configures a span processor, and only
// then do spans (ScopedSpan) record anything. There is no exporter here; a
// host hands in a processor that sends finished spans wherever it wants.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace vexil::tracing {

using AttributeValue = std::variant<bool, std::int32_t, std::int64_t, std::uint32_t, std::uint64_t,
                                    double, std::string>;
using AttributeMap = std::map<std::string, AttributeValue>;

// One finished span as a processor receives it.
struct SpanData {
  std::string tracerName;
  std::string name;
  AttributeMap attributes;
  std::uint64_t spanId = 0;
  std::uint64_t parentSpanId = 0;  // 0 for a span without parent
  std::shared_ptr<const AttributeMap> resource;
};

class SpanProcessor {
 public:
  virtual ~SpanProcessor() = default;
  virtual void onEnd(SpanData span) = 0;
  virtual void forceFlush() {}
  virtual void shutdown() {}
};

// A configured destination: the processor and the resource that describes the
// traced process.
class TracerProvider {
 public:
  TracerProvider(std::unique_ptr<SpanProcessor> processor, const AttributeMap& resource)
      : processor_(std::move(processor)),
        resource_(std::make_shared<const AttributeMap>(resource)) {}

  SpanProcessor& processor() { return *processor_; }
  const std::shared_ptr<const AttributeMap>& resource() const { return resource_; }

 private:
  std::unique_ptr<SpanProcessor> processor_;
  std::shared_ptr<const AttributeMap> resource_;
};

namespace detail {
// Read by every span before anything else; a plain load when tracing is off.
inline std::atomic<bool> tracingEnabled{false};
}  // namespace detail

// Meant to be configured, enabled and disabled at start-up, before spans are
// opened on other threads.
class TraceProvider {
 public:
  static TraceProvider& getInstance();

  // Replaces the destination (the previous one ends when its last span is
  // done) and enables tracing.
  void configure(std::unique_ptr<SpanProcessor> processor, const AttributeMap& resource);
  void enable() { detail::tracingEnabled.store(true, std::memory_order_relaxed); }
  void disable() { detail::tracingEnabled.store(false, std::memory_order_relaxed); }
  bool isEnabled() const { return detail::tracingEnabled.load(std::memory_order_relaxed); }
  std::shared_ptr<TracerProvider> getProvider() const { return provider_; }

  // Both do nothing while tracing is disabled.
  void forceFlush();
  void shutdown();

 private:
  TraceProvider() = default;
  std::shared_ptr<TracerProvider> provider_;
};

// The attributes that name this product in traces: service name, namespace,
// version and the source commit hash.
const AttributeMap& getDefaultTesselResource();

}  // namespace vexil::tracing
