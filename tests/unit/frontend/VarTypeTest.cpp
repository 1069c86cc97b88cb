/*
 * Checks how two variable types and two subtypes merge when an operator joins them, and how both
 * print. A 49-entry table feeds one parameterised test per ordered pair of the seven types, and a
 * separate test singles out pairs whose result depends on operand order. Values outside the
 * enumeration are thrown out as VarTypeException, whose message names the types through str, which
 * maps any unknown value to "notype" or "none".
 */
#include "frontend/VarType.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace vexil {
namespace {

// Short aliases keep each row of the table below on one aligned line.
constexpr VarType N = TYPE_NOTYPE;
constexpr VarType V = TYPE_VOID;
constexpr VarType R = TYPE_VAR;
constexpr VarType S = TYPE_STRING;
constexpr VarType C = TYPE_CONST;
constexpr VarType W = TYPE_WAVE;
constexpr VarType CV = TYPE_CVAR;

// Every cell of the table, written as the language's operators see it:
// {left, right, result}, rows in the order notype, void, var, string, const, cvar, wave.
struct CombineCase {
  VarType left;
  VarType right;
  VarType result;
};

// Seven rows of seven cover every ordered pair once; for example {C, S, W} makes const with string
// a wave while {S, C, S} keeps string.
const CombineCase kCombineCases[] = {
    {N, N, N},   {N, V, V},  {N, R, R},  {N, S, S},  {N, C, C},   {N, W, W},  {N, CV, CV},
    {V, N, V},   {V, V, V},  {V, R, R},  {V, S, S},  {V, C, R},   {V, W, W},  {V, CV, R},
    {R, N, R},   {R, V, V},  {R, R, R},  {R, S, S},  {R, C, R},   {R, W, W},  {R, CV, R},
    {S, N, S},   {S, V, V},  {S, R, R},  {S, S, S},  {S, C, S},   {S, W, W},  {S, CV, S},
    {C, N, C},   {C, V, V},  {C, R, R},  {C, S, W},  {C, C, C},   {C, W, W},  {C, CV, CV},
    {CV, N, CV}, {CV, V, V}, {CV, R, R}, {CV, S, W}, {CV, C, CV}, {CV, W, W}, {CV, CV, CV},
    {W, N, W},   {W, V, V},  {W, R, R},  {W, S, W},  {W, C, W},   {W, W, W},  {W, CV, W},
};

class CombineTable : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineTable, GivesTheTableEntry) {
  const CombineCase& c = GetParam();
  // Printing through str makes a failing cell readable by type names rather than numbers.
  EXPECT_EQ(combine(c.left, c.right), c.result)
      << str(c.left) << " op " << str(c.right) << " should be " << str(c.result);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, CombineTable, ::testing::ValuesIn(kCombineCases));

TEST(CombineTable, IsNotSymmetricWhereTheLanguageNeedsIt) {
  EXPECT_EQ(combine(C, S), W);
  EXPECT_EQ(combine(S, C), S);
  EXPECT_EQ(combine(W, R), R);
  EXPECT_EQ(combine(R, W), W);
  EXPECT_EQ(combine(V, R), R);
  EXPECT_EQ(combine(R, V), V);
}

TEST(CombineTable, RefusesValuesOutsideTheEnumeration) {
  struct Bad {
    int left;
    int right;
    const char* message;
  };
  // The values 7, 9 and -1 all appear as "notype" in the message, the same fallback str gives
  // further down.
  const Bad cases[] = {
      {7, C, "can't combine variables of type notype and const"},
      {R, 9, "can't combine variables of type var and notype"},
      {-1, -1, "can't combine variables of type notype and notype"},
  };
  for (const Bad& c : cases) {
    try {
      combine(static_cast<VarType>(c.left), static_cast<VarType>(c.right));
      ADD_FAILURE() << "no exception for " << c.left << ", " << c.right;
    } catch (const VarTypeException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CombineSubType, FollowsThePrecedenceArgThenBool) {
  // ARG beats every subtype and BOOL beats VECT and NONE, yet two VECT operands give NONE rather
  // than VECT.
  const std::tuple<VarSubType, VarSubType, VarSubType> cases[] = {
      {SUBTYPE_NONE, SUBTYPE_NONE, SUBTYPE_NONE}, {SUBTYPE_NONE, SUBTYPE_BOOL, SUBTYPE_BOOL},
      {SUBTYPE_VECT, SUBTYPE_NONE, SUBTYPE_VECT}, {SUBTYPE_VECT, SUBTYPE_BOOL, SUBTYPE_BOOL},
      {SUBTYPE_ARG, SUBTYPE_VECT, SUBTYPE_ARG},   {SUBTYPE_BOOL, SUBTYPE_ARG, SUBTYPE_ARG},
      {SUBTYPE_VECT, SUBTYPE_VECT, SUBTYPE_NONE}, {SUBTYPE_BOOL, SUBTYPE_BOOL, SUBTYPE_BOOL},
  };
  for (const auto& [left, right, result] : cases) {
    EXPECT_EQ(combine(left, right), result) << str(left) << ", " << str(right);
  }
}

TEST(VarTypeNames, AreTheLanguageKeywords) {
  EXPECT_EQ(str(TYPE_NOTYPE), "notype");
  EXPECT_EQ(str(TYPE_VOID), "void");
  EXPECT_EQ(str(TYPE_VAR), "var");
  EXPECT_EQ(str(TYPE_STRING), "string");
  EXPECT_EQ(str(TYPE_CONST), "const");
  EXPECT_EQ(str(TYPE_WAVE), "wave");
  EXPECT_EQ(str(TYPE_CVAR), "cvar");
  // Values outside the enumeration, above or below it, print as "notype".
  EXPECT_EQ(str(static_cast<VarType>(9)), "notype");
  EXPECT_EQ(str(static_cast<VarType>(-3)), "notype");

  EXPECT_EQ(str(SUBTYPE_NONE), "none");
  EXPECT_EQ(str(SUBTYPE_BOOL), "bool");
  EXPECT_EQ(str(SUBTYPE_ARG), "arg");
  EXPECT_EQ(str(SUBTYPE_VECT), "vect");
  EXPECT_EQ(str(static_cast<VarSubType>(4)), "none");
}

TEST(VarTypeException, EmptyMessageHasADefaultText) {
  // An empty message is replaced by the fixed default text; any other message is kept unchanged.
  EXPECT_STREQ(VarTypeException("").what(), "VarType Exception");
  EXPECT_STREQ(VarTypeException("boom").what(), "boom");
}

}  // namespace
}  // namespace vexil
