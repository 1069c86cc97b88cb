/*
 * Checks that spans from ScopedSpan reach a configured SpanProcessor only while the TraceProvider
 * singleton is enabled. RecordingProcessor writes every ended span, flush and shutdown into a
 * shared Recorded, which the test keeps after the provider takes the processor. The fixture's
 * configure installs a fresh processor with the default resource. TearDown disables the provider
 * so that the next test starts with tracing off.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ScopedSpan.hpp"
#include "foundation/TraceProvider.hpp"
#include "foundation/Version.hpp"

namespace vexil::tracing {
namespace {

// Taken before any test runs, so before any test configures tracing.
const bool kEnabledAtLoad = TraceProvider::getInstance().isEnabled();
// Like kEnabledAtLoad, this is computed during static initialisation, before main runs any test.
const bool kProviderAtLoad = TraceProvider::getInstance().getProvider() != nullptr;

// Shared between the test and the processor through shared_ptr, so the counts stay readable after
// the provider owns the processor.
struct Recorded {
  std::vector<SpanData> spans;
  int flushes = 0;
  int shutdowns = 0;
};

class RecordingProcessor : public SpanProcessor {
 public:
  explicit RecordingProcessor(std::shared_ptr<Recorded> recorded)
      : recorded_(std::move(recorded)) {}
  void onEnd(SpanData span) override { recorded_->spans.push_back(std::move(span)); }
  void forceFlush() override { ++recorded_->flushes; }
  void shutdown() override { ++recorded_->shutdowns; }

 private:
  std::shared_ptr<Recorded> recorded_;
};

TEST(TracingOffTest, NothingEnablesTracing) {
  EXPECT_FALSE(kEnabledAtLoad);
  EXPECT_FALSE(kProviderAtLoad);
}

class TracingTest : public testing::Test {
 protected:
  // Each call installs a new processor; the returned Recorded is the only view of what that
  // processor received.
  std::shared_ptr<Recorded> configure() {
    auto recorded = std::make_shared<Recorded>();
    TraceProvider::getInstance().configure(std::make_unique<RecordingProcessor>(recorded),
                                           getDefaultTesselResource());
    return recorded;
  }
  void TearDown() override { TraceProvider::getInstance().disable(); }
};

TEST_F(TracingTest, DisabledSpanRecordsNothing) {
  auto recorded = configure();
  auto& provider = TraceProvider::getInstance();
  // disable keeps the provider object, so this test checks the enabled flag alone and not a
  // missing provider.
  provider.disable();
  {
    ScopedSpan span("vexil.core", "compile_vesl()", {{"size", 12}});
    EXPECT_FALSE(span.isRecording());
    EXPECT_EQ(currentSpanId(), 0u);
  }
  // While tracing is disabled, forceFlush and shutdown do not reach the processor, as the zero
  // counts show.
  provider.forceFlush();
  provider.shutdown();
  EXPECT_TRUE(recorded->spans.empty());
  EXPECT_EQ(recorded->flushes, 0);
  EXPECT_EQ(recorded->shutdowns, 0);
  EXPECT_NE(provider.getProvider(), nullptr) << "disable keeps the provider";
}

TEST_F(TracingTest, EnabledSpanIsDeliveredWhenItEnds) {
  auto recorded = configure();
  std::uint64_t insideId = 0;
  {
    ScopedSpan span("vexil.core", "compile_vesl()",
                    {{"code.size", std::uint64_t{120}},
                     {"devtype", "VANTOR8"},
                     {"index", 0},
                     {"ratio", 0.5},
                     {"flag", true}});
    EXPECT_TRUE(span.isRecording());
    insideId = currentSpanId();
    EXPECT_NE(insideId, 0u);
    // A span is handed to the processor only when it ends, not while it is open.
    EXPECT_TRUE(recorded->spans.empty());
  }
  // Leaving the scope brings the current span id back to 0, the value that means no span is
  // active.
  EXPECT_EQ(currentSpanId(), 0u);
  ASSERT_EQ(recorded->spans.size(), 1u);
  const auto& span = recorded->spans.front();
  EXPECT_EQ(span.tracerName, "vexil.core");
  EXPECT_EQ(span.name, "compile_vesl()");
  EXPECT_EQ(span.spanId, insideId);
  EXPECT_EQ(span.parentSpanId, 0u);
  EXPECT_EQ(span.attributes.at("code.size"), AttributeValue(std::uint64_t{120}));
  EXPECT_EQ(span.attributes.at("devtype"), AttributeValue(std::string("VANTOR8")));
  // A plain int literal is stored as int32, while the uint64 argument keeps its type, so each
  // attribute's type follows its argument.
  EXPECT_EQ(span.attributes.at("index"), AttributeValue(std::int32_t{0}));
  EXPECT_EQ(span.attributes.at("ratio"), AttributeValue(0.5));
  EXPECT_EQ(span.attributes.at("flag"), AttributeValue(true));
  ASSERT_NE(span.resource, nullptr);
  EXPECT_EQ(*span.resource, getDefaultTesselResource());

  TraceProvider::getInstance().forceFlush();
  TraceProvider::getInstance().shutdown();
  EXPECT_EQ(recorded->flushes, 1);
  EXPECT_EQ(recorded->shutdowns, 1);
}

// The inner span ends first and so is recorded first. Its parent id is the outer span's id, and
// the current id returns to the outer one when the inner scope closes.
TEST_F(TracingTest, NestedSpansFormAChain) {
  auto recorded = configure();
  {
    ScopedSpan outer("t", "outer");
    const auto outerId = currentSpanId();
    {
      ScopedSpan inner("t", "inner");
      EXPECT_NE(currentSpanId(), outerId);
    }
    EXPECT_EQ(currentSpanId(), outerId);
  }
  ASSERT_EQ(recorded->spans.size(), 2u);
  EXPECT_EQ(recorded->spans[0].name, "inner");
  EXPECT_EQ(recorded->spans[1].name, "outer");
  EXPECT_EQ(recorded->spans[0].parentSpanId, recorded->spans[1].spanId);
}

TEST_F(TracingTest, ReconfiguringSwitchesTheDestination) {
  auto first = configure();
  // The second configure replaces the first processor, so only the second Recorded sees the span.
  auto second = configure();
  { ScopedSpan span("t", "after"); }
  EXPECT_TRUE(first->spans.empty());
  EXPECT_EQ(second->spans.size(), 1u);
}

TEST(TracingResourceTest, DefaultResourceNamesTheProduct) {
  // The commit hash comes from TesselVersion, so only the other three entries are fixed text.
  const AttributeMap expected = {
      {"service.name", std::string("tessel")},
      {"service.namespace", std::string("vexil")},
      {"service.version", std::string("24.04")},
      {"service.commitHash", std::string(TesselVersion::commitHash)},
  };
  EXPECT_EQ(getDefaultTesselResource(), expected);
}

}  // namespace
}  // namespace vexil::tracing
