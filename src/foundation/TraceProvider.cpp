/*
 * Holds the single process-wide span destination and a default resource. configure swaps in a new
 * provider and sets the shared flag that spans test.
 */
#include "foundation/TraceProvider.hpp"

#include "foundation/Version.hpp"

namespace vexil::tracing {

TraceProvider& TraceProvider::getInstance() {
  static TraceProvider instance;
  return instance;
}

void TraceProvider::configure(std::unique_ptr<SpanProcessor> processor,
                              const AttributeMap& resource) {
  provider_ = std::make_shared<TracerProvider>(std::move(processor), resource);
  enable();
}

void TraceProvider::forceFlush() {
  // While the flag is off, the processor is skipped even when a provider exists; there is no
  // provider until configure has run.
  if (isEnabled() && provider_) provider_->processor().forceFlush();
}

void TraceProvider::shutdown() {
  if (isEnabled() && provider_) provider_->processor().shutdown();
}

const AttributeMap& getDefaultTesselResource() {
  static const AttributeMap resource = {
      {"service.name", std::string("tessel")},
      {"service.namespace", std::string("vexil")},
      {"service.version", std::string("24.04")},
      {"service.commitHash", std::string(TesselVersion::commitHash)},
  };
  return resource;
}

}  // namespace vexil::tracing
