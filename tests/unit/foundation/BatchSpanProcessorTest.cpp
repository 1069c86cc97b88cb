/*
 * Tests BatchSpanProcessor, which queues spans passed to onEnd and hands them to an exporter in
 * batches. It exports on forceFlush, when a batch fills, and at shutdown, and drops spans once its
 * queue is full. An InMemorySpanExporter records what arrives. The last test sends a ScopedSpan
 * through the global TraceProvider.
 */
#include "foundation/BatchSpanProcessor.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/ScopedSpan.hpp"
#include "foundation/SpanExporter.hpp"

namespace vexil::tracing {
namespace {

using namespace std::chrono_literals;

SpanData span(const std::string& name) {
  SpanData data;
  data.name = name;
  return data;
}

// The processor takes ownership of the exporter. The probe therefore keeps the shared store and
// counts exported spans under the store's mutex.
struct ExporterProbe {
  std::unique_ptr<InMemorySpanExporter> exporter = std::make_unique<InMemorySpanExporter>();
  std::shared_ptr<InMemorySpanExporter::Store> store = exporter->store();

  std::size_t exported() {
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->spans.size();
  }
};

TEST(BatchSpanProcessorTest, DefaultOptions) {
  EXPECT_EQ(kDefaultBatchOptions.maxQueueSize, 2048u);
  EXPECT_EQ(kDefaultBatchOptions.scheduleDelay, 5000ms);
  EXPECT_EQ(kDefaultBatchOptions.maxExportBatchSize, 512u);
}

TEST(BatchSpanProcessorTest, FlushExportsQueuedSpansInOrder) {
  ExporterProbe probe;
  // The options are queue size, schedule delay and batch size. A one-hour delay keeps the timer
  // from exporting during the test.
  BatchSpanProcessor processor(std::move(probe.exporter), {100, 1h, 50});
  for (int i = 0; i < 3; ++i) processor.onEnd(span("s" + std::to_string(i)));
  EXPECT_EQ(probe.exported(), 0u);  // the delay has not passed and no batch is full
  processor.forceFlush();
  ASSERT_EQ(probe.exported(), 3u);
  EXPECT_EQ(probe.store->spans[2].name, "s2");
}

TEST(BatchSpanProcessorTest, AFullBatchIsExportedWithoutWaitingForTheDelay) {
  ExporterProbe probe;
  BatchSpanProcessor processor(std::move(probe.exporter), {100, 1h, 2});
  processor.onEnd(span("a"));
  processor.onEnd(span("b"));
  // Export runs on another thread, so the test polls for up to 500 × 10 ms.
  for (int i = 0; i < 500 && probe.exported() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(probe.exported(), 2u);
}

TEST(BatchSpanProcessorTest, AFullQueueDropsAndShutdownFlushes) {
  ExporterProbe probe;
  BatchSpanProcessor processor(std::move(probe.exporter), {2, 1h, 10});
  for (int i = 0; i < 5; ++i) processor.onEnd(span("x"));
  // A queue of two accepts the first two spans and drops the other three.
  EXPECT_EQ(processor.droppedSpans(), 3u);
  processor.shutdown();
  EXPECT_EQ(probe.exported(), 2u);
  // After shutdown, new spans are neither queued nor exported.
  processor.onEnd(span("late"));
  processor.forceFlush();
  EXPECT_EQ(probe.exported(), 2u);
}

TEST(BatchSpanProcessorTest, SpansReachAPluggedInExporterThroughTheProvider) {
  ExporterProbe probe;
  auto store = probe.store;
  TraceProvider::getInstance().configure(makeDefaultSpanProcessor(std::move(probe.exporter)),
                                         getDefaultTesselResource());
  { ScopedSpan compile("vexil.core", "compile_vesl()", {{"size", std::int64_t{12}}}); }
  // The ScopedSpan ended when its block closed. Flushing exports it before the global provider is
  // disabled.
  TraceProvider::getInstance().forceFlush();
  TraceProvider::getInstance().disable();
  std::lock_guard<std::mutex> lock(store->mutex);
  ASSERT_EQ(store->spans.size(), 1u);
  EXPECT_EQ(store->spans[0].name, "compile_vesl()");
  EXPECT_EQ(store->spans[0].resource->at("service.name"), AttributeValue(std::string("tessel")));
}

}  // namespace
}  // namespace vexil::tracing
