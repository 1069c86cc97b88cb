/*
 * Tests EvalResults and the value list it holds. Every setValue overload must leave exactly one
 * value and keep the returned flag, name and assembler entries as they were. The tests also cover
 * the empty and typed constructors and the order of addAssembler. For EvalValues they check that
 * order and contents hold when the single inline value moves out as the list grows, whether
 * appendElements moves the source or copies it. Out-of-range at and a range insert must throw
 * without changing the list.
 */
#include "codegen/EvalResults.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexil {
namespace {

// The register number equals the given number, so registersOf reads back the order in which values
// were added.
EvalResultValue valueOf(VarType type, int number) {
  return EvalResultValue(type, SUBTYPE_NONE, Value(std::int32_t{number}), number);
}

// A result holding three values and the other fields filled, so an overload
// that appended or touched other fields would show.
EvalResults filledResult() {
  EvalResults result;
  result.values = {valueOf(TYPE_VAR, 1), valueOf(TYPE_CONST, 2), valueOf(TYPE_CVAR, 3)};
  result.returned = true;
  result.name = "a + b";
  // This is the one assembler entry that every SetValue case later checks is still the only one.
  result.addAssembler(AsmList::Asm(7, Assembler(Assembler::NOP), 3, nullptr, false));
  return result;
}

// Each row gives a name used in failure messages, a call to one overload, and the fields the
// single resulting value must have.
struct SetValueCase {
  const char* overload;
  std::function<void(EvalResults&)> call;
  VarType type;
  VarSubType subType;
  Value value;
  int reg;  // -1: no register
};

class SetValue : public ::testing::TestWithParam<SetValueCase> {};

TEST_P(SetValue, ReplacesAllValuesByExactlyOne) {
  const SetValueCase& c = GetParam();
  EvalResults result = filledResult();
  c.call(result);

  ASSERT_EQ(result.values.size(), 1u) << c.overload;
  const EvalResultValue& v = result.values.front();
  EXPECT_EQ(v.varType, c.type) << c.overload;
  EXPECT_EQ(v.subType, c.subType) << c.overload;
  EXPECT_EQ(v.value.valueType, c.value.valueType) << c.overload;
  // The value is compared only when one is expected. For cases that expect Value(), only the None
  // type is checked.
  if (c.value.valueType != Value::None) {
    EXPECT_TRUE(v.value == c.value) << c.overload;
  }
  // AsmRegister(-1) is the expected "no register", as in the "type" and "double" cases.
  EXPECT_EQ(v.reg, AsmRegister(c.reg)) << c.overload;
  // Nothing else changes.
  EXPECT_TRUE(result.returned);
  EXPECT_EQ(result.name, "a + b");
  EXPECT_EQ(result.asmEntries.size(), 1u);
}

// The overloads that take no type ("double" and "Value") must produce TYPE_CONST. The text
// overload must produce a string Value.
const SetValueCase kSetValueCases[] = {
    {"EvalResultValue",
     [](EvalResults& r) { r.setValue(EvalResultValue(TYPE_WAVE, SUBTYPE_VECT, Value(4), 9)); },
     TYPE_WAVE, SUBTYPE_VECT, Value(4), 9},
    {"type", [](EvalResults& r) { r.setValue(TYPE_VOID); }, TYPE_VOID, SUBTYPE_NONE, Value(), -1},
    {"type, reg", [](EvalResults& r) { r.setValue(TYPE_VAR, 12); }, TYPE_VAR, SUBTYPE_NONE, Value(),
     12},
    {"type, value", [](EvalResults& r) { r.setValue(TYPE_CVAR, Value(2.5)); }, TYPE_CVAR,
     SUBTYPE_NONE, Value(2.5), -1},
    {"type, value, reg", [](EvalResults& r) { r.setValue(TYPE_VAR, Value(0), 5); }, TYPE_VAR,
     SUBTYPE_NONE, Value(0), 5},
    {"type, sub, value", [](EvalResults& r) { r.setValue(TYPE_CONST, SUBTYPE_BOOL, Value(1.0)); },
     TYPE_CONST, SUBTYPE_BOOL, Value(1.0), -1},
    {"type, sub, value, reg",
     [](EvalResults& r) { r.setValue(TYPE_VAR, SUBTYPE_BOOL, Value(), 8); }, TYPE_VAR, SUBTYPE_BOOL,
     Value(), 8},
    {"type, text", [](EvalResults& r) { r.setValue(TYPE_STRING, std::string("hello")); },
     TYPE_STRING, SUBTYPE_NONE, Value("hello"), -1},
    {"double", [](EvalResults& r) { r.setValue(0.25); }, TYPE_CONST, SUBTYPE_NONE, Value(0.25), -1},
    {"Value", [](EvalResults& r) { r.setValue(Value("w1")); }, TYPE_CONST, SUBTYPE_NONE,
     Value("w1"), -1},
};

// Produces one test instance per row of kSetValueCases.
INSTANTIATE_TEST_SUITE_P(AllOverloads, SetValue, ::testing::ValuesIn(kSetValueCases));

TEST(EvalResults, StartsEmptyOrWithOneValueOfAKind) {
  EvalResults empty;
  EXPECT_TRUE(empty.values.empty());
  EXPECT_TRUE(empty.asmEntries.empty());
  EXPECT_FALSE(empty.returned);
  EXPECT_EQ(empty.node, nullptr);
  EXPECT_EQ(empty.waveform, nullptr);
  EXPECT_EQ(empty.element, nullptr);

  // The typed constructor adds one value with no Value and an invalid register.
  EvalResults typed(TYPE_VOID);
  ASSERT_EQ(typed.values.size(), 1u);
  EXPECT_EQ(typed.values[0].varType, TYPE_VOID);
  EXPECT_EQ(typed.values[0].value.valueType, Value::None);
  EXPECT_FALSE(typed.values[0].reg.isValid());
}

TEST(EvalResults, AddAssemblerKeepsProgramOrder) {
  EvalResults result;
  // The ids are deliberately unsorted, so the test proves that entries keep the order of the calls
  // rather than being sorted by id.
  for (int id : {4, 2, 9}) {
    result.addAssembler(AsmList::Asm(id, Assembler(Assembler::NOP), 1, nullptr, false));
  }
  ASSERT_EQ(result.asmEntries.size(), 3u);
  EXPECT_EQ(result.asmEntries[0].id, 4);
  EXPECT_EQ(result.asmEntries[1].id, 2);
  EXPECT_EQ(result.asmEntries[2].id, 9);
}

// Registers of the values, in order.
std::vector<int> registersOf(const EvalValues& values) {
  std::vector<int> out;
  for (const EvalResultValue& value : values) out.push_back(static_cast<int>(value.reg));
  return out;
}

EvalValues valuesFrom(int first, int count) {
  EvalValues values;
  for (int i = 0; i < count; ++i) values.push_back(valueOf(TYPE_VAR, first + i));
  return values;
}

std::vector<int> sequence(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// A single value lives inside the list and moves out when a second comes:
// every way of filling and appending must keep order and contents across
// that change, taken or copied.
TEST(EvalValues, KeepOrderAcrossTheInlineValueAndAppends) {
  // Sizes 0, 1, 2 and 5 on each side cover an empty list, a single inline value, and lists that
  // have moved out, in every combination.
  for (int front : {0, 1, 2, 5}) {
    for (int back : {0, 1, 2, 5}) {
      for (bool owned : {false, true}) {
        EvalValues to = valuesFrom(1, front);
        EvalValues from = valuesFrom(100, back);
        // With owned set, the source is emptied. Without it, the source keeps all of its back
        // values.
        appendElements(to, from, owned);
        std::vector<int> expected = sequence(1, front);
        for (int reg : sequence(100, back)) expected.push_back(reg);
        EXPECT_EQ(registersOf(to), expected) << front << " " << back << " " << owned;
        EXPECT_EQ(from.size(), owned ? 0u : static_cast<std::size_t>(back));

        // A plain std::vector as the target must also take the appended values. Only its size is
        // checked.
        std::vector<EvalResultValue> plain(static_cast<std::size_t>(front), valueOf(TYPE_VAR, 0));
        EvalValues source = valuesFrom(100, back);
        appendElements(plain, source, owned);
        EXPECT_EQ(plain.size(), static_cast<std::size_t>(front + back));
      }
    }
  }
  EvalValues self = valuesFrom(7, 1);
  // The argument is the inline value itself, which moves out when the second value arrives, so
  // both copies must still read 7.
  self.emplace_back(self.front());  // refers to the value that moves out
  EXPECT_EQ(registersOf(self), (std::vector<int>{7, 7}));
  // assign shrinks the list back to one value and replaces its contents.
  self.assign(1, valueOf(TYPE_VAR, 3));
  EXPECT_EQ(registersOf(self), (std::vector<int>{3}));
  EXPECT_THROW(static_cast<void>(self.at(1)), std::out_of_range);
  const EvalValues more = valuesFrom(20, 2);
  // A range insert throws std::logic_error, and the following check confirms the list is left as
  // it was.
  EXPECT_THROW(self.insert(self.begin(), more.begin(), more.end()), std::logic_error);
  EXPECT_EQ(registersOf(self), (std::vector<int>{3}));
}

TEST(EvalResultValue, FromATextHoldsAStringValueWithoutRegister) {
  EvalResultValue wave(TYPE_WAVE, "w_3");
  EXPECT_EQ(wave.varType, TYPE_WAVE);
  EXPECT_EQ(wave.subType, SUBTYPE_NONE);
  EXPECT_EQ(wave.value.valueType, Value::String);
  EXPECT_EQ(wave.value.toString(), "w_3");
  EXPECT_FALSE(wave.reg.isValid());
}

}  // namespace
}  // namespace vexil
