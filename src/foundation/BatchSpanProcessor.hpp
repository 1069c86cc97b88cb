#pragma once
// A span processor that queues finished spans and hands them to an exporter in
// batches, from a worker thread, at a fixed delay or when a batch is full.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/SpanExporter.hpp"
#include "foundation/TraceProvider.hpp"

namespace vexil::tracing {

struct BatchSpanProcessorOptions {
  std::size_t maxQueueSize = 2048;  // spans beyond it are dropped
  std::chrono::milliseconds scheduleDelay{5000};
  std::size_t maxExportBatchSize = 512;
};

inline constexpr BatchSpanProcessorOptions kDefaultBatchOptions{};

class BatchSpanProcessor : public SpanProcessor {
 public:
  BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter, BatchSpanProcessorOptions options);
  ~BatchSpanProcessor() override;
  BatchSpanProcessor(const BatchSpanProcessor&) = delete;
  BatchSpanProcessor& operator=(const BatchSpanProcessor&) = delete;

  void onEnd(SpanData span) override;
  // Exports everything queued before it returns.
  void forceFlush() override;
  // Flushes, stops the worker and shuts the exporter down; later spans are dropped.
  void shutdown() override;

  std::size_t droppedSpans() const;

 private:
  void work();
  // Exports queued spans in batches; `all` empties the queue, otherwise one batch.
  void exportQueued(std::unique_lock<std::mutex>& lock, bool all);

  std::unique_ptr<SpanExporter> exporter_;
  BatchSpanProcessorOptions options_;
  mutable std::mutex mutex_;
  std::mutex exportMutex_;
  std::condition_variable wake_;
  std::deque<SpanData> queue_;
  std::size_t dropped_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread worker_;
};

// The processor a host gets by default: batches with the default options,
// exported by the given exporter.
std::unique_ptr<SpanProcessor> makeDefaultSpanProcessor(std::unique_ptr<SpanExporter> exporter);

}  // namespace vexil::tracing
