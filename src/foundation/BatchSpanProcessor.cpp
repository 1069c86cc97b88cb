/*
 * Queues finished spans under mutex_ and exports them in batches of at most maxExportBatchSize.
 * Exports run from the worker thread when a batch fills or after scheduleDelay, and from
 * forceFlush. Each export runs with mutex_ released and exportMutex_ held, so onEnd never waits on
 * the exporter while exports stay serialized. shutdown stops the worker first, then flushes and
 * shuts the exporter down.
 */
#include "foundation/BatchSpanProcessor.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace vexil::tracing {

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter,
                                       BatchSpanProcessorOptions options)
    : exporter_(std::move(exporter)), options_(options) {
  // With a size of zero, exportQueued would export nothing and the worker's wait predicate would
  // always hold.
  options_.maxExportBatchSize = std::max<std::size_t>(options_.maxExportBatchSize, 1);
  worker_ = std::thread([this] { work(); });
}

BatchSpanProcessor::~BatchSpanProcessor() { shutdown(); }

void BatchSpanProcessor::onEnd(SpanData span) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || queue_.size() >= options_.maxQueueSize) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(span));
  if (queue_.size() >= options_.maxExportBatchSize) wake_.notify_one();
}

void BatchSpanProcessor::exportQueued(std::unique_lock<std::mutex>& lock, bool all) {
  do {
    const std::size_t count = std::min(queue_.size(), options_.maxExportBatchSize);
    if (count == 0) return;
    std::vector<SpanData> batch(std::make_move_iterator(queue_.begin()),
                                std::make_move_iterator(queue_.begin() + count));
    queue_.erase(queue_.begin(), queue_.begin() + count);
    // Dropped during export so onEnd can keep queueing; the moved batch is already out of queue_.
    lock.unlock();
    {
      std::lock_guard<std::mutex> exporting(exportMutex_);
      if (exporter_) exporter_->exportBatch(std::move(batch));
    }
    lock.lock();
  } while (all);
}

void BatchSpanProcessor::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, options_.scheduleDelay, [this] {
      return stopping_ || queue_.size() >= options_.maxExportBatchSize;
    });
    exportQueued(lock, false);
  }
}

void BatchSpanProcessor::forceFlush() {
  std::unique_lock<std::mutex> lock(mutex_);
  exportQueued(lock, true);
}

void BatchSpanProcessor::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call, such as the destructor after an explicit shutdown, returns here.
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
  // Runs after the join, so it cannot race the worker; spans left after the worker's last batch go
  // out here.
  forceFlush();
  std::lock_guard<std::mutex> exporting(exportMutex_);
  if (exporter_) exporter_->shutdown();
}

std::size_t BatchSpanProcessor::droppedSpans() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::unique_ptr<SpanProcessor> makeDefaultSpanProcessor(std::unique_ptr<SpanExporter> exporter) {
  return std::make_unique<BatchSpanProcessor>(std::move(exporter), kDefaultBatchOptions);
}

}  // namespace vexil::tracing
