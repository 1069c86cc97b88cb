#pragma once
// Where finished spans go once a batch processor has collected them. No wire
// protocol ships with the product: a host plugs in an exporter of its own; the
// in-memory exporter serves tests and hosts that inspect spans themselves.

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/TraceProvider.hpp"

namespace vexil::tracing {

class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  // Called from the processor's worker thread or from a flush, never twice at once.
  virtual void exportBatch(std::vector<SpanData> spans) = 0;
  virtual void shutdown() {}
};

// Keeps every exported span; the list is shared, so it can be read after the
// exporter has been handed to a processor.
class InMemorySpanExporter : public SpanExporter {
 public:
  struct Store {
    std::mutex mutex;
    std::vector<SpanData> spans;
  };

  InMemorySpanExporter() : store_(std::make_shared<Store>()) {}
  void exportBatch(std::vector<SpanData> spans) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    for (auto& span : spans) store_->spans.push_back(std::move(span));
  }
  std::shared_ptr<Store> store() const { return store_; }

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace vexil::tracing
