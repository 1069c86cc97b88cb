/*
 * Tests the function records that a Resources scope keeps. They cover how a record's declared
 * argument text is matched against a call's text, how overloads are refused or picked across
 * nested scopes, how parameters are declared into the record's own scope, and how resetScope
 * rebuilds that scope. Var, const and cvar compare as one kind, so overloads can differ only at
 * their string and wave positions. Each fixture test adds records to the global scope with
 * addFunction, then checks the record's fields and scope, and any error message caught by
 * thrownMessage.
 */
#include "frontend/Function.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResourcesTestSupport.hpp"

namespace vexil {
namespace {

using testing::CompilationScopes;
using testing::thrownMessage;

// Each test gets its own CompilationScopes. scopes.constants is expected as the static scope of
// every function scope that addFunction creates.
class FunctionTest : public ::testing::Test {
 protected:
  CompilationScopes scopes;
  // This is initialised from scopes, which works because members initialise in declaration order.
  // Moving global above scopes would read an unbuilt member.
  Resources::Ptr global = scopes.global;
};

TEST(ArgumentTypeTexts, VarConstAndCvarAreOneType) {
  // One matching case: the record's declared argument text, the call's text, and whether they are
  // expected to fit.
  struct Case {
    const char* declared;
    const char* call;
    bool fits;
  };
  // Worked cases: "(var, const)" fits "(cvar, cvar)" because all three numeric kinds compare
  // equal. "(var)" fits neither "" nor "(var, var)" because the counts differ. "(wave)" against
  // "(string)" differs in kind.
  const Case cases[] = {
      {"(cvar, string)", "(var, string)", true},
      {"(cvar, string)", "(const, string)", true},
      {"(var, const)", "(cvar, cvar)", true},
      {"(wave)", "(string)", false},
      {"(var)", "", false},
      {"(var)", "(var, var)", false},
      {"(string, wave)", "(string, wave)", true},
      // Without parameters a record fits every text; the call reports the count.
      {"()", "(var, wave)", true},
      {"()", "", true},
  };
  for (const Case& c : cases) {
    // The record has no defining scope (an empty weak_ptr). Matching reads only the name and the
    // argument text.
    Resources::Function record("f", c.declared, TYPE_VOID, std::weak_ptr<Resources>());
    EXPECT_EQ(record.sameArgString(c.call), c.fits) << c.declared << " vs " << c.call;
    // isSame needs both the name and the text to fit, so the "g" check below fails for every case,
    // including those whose text fits.
    EXPECT_EQ(record.isSame("f", c.call), c.fits);
    EXPECT_FALSE(record.isSame("g", c.call));
  }
}

// "(const)" collides with "(var)" although the return types differ, so the return type takes no
// part in the overload check.
TEST_F(FunctionTest, OverloadsMustDifferInStringsOrWaves) {
  global->addFunction("f", "(var)", TYPE_VOID);
  EXPECT_EQ(thrownMessage([&] { global->addFunction("f", "(const)", TYPE_VAR); }),
            "tried to define 'f' but it is already defined");
  global->addFunction("f", "(string)", TYPE_VOID);
  // functions keeps records in insertion order. Index 0 is the first "(var)" record with its void
  // return, which shows the refused TYPE_VAR record was never stored.
  EXPECT_EQ(global->functions.size(), 2u);
  EXPECT_EQ(global->functions[0]->returnType, TYPE_VOID);
}

// A "()" record fits every call text, so any later overload of the same name reads as already
// defined.
TEST_F(FunctionTest, AFunctionWithoutParametersBlocksLaterOverloads) {
  global->addFunction("f", "()", TYPE_VOID);
  EXPECT_EQ(thrownMessage([&] { global->addFunction("f", "(var)", TYPE_VOID); }),
            "tried to define 'f' but it is already defined");
}

// getFunction returns the first record, in definition order, whose text fits. "(const)" and
// "(cvar)" reach the "(var)" record. The empty text skips it on count and reaches the "()" record.
// An unknown name gives nullptr.
TEST_F(FunctionTest, LookupPicksTheEarliestFittingRecord) {
  auto withVar = global->addFunction("f", "(var)", TYPE_VOID);
  auto without = global->addFunction("f", "()", TYPE_VOID);
  EXPECT_EQ(global->getFunction("f", "(const)"), withVar);
  EXPECT_EQ(global->getFunction("f", "(cvar)"), withVar);
  EXPECT_EQ(global->getFunction("f", ""), without);
  EXPECT_EQ(global->getFunction("g", "(var)"), nullptr);
}

// Lookup climbs from deeper through inner to global. innerRecord is found for "(const, const)"
// although the global "(var, const)" record fits too.
TEST_F(FunctionTest, TheInnermostScopeWinsAndAlternativesListItFirst) {
  global->addFunction("f", "(var, const)", TYPE_VOID);
  global->addFunction("f", "(string)", TYPE_VOID);
  auto inner = global->createSubScope("block");
  auto innerRecord = inner->addFunction("f", "(var, var)", TYPE_VAR);
  auto deeper = inner->createSubScope("block");

  EXPECT_EQ(deeper->getFunction("f", "(const, const)"), innerRecord);
  // Signatures are listed from the innermost scope holding records outward, in definition order
  // within a scope. deeper itself contributes none.
  EXPECT_EQ(deeper->getPossibleFunctions("f"),
            (std::vector<std::string>{"f(var, var)", "f(var, const)", "f(string)"}));
  EXPECT_TRUE(deeper->getPossibleFunctions("g").empty());
}

// An empty text asks by name alone. functionExists also searches parent scopes, while
// functionExistsInScope checks only the scope it is called on.
TEST_F(FunctionTest, ExistenceByNameAloneOrWithTypes) {
  global->addFunction("f", "(wave)", TYPE_VOID);
  auto inner = global->createSubScope("block");
  EXPECT_TRUE(inner->functionExists("f", ""));
  EXPECT_TRUE(inner->functionExists("f", "(wave)"));
  EXPECT_FALSE(inner->functionExists("f", "(string)"));
  EXPECT_FALSE(inner->functionExistsInScope("f", "(wave)"));
  EXPECT_TRUE(global->functionExistsInScope("f", "(wave)"));
  EXPECT_FALSE(inner->functionExists("g", ""));
}

// hasMain counts only records defined directly in the scope, so both a sub-scope and main's own
// function scope answer false.
TEST_F(FunctionTest, HasMainLooksAtTheScopesOwnRecordsOnly) {
  EXPECT_FALSE(global->hasMain());
  auto main = global->addFunction("main", "()", TYPE_VOID);
  EXPECT_TRUE(global->hasMain());
  EXPECT_FALSE(global->createSubScope("block")->hasMain());
  EXPECT_FALSE(main->scope->hasMain());
}

// addFunction names the new function scope by the bare name. Compare resetScope below, which names
// it by name plus argument text. The body and the recorded arguments start empty.
TEST_F(FunctionTest, TheRecordOwnsAFunctionScopeBelowTheDefiningScope) {
  auto record = global->addFunction("f", "(var)", TYPE_WAVE);
  EXPECT_EQ(record->name, "f");
  EXPECT_EQ(record->argString, "(var)");
  EXPECT_EQ(record->scope->name, "f");
  EXPECT_EQ(record->scope->parent.lock(), global);
  EXPECT_EQ(record->scope->returnType, TYPE_WAVE);
  EXPECT_EQ(record->scope->staticScope, scopes.constants);
  EXPECT_EQ(record->body, nullptr);
  EXPECT_TRUE(record->arguments.empty());
}

// ---- Parameters ----

TEST_F(FunctionTest, ParametersAreDeclaredAsArgumentsAndRecorded) {
  // addArgument both appends to record->arguments and declares the variable in record->scope. The
  // test checks the two copies separately.
  auto record = global->addFunction("f", "(var, string, const, wave, cvar)", TYPE_VAR);
  const std::pair<const char*, VarType> parameters[] = {
      {"a", TYPE_VAR}, {"s", TYPE_STRING}, {"c", TYPE_CONST}, {"w", TYPE_WAVE}, {"n", TYPE_CVAR}};
  for (const auto& [name, type] : parameters) record->addArgument(name, type);

  ASSERT_EQ(record->arguments.size(), 5u);
  for (std::size_t i = 0; i < record->arguments.size(); ++i) {
    const Resources::Variable& argument = record->arguments[i];
    EXPECT_EQ(argument.name, parameters[i].first);
    EXPECT_EQ(argument.varType, parameters[i].second);
    EXPECT_TRUE(argument.isSet);
    // The record's copy keeps SUBTYPE_NONE for every parameter, even where the scope's copy
    // carries SUBTYPE_ARG, as checked below.
    EXPECT_EQ(argument.subType, SUBTYPE_NONE);
    EXPECT_EQ(argument.value.valueType, Value::None);
    EXPECT_FALSE(argument.reg.isValid());

    // ASSERT stops this iteration before a null declaration could be dereferenced.
    const Resources::Variable* declared = record->scope->getVariable(parameters[i].first);
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->varType, parameters[i].second);
    EXPECT_TRUE(declared->isSet);
  }
  // A var parameter keeps sub-kind none; the others carry arg.
  EXPECT_EQ(record->scope->getVariableSubType("a"), SUBTYPE_NONE);
  EXPECT_EQ(record->scope->getVariableSubType("c"), SUBTYPE_ARG);
}

// A var parameter is refused when the return type is const. The failed call leaves arguments
// empty, while void and var returns accept it.
TEST_F(FunctionTest, VarParametersNeedAVarOrVoidFunction) {
  auto constFunction = global->addFunction("g", "(var)", TYPE_CONST);
  EXPECT_EQ(thrownMessage([&] { constFunction->addArgument("x", TYPE_VAR); }),
            "function 'g' can't have a var argument with a const return value");
  EXPECT_TRUE(constFunction->arguments.empty());
  global->addFunction("h", "(var)", TYPE_VOID)->addArgument("x", TYPE_VAR);
  global->addFunction("k", "(var)", TYPE_VAR)->addArgument("x", TYPE_VAR);
}

// addFunction accepted "(void)" as text. addArgument is where the type is checked against the five
// value types, with a message naming the type, function and parameter.
TEST_F(FunctionTest, ParametersOfNoValueTypeAreRefused) {
  auto record = global->addFunction("f", "(void)", TYPE_VOID);
  EXPECT_EQ(thrownMessage([&] { record->addArgument("p", TYPE_VOID); }),
            "invalid argument type void in function 'f'; expects argument 'p' to be const, "
            "cvar, string, wave or var");
  EXPECT_EQ(thrownMessage([&] { record->addArgument("q", TYPE_NOTYPE); }),
            "invalid argument type notype in function 'f'; expects argument 'q' to be const, "
            "cvar, string, wave or var");
}

TEST_F(FunctionTest, ARepeatedParameterNameFailsAndKeepsTheEarlierOnes) {
  auto record = global->addFunction("f", "(const, const, const)", TYPE_VOID);
  // The tree is built by hand in the shape of a parameter list of const a, const a, const b.
  auto list = makeExpression(ePARAMLIST);
  for (const char* name : {"a", "a", "b"}) {
    auto parameter = makeExpression(eVARIABLETYPE);
    parameter->text = name;
    parameter->varType = TYPE_CONST;
    list->children.push_back(parameter);
  }
  // addArguments declares the children in order and stops at the first duplicate. The first "a"
  // stays, nothing is rolled back, and "b" is never reached.
  EXPECT_EQ(thrownMessage([&] { record->addArguments(list); }),
            "tried to define 'a' but it is already defined");
  ASSERT_EQ(record->arguments.size(), 1u);
  EXPECT_EQ(record->arguments[0].name, "a");
  EXPECT_FALSE(record->scope->variableExistsInScope("b"));
}

TEST_F(FunctionTest, ASingleParameterNodeAndATypeWithoutName) {
  auto record = global->addFunction("f", "(string)", TYPE_VOID);
  auto parameter = makeExpression(eVARIABLETYPE);
  parameter->varType = TYPE_STRING;  // written as a type alone: empty name
  // A lone eVARIABLETYPE node not wrapped in a list is accepted, and a null pointer adds nothing.
  // The nameless parameter is declared under the empty name.
  record->addArguments(parameter);
  record->addArguments(nullptr);
  ASSERT_EQ(record->arguments.size(), 1u);
  EXPECT_EQ(record->arguments[0].name, "");
  EXPECT_EQ(record->scope->getVariableType(""), TYPE_STRING);
}

TEST_F(FunctionTest, TheBodyIsAPrivateCopy) {
  auto record = global->addFunction("f", "()", TYPE_VOID);
  auto body = makeExpression(eSTMTLIST);
  body->children.push_back(makeExpression(eVALUE));
  body->children[0]->value = 4;
  // addBody stores a deep copy: the root and the child are new nodes, so setting the source's
  // value to 5 leaves the record's body at 4.
  record->addBody(body);
  ASSERT_NE(record->body, nullptr);
  EXPECT_NE(record->body, body);
  EXPECT_NE(record->body->children[0], body->children[0]);
  body->children[0]->value = 5;
  EXPECT_EQ(record->body->children[0]->value, 4);
}

// resetScope replaces the scope with a new one under the same parent and return type. It keeps the
// return value and return register, drops locals and sub-scopes, and redeclares the parameters in
// their order.
TEST_F(FunctionTest, ResetScopeStartsAFreshScopeWithOnlyTheParameters) {
  auto record = global->addFunction("f", "(var, const)", TYPE_VAR);
  record->addArgument("a", TYPE_VAR);
  record->addArgument("c", TYPE_CONST);
  Resources::Ptr old = record->scope;
  // State placed in the old scope so the test can see which parts survive the reset.
  old->addCvar("local", 1.0);
  old->createSubScope("body");
  old->setReturnValue(Value(3));
  old->setReturnReg(17);

  record->resetScope();
  const Resources::Ptr& fresh = record->scope;
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->name, "f(var, const)");
  EXPECT_EQ(fresh->parent.lock(), global);
  EXPECT_EQ(fresh->returnType, TYPE_VAR);
  EXPECT_EQ(fresh->returnValue.toInt(), 3);
  EXPECT_EQ(fresh->getReturnReg(), 17);
  EXPECT_TRUE(fresh->subScopes.empty());
  ASSERT_EQ(fresh->variables.size(), 2u);
  EXPECT_EQ(fresh->variables[0].name, "a");
  EXPECT_EQ(fresh->variables[1].name, "c");
  EXPECT_FALSE(fresh->variableExists("local"));
  // Set, but without value or register: the call binds them.
  EXPECT_TRUE(fresh->variables[0].isSet);
  EXPECT_FALSE(fresh->variables[0].reg.isValid());
  EXPECT_EQ(fresh->variables[1].value.valueType, Value::None);
  // The dump of an unbound scope shows the parameters without values.
  EXPECT_NE(fresh->toString().find("\nc: c -> \n"), std::string::npos) << fresh->toString();
  // Each call draws a fresh register for a var parameter.
  const std::int32_t nextRegister = GlobalResources::regNumber();
  // regNumber is read just before, so the unbound var parameter must take exactly that next
  // register on first use.
  EXPECT_EQ(fresh->getRegister("a"), nextRegister);
  // Binding the const parameter by hand, as a call would, then reading it back through the fresh
  // scope.
  fresh->updateConst("c", 2.0, SUBTYPE_NONE, true);
  EXPECT_DOUBLE_EQ(fresh->readConst("c", eINOUT).value.toDouble(), 2.0);
}

TEST_F(FunctionTest, ResetScopeOfARecordWhoseDefiningScopeIsGone) {
  Resources::FunctionPtr record;
  {
    // The defining scope dies when global drops its sub-scopes and this block ends. The record
    // must still reset, getting an expired parent and keeping its void return type.
    auto defining = global->createSubScope("gone");
    record = defining->addFunction("f", "()", TYPE_VOID);
    global->subScopes.clear();
  }
  record->resetScope();
  EXPECT_TRUE(record->scope->parent.expired());
  EXPECT_EQ(record->scope->returnType, TYPE_VOID);
}

}  // namespace
}  // namespace vexil
