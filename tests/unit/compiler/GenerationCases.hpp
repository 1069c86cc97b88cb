#pragma once
// A table row of a program evaluated on a Tarvik (RASKKA) and a Monder
// (KELMDI) target: the entries it evaluates to on each and the messages it
// reports. Most programs differ between the two only in the unconditional
// branch, a brz on R0 on Tarvik targets and a jump on Monder targets.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "CompilerFixture.hpp"

namespace vexil::test {

struct GenerationCase {
  const char* name;
  const char* source;
  const char* tarvik;    // evaluated entries on RASKKA, one per line
  const char* monder;    // on KELMDI; null: as on RASKKA
  const char* messages;  // reported messages, one per line
};

inline std::ostream& operator<<(std::ostream& out, const GenerationCase& c) {
  return out << c.name;
}

inline std::string caseName(const ::testing::TestParamInfo<GenerationCase>& info) {
  return info.param.name;
}

// `configure` adjusts each fixture before the program is evaluated.
inline void expectOnBothGenerations(const GenerationCase& c,
                                    const std::function<void(CompilerFixture&)>& configure = {}) {
  for (const AwgDeviceType target : {AwgDeviceType::RASKKA, AwgDeviceType::KELMDI}) {
    CompilerFixture fixture(target);
    if (configure) configure(fixture);
    const char* expected = target == AwgDeviceType::KELMDI && c.monder ? c.monder : c.tarvik;
    EXPECT_EQ(fixture.evaluatedListing(c.source), expected) << c.source;
    EXPECT_EQ(fixture.messages(), c.messages) << c.source;
    EXPECT_EQ(fixture.thrown, "") << c.source;
  }
}

}  // namespace vexil::test
