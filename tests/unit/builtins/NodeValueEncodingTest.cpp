// The data words of compile-time node values at the edges of their ranges,
// and the write rules of the forms no node map of a node-writing target
// exercises (fast writes of 64-bit and float nodes, trap writes of
// frequency and phase nodes).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtins/CustomFunctionsException.hpp"
#include "builtins/NodeValueEncoding.hpp"
#include "device/NodeMap.hpp"

namespace vexil::builtin {
namespace {

// Wraps a double as a plain compile-time constant, the form encodeNodeValue reads.
EvalResultValue number(double value) {
  return EvalResultValue(TYPE_CONST, SUBTYPE_NONE, Value(value));
}

TEST(NodeValueEncoding, WordsAtTheEdgesOfEachType) {
  struct Case {
    std::int32_t type;
    double value;
    std::uint32_t low;
    std::uint32_t high;
    bool precisionLost;
  };
  // With a 2 GHz clock, 2e9 Hz encodes as 2^48, high word 0x10000, and -1e9 Hz as -2^47, high word
  // 0xFFFF8000.
  constexpr double kClock = 2.0e9;
  // Integer words accept both the signed and the unsigned 32-bit range, from -2^31 up to 2^32 - 1.
  // Fractions are cut toward zero and flagged, so -2.75 becomes -2 in a 64-bit word. A phase of
  // 180 degrees encodes as 2^22.
  const std::vector<Case> cases = {
      {NodeValueType::Integer, 2147483647.0, 0x7FFFFFFF, 0, false},
      {NodeValueType::Integer, -2147483648.0, 0x80000000, 0, false},
      {NodeValueType::Integer, 4294967295.0, 0xFFFFFFFF, 0, false},
      {NodeValueType::Integer, -0.5, 0, 0, true},
      {NodeValueType::Long, -0x1p63, 0, 0x80000000, false},
      {NodeValueType::Long, 0x1p62 + 0.0, 0, 0x40000000, false},
      {NodeValueType::Long, -2.75, 0xFFFFFFFE, 0xFFFFFFFF, true},
      {NodeValueType::Float, -2.0, 0xC0000000, 0, false},
      {NodeValueType::Float, INFINITY, 0x7F800000, 0, false},
      {NodeValueType::Double, -2.0, 0, 0xC0000000, false},
      {NodeValueType::Frequency, 2e9, 0, 0x10000, false},
      {NodeValueType::Frequency, -1e9, 0, 0xFFFF8000, false},
      {NodeValueType::Phase, 180, 0x400000, 0, false},
      {NodeValueType::Phase, -180, 0xFFC00000, 0, false},
  };
  for (const Case& c : cases) {
    // The last argument is the index an exception would report; none is expected here.
    const NodeWords words = encodeNodeValue(c.type, number(c.value), kClock, 1);
    EXPECT_EQ(words.low, c.low) << c.type << " " << c.value;
    EXPECT_EQ(words.high, c.high) << c.type << " " << c.value;
    EXPECT_EQ(words.precisionLost, c.precisionLost) << c.type << " " << c.value;
  }
}

TEST(NodeValueEncoding, ValuesBeyondTheWordAreValueErrors) {
  struct Case {
    std::int32_t type;
    double value;
    double clock;
  };
  // Each value lies one step past its type's range or is NaN. Float refuses 3.5e38 although it
  // accepted infinity above. A frequency needs a finite, positive clock, and 1e18 Hz at 1e9
  // overflows the word.
  const std::vector<Case> cases = {
      {NodeValueType::Integer, 4294967296.0, 1e9},
      {NodeValueType::Integer, -2147483649.0, 1e9},
      {NodeValueType::Long, 0x1p63, 1e9},
      {NodeValueType::Long, std::nan(""), 1e9},
      {NodeValueType::Float, 3.5e38, 1e9},
      {NodeValueType::Frequency, 1e6, -1.0},
      {NodeValueType::Frequency, 1e6, std::nan("")},
      {NodeValueType::Frequency, 1e6, 0.0},
      {NodeValueType::Frequency, 1e18, 1e9},
      {NodeValueType::Phase, 1e5, 1e9},
      {NodeValueType::Phase, std::nan(""), 1e9},
  };
  for (const Case& c : cases) {
    try {
      // The index 4 checks that the given position is passed through unchanged into the exception.
      encodeNodeValue(c.type, number(c.value), c.clock, 4);
      ADD_FAILURE() << "accepted " << c.type << " " << c.value;
    } catch (const CustomFunctionsValueException& e) {
      EXPECT_EQ(e.argumentIndex(), 4u);
    }
  }
}

TEST(NodeValueEncoding, FormsNoMapExercisesFollowTheirRules) {
  // A fast write takes no run-time value that needs converting first.
  EXPECT_EQ(nodeWriteRule(NodeValueType::Long, "").fastRuntimeRefusal, 0);
  EXPECT_EQ(nodeWriteRule(NodeValueType::Float, "").fastRuntimeRefusal, 127);
  EXPECT_EQ(nodeWriteRule(NodeValueType::Double, "").fastRuntimeRefusal, 127);
  // Trap writes of frequency and phase words: compile-time only, no factor.
  const NodeWriteRule& frequency = nodeWriteRule(NodeValueType::Frequency, "");
  EXPECT_EQ(frequency.trapCode, 2u);
  EXPECT_EQ(frequency.trapRuntimeRefusal, 127);
  EXPECT_FALSE(frequency.trapWritesFactor);
  const NodeWriteRule& phase = nodeWriteRule(NodeValueType::Phase, "");
  EXPECT_EQ(phase.trapCode, 3u);
  EXPECT_EQ(phase.trapRuntimeRefusal, 130);
  EXPECT_FALSE(phase.trapWritesFactor);
  // Type 6 with a name is refused with a value exception rather than given a rule.
  EXPECT_THROW(nodeWriteRule(6, "x"), CustomFunctionsValueException);
}

}  // namespace
}  // namespace vexil::builtin
