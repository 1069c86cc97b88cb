/*
 * Tests for the scope tables that declare, find, update and read named entries. They also cover
 * the per-thread register, label and random counters, the tree of sub-scopes with its Loop and
 * Branch states and dry-run flags, the return slot of function scopes, and the text dumps. Most
 * tests build on a fresh CompilationScopes, whose global scope sits below a constants scope
 * holding predefined names such as M_PI, true and AWG_CHAN1. The expected register and label
 * numbers rely on each new CompilationScopes restarting the counters of the calling thread, as
 * EveryCompilationOnAThreadStartsAlike checks.
 */
#include "frontend/Resources.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "ResourcesTestSupport.hpp"
#include "frontend/Function.hpp"
#include "frontend/GlobalResources.hpp"

namespace vexil {
namespace {

using testing::CompilationScopes;
using testing::thrownMessage;

// Each test gets its own CompilationScopes, so declarations and counter draws from one test never
// reach another.
class ScopeTest : public ::testing::Test {
 protected:
  CompilationScopes scopes;
  Resources::Ptr global = scopes.global;
};

// ---- Declarations and lookup ----

TEST_F(ScopeTest, PredefinedNamesCannotBeDeclaredInAnyScope) {
  // Two levels of nesting show that a predefined name is refused however deep the declaring scope
  // sits, not only in the global scope.
  auto inner = global->createSubScope("if-true")->createSubScope("while-body");
  const char* expected = "tried to define 'M_PI' but it is already defined";
  EXPECT_EQ(thrownMessage([&] { global->addConst("M_PI", 3.0); }), expected);
  EXPECT_EQ(thrownMessage([&] { inner->addVar("M_PI"); }), expected);
  EXPECT_EQ(thrownMessage([&] { inner->addString("true", "x"); }),
            "tried to define 'true' but it is already defined");
}

TEST_F(ScopeTest, ADuplicateInOneScopeFailsAndLeavesTheScopeUnchanged) {
  // The cvar is declared first so that the duplicate below is a var, the one kind that draws a
  // register on declaration.
  global->addCvar("n", 1.0);
  const std::int32_t nextRegister = GlobalResources::regNumber();
  EXPECT_EQ(thrownMessage([&] { global->addVar("n"); }),
            "tried to define 'n' but it is already defined");
  EXPECT_EQ(global->variables.size(), 1u);
  EXPECT_EQ(global->getVariableType("n"), TYPE_CVAR);
  // The failed var declaration drew no register.
  EXPECT_EQ(GlobalResources::regNumber(), nextRegister);
}

TEST_F(ScopeTest, AnInnerDeclarationHidesTheOuterOne) {
  global->addConst("x", 1.0);
  auto inner = global->createSubScope("block");
  inner->addString("x", "inner");
  EXPECT_EQ(inner->getVariableType("x"), TYPE_STRING);
  EXPECT_EQ(global->getVariableType("x"), TYPE_CONST);
  // The inner declaration counts as in scope because it sits in the scope itself.
  EXPECT_TRUE(inner->variableExistsInScope("x"));

  auto deeper = inner->createSubScope("block");
  EXPECT_TRUE(deeper->variableExists("x"));
  // Only this scope and the constants count for a new declaration.
  EXPECT_FALSE(deeper->variableExistsInScope("x"));
  // AWG_CHAN1 is predefined and not declared anywhere here, yet it counts as in scope for every
  // scope because the constants scope is always searched.
  EXPECT_TRUE(deeper->variableExistsInScope("AWG_CHAN1"));
}

TEST_F(ScopeTest, EntriesStayInPlaceWhileTheScopeGrows) {
  global->addCvar("first", 7.0);
  Resources::Variable* first = global->getVariable("first");
  ASSERT_NE(first, nullptr);
  // Two thousand declarations grow the scope well past any small first block, so an entry that
  // moved would show up here.
  for (int i = 0; i < 2000; ++i) global->addVar("v" + std::to_string(i));
  // The handed-out entry is still the scope's entry: writes through it land.
  EXPECT_EQ(global->getVariable("first"), first);
  EXPECT_EQ(first->name, "first");
  // The flag is cleared through the old pointer and read back through a fresh lookup; they agree
  // only if both reach the same entry.
  first->isSet = false;
  EXPECT_FALSE(global->getVariable("first")->isSet);
}

// Large scopes are searched through a name index: it must answer exactly as a
// scan would, whether the names came through declarations or were appended directly.
TEST_F(ScopeTest, LargeScopesFindEveryNameAndKeepShadowing) {
  auto inner = global->createSubScope("block");
  for (int i = 0; i < 50; ++i) global->addConst("c" + std::to_string(i), double(i));
  // Only even names are redeclared in the inner scope, so the loop below expects strings for even
  // numbers and the outer constants for odd ones: c4 reads TYPE_STRING and c5 reads TYPE_CONST.
  for (int i = 0; i < 50; i += 2) inner->addString("c" + std::to_string(i), "inner");
  for (int i = 0; i < 50; ++i) {
    const std::string name = "c" + std::to_string(i);
    EXPECT_EQ(inner->getVariableType(name), i % 2 == 0 ? TYPE_STRING : TYPE_CONST) << name;
    EXPECT_EQ(global->getVariableType(name), TYPE_CONST) << name;
  }
  EXPECT_FALSE(inner->variableExists("c50"));
  // The duplicate check must also go through the index; c7 was declared long before the scope grew
  // large.
  EXPECT_EQ(thrownMessage([&] { global->addVar("c7"); }),
            "tried to define 'c7' but it is already defined");
  // An entry appended without a declaration is found too (function scopes do this).
  global->variables.push_back(Resources::Variable("appended", TYPE_CVAR));
  EXPECT_EQ(inner->getVariableType("appended"), TYPE_CVAR);
  EXPECT_TRUE(global->variableExistsInScope("appended"));
}

TEST_F(ScopeTest, UnknownNamesGiveTheirMessages) {
  // Only lookups that can answer null or false stay quiet; the type queries throw an
  // unknown-variable error, and every read, update or register request on the same missing name
  // throws the uninitialized error instead.
  EXPECT_EQ(global->getVariable("nope"), nullptr);
  EXPECT_FALSE(global->variableExists("nope"));
  EXPECT_EQ(thrownMessage([&] { global->getVariableType("nope"); }),
            "tried to access unknown variable 'nope'");
  EXPECT_EQ(thrownMessage([&] { global->getVariableSubType("nope"); }),
            "tried to access unknown variable 'nope'");
  const std::string uninitialized = "tried to access uninitialized variable 'nope'";
  EXPECT_EQ(thrownMessage([&] { global->updateCvar("nope", 1, SUBTYPE_NONE); }), uninitialized);
  EXPECT_EQ(thrownMessage([&] { global->updateVar("nope"); }), uninitialized);
  EXPECT_EQ(thrownMessage([&] { global->readConst("nope", eIN); }), uninitialized);
  EXPECT_EQ(thrownMessage([&] { global->checkVar("nope"); }), uninitialized);
  EXPECT_EQ(thrownMessage([&] { global->getRegister("nope"); }), uninitialized);
  EXPECT_EQ(thrownMessage([&] { global->constIsSet("nope"); }), uninitialized);
}

// ---- Declaration defaults ----

struct DeclarationCase {
  // Label printed with each failure so a broken row of the table can be told apart.
  const char* what;
  std::function<void(Resources&)> declare;
  VarType type;
  VarSubType subType;
  Value value;
  bool isSet;
};

class Declaration : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(Declaration, FillsValueSubKindAndSetFlag) {
  const DeclarationCase& c = GetParam();
  CompilationScopes scopes;
  c.declare(*scopes.global);
  const Resources::Variable* entry = scopes.global->getVariable("x");
  ASSERT_NE(entry, nullptr) << c.what;
  EXPECT_EQ(entry->varType, c.type) << c.what;
  EXPECT_EQ(entry->subType, c.subType) << c.what;
  EXPECT_EQ(entry->value.valueType, c.value.valueType) << c.what;
  EXPECT_TRUE(entry->value == c.value) << c.what;
  EXPECT_EQ(entry->isSet, c.isSet) << c.what;
  // Only a var gets a register at declaration; every other kind leaves it invalid until
  // getRegister is asked.
  EXPECT_EQ(entry->reg.isValid(), c.type == TYPE_VAR) << c.what;
}

// Rows that give a value, and rows declared as SUBTYPE_ARG parameters, start set; plain
// declarations start unset, except a wave, which is set even without a name. A var parameter
// records SUBTYPE_NONE, while string and const parameters keep SUBTYPE_ARG.
const DeclarationCase kDeclarations[] = {
    {"var", [](Resources& r) { r.addVar("x"); }, TYPE_VAR, SUBTYPE_NONE, Value(0), false},
    {"var parameter", [](Resources& r) { r.addVar("x", SUBTYPE_ARG); }, TYPE_VAR, SUBTYPE_NONE,
     Value(0), true},
    {"string with text", [](Resources& r) { r.addString("x", "abc"); }, TYPE_STRING, SUBTYPE_NONE,
     Value("abc"), true},
    {"string", [](Resources& r) { r.addString("x", SUBTYPE_NONE); }, TYPE_STRING, SUBTYPE_NONE,
     Value(""), false},
    {"string parameter", [](Resources& r) { r.addString("x", SUBTYPE_ARG); }, TYPE_STRING,
     SUBTYPE_ARG, Value(""), true},
    {"wave with name", [](Resources& r) { r.addWave("x", "w1"); }, TYPE_WAVE, SUBTYPE_NONE,
     Value("w1"), true},
    {"wave", [](Resources& r) { r.addWave("x", SUBTYPE_NONE); }, TYPE_WAVE, SUBTYPE_NONE, Value(""),
     true},
    {"const with value", [](Resources& r) { r.addConst("x", 2.5, SUBTYPE_BOOL); }, TYPE_CONST,
     SUBTYPE_BOOL, Value(2.5), true},
    {"const", [](Resources& r) { r.addConst("x", SUBTYPE_NONE); }, TYPE_CONST, SUBTYPE_NONE,
     Value(0), false},
    {"const parameter", [](Resources& r) { r.addConst("x", SUBTYPE_ARG); }, TYPE_CONST, SUBTYPE_ARG,
     Value(0), true},
    {"cvar with value", [](Resources& r) { r.addCvar("x", -1.0); }, TYPE_CVAR, SUBTYPE_NONE,
     Value(-1.0), true},
    {"cvar", [](Resources& r) { r.addCvar("x", SUBTYPE_NONE); }, TYPE_CVAR, SUBTYPE_NONE, Value(0),
     false},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, Declaration, ::testing::ValuesIn(kDeclarations));

// ---- Registers, labels and the per-thread counters ----

TEST_F(ScopeTest, RegistersAreDrawnFromOneCounterStartingAtOne) {
  global->addVar("a");
  // The counter draws 1 for the first register after a fresh compilation; getRegisterNumber then
  // draws 2 and moves the counter on.
  EXPECT_EQ(global->getRegister("a"), 1);
  EXPECT_EQ(Resources::getRegisterNumber(), 2);
  global->addVar("b");
  EXPECT_EQ(global->getRegister("b"), 3);
  // regNumber reports the next number without drawing it: after draws 1, 2 and 3 it reads 4.
  EXPECT_EQ(GlobalResources::regNumber(), 4);
}

TEST_F(ScopeTest, GetRegisterGivesAnEntryItsRegisterOnce) {
  global->addConst("c", 1.0);
  // A const has no register until asked; the first request draws 1 and stores it, so the second
  // returns the same number without drawing.
  const std::int32_t reg = global->getRegister("c");
  EXPECT_EQ(reg, 1);
  EXPECT_EQ(global->getRegister("c"), reg);
  // Register 0 reads zero and never identifies an entry.
  global->getVariable("c")->reg = AsmRegister(0);
  EXPECT_EQ(global->getRegister("c"), 2);
}

TEST_F(ScopeTest, LabelsShareOneCounterAcrossPrefixes) {
  // Each label takes the next value of one shared index after its prefix; an empty prefix becomes
  // "label", so the second call gives label1.
  EXPECT_EQ(Resources::newLabel("start"), "start0");
  EXPECT_EQ(Resources::newLabel(""), "label1");
  EXPECT_EQ(Resources::newLabel("ret"), "ret2");
}

struct CounterDraws {
  std::int32_t firstRegister;
  std::string label;
  std::uint64_t random;
};

// Builds a new compilation and makes one draw of each kind: the register of a fresh var, a label
// and a random number.
CounterDraws drawAfterNewCompilation() {
  CompilationScopes scopes;
  scopes.global->addVar("v");
  return {scopes.global->getRegister("v"), Resources::newLabel("loop"),
          GlobalResources::random()()};
}

TEST(GlobalResourcesCounters, EveryCompilationOnAThreadStartsAlike) {
  const CounterDraws first = drawAfterNewCompilation();
  // Disturb the counters as a compilation would.
  for (int i = 0; i < 5; ++i) Resources::getRegisterNumber();
  GlobalResources::random().discard(17);
  const CounterDraws second = drawAfterNewCompilation();
  EXPECT_EQ(first.firstRegister, 1);
  EXPECT_EQ(first.label, "loop0");
  EXPECT_EQ(second.firstRegister, first.firstRegister);
  EXPECT_EQ(second.label, first.label);
  EXPECT_EQ(second.random, first.random);
  // The published first draw of the 64-bit Mersenne Twister seeded with 5489.
  EXPECT_EQ(first.random, 14514284786278117030ull);
}

TEST(GlobalResourcesCounters, EachThreadHasItsOwn) {
  CompilationScopes scopes;
  // Three draws in this thread leave its counter at 4, which must not leak into the other thread.
  for (int i = 0; i < 3; ++i) Resources::getRegisterNumber();
  std::int32_t registerInThread = -1;
  std::int32_t labelInThread = -1;
  std::uint64_t randomInThread = 0;
  std::thread other([&] {
    registerInThread = GlobalResources::regNumber();
    labelInThread = GlobalResources::labelIndex();
    randomInThread = GlobalResources::random()();
  });
  other.join();
  // The other thread never starts a compilation, so its counters sit at their starting values: 0
  // for registers and labels.
  EXPECT_EQ(registerInThread, 0);
  EXPECT_EQ(labelInThread, 0);
  EXPECT_EQ(randomInThread, 14514284786278117030ull);
  EXPECT_EQ(GlobalResources::regNumber(), 4);
}

// ---- Scope chain and states ----

TEST_F(ScopeTest, SubScopesAreNamedAfterTheirParents) {
  auto loop = global->createSubScope("loop");
  auto body = loop->createSubScope("body");
  // Names join the parent's full name and the given name with a colon, so every level shows in the
  // name.
  EXPECT_EQ(loop->name, "global:loop");
  EXPECT_EQ(body->name, "global:loop:body");
  EXPECT_EQ(body->parent.lock(), loop);
  EXPECT_EQ(body->staticScope, scopes.constants);
  ASSERT_EQ(global->subScopes.size(), 1u);
  EXPECT_EQ(global->subScopes[0], loop);
}

TEST_F(ScopeTest, ScopesNotKeptDieWithTheirBlockAndPassTheSettingOn) {
  // With keepsSubScopes off, the parent does not store its sub-scopes, so a block lives only as
  // long as a shared pointer to it.
  global->keepsSubScopes = false;
  std::weak_ptr<Resources> gone;
  {
    auto block = global->createSubScope("if");
    auto inner = block->createSubScope("body");
    // The setting is copied to sub-scopes of sub-scopes, not only read from the global scope.
    EXPECT_FALSE(inner->keepsSubScopes);
    EXPECT_EQ(inner->parent.lock(), block);
    gone = block;
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(global->subScopes.empty());
}

TEST(ResourcesChain, ASubScopeNeedsASharedOwner) {
  Resources unowned("alone", std::weak_ptr<Resources>());
  // Creating a sub-scope needs a shared pointer to the parent, so a scope built on the stack
  // throws std::bad_weak_ptr.
  EXPECT_THROW(unowned.createSubScope("x"), std::bad_weak_ptr);
}

TEST_F(ScopeTest, ASecondMarkingAlwaysGivesLoopedBranch) {
  // The pairs cover a repeated Loop, Loop then Branch, and Branch then Plain, so the second call
  // gives LoopedBranch whatever value it passes.
  const std::pair<Resources::State, Resources::State> markings[] = {
      {Resources::Loop, Resources::Branch},
      {Resources::Loop, Resources::Loop},
      {Resources::Branch, Resources::Plain},
  };
  for (const auto& [first, second] : markings) {
    auto scope = global->createSubScope("s");
    scope->setState(first);
    EXPECT_EQ(scope->state, first);
    scope->setState(second);
    EXPECT_EQ(scope->state, Resources::LoopedBranch);
  }
}

// ---- Updates ----

TEST_F(ScopeTest, CompileTimeUpdatesAreRefusedBelowALoopOrBranch) {
  global->addCvar("outer", 1.0);
  auto loop = global->createSubScope("while-body");
  loop->setState(Resources::Loop);
  loop->addCvar("own", 1.0);
  auto plain = loop->createSubScope("block");
  const std::string refused =
      "can't modify a cvar variable depending on a var or inside of a repeat loop";

  // The loop scope is marked Loop, so it may not change a compile-time value declared outside it.
  EXPECT_EQ(thrownMessage([&] { loop->updateCvar("outer", 2, SUBTYPE_NONE); }), refused);
  // The declaring scope's own state counts as well.
  EXPECT_EQ(thrownMessage([&] { loop->updateCvar("own", 2, SUBTYPE_NONE); }), refused);
  // A plain block nested in the loop is refused as well, since the Loop mark on its parent counts.
  EXPECT_EQ(thrownMessage([&] { plain->updateCvar("own", 2, SUBTYPE_NONE); }), refused);
  EXPECT_DOUBLE_EQ(global->readCvar("outer", eINOUT).value.toDouble(), 1.0);

  auto unmarked = global->createSubScope("block");
  // A sibling block with no mark may update it; the update also replaces the sub-kind with
  // SUBTYPE_BOOL.
  unmarked->updateCvar("outer", 5, SUBTYPE_BOOL);
  EvalResultValue read = global->readCvar("outer", eINOUT);
  EXPECT_DOUBLE_EQ(read.value.toDouble(), 5.0);
  EXPECT_EQ(read.subType, SUBTYPE_BOOL);
}

TEST_F(ScopeTest, VarsChangeAtRunTimeSoLoopsDoNotRestrictThem) {
  global->addVar("v");
  auto loop = global->createSubScope("loop");
  loop->setState(Resources::Loop);
  // Neither the Loop mark nor the dry run blocks a var update, and the dry run still marks the
  // entry set.
  loop->dryRun = true;
  loop->updateVar("v");
  EXPECT_TRUE(global->getVariable("v")->isSet);
}

TEST_F(ScopeTest, PredefinedConstantsIgnoreTheOutermostScopesState) {
  global->setState(Resources::Loop);
  // The global scope's own Loop mark does not make a predefined constant depend on a var.
  EXPECT_FALSE(global->variableDependsOnVar("M_PI"));
  auto branch = global->createSubScope("if-true");
  EXPECT_FALSE(branch->variableDependsOnVar("M_PI"));
  branch->setState(Resources::Branch);
  // Once a scope between the lookup and the constants is marked Branch, the same constant counts
  // as depending on a var.
  EXPECT_TRUE(branch->variableDependsOnVar("M_PI"));
}

TEST_F(ScopeTest, AConstantTakesOneValueUnlessForced) {
  global->addConst("c", SUBTYPE_NONE);
  // The first update of a const declared without a value succeeds; the false argument means the
  // update is not forced.
  global->updateConst("c", 3.0, SUBTYPE_NONE, false);
  EXPECT_DOUBLE_EQ(global->readConst("c", eINOUT).value.toDouble(), 3.0);
  EXPECT_EQ(thrownMessage([&] { global->updateConst("c", 4.0, SUBTYPE_NONE, false); }),
            "tried to modify const value");
  // Passing true forces the write past the one-value rule.
  global->updateConst("c", 4.0, SUBTYPE_NONE, true);
  EXPECT_DOUBLE_EQ(global->readConst("c", eINOUT).value.toDouble(), 4.0);
}

TEST_F(ScopeTest, UpdatesOfAnotherKindAreTypeMismatches) {
  global->addVar("v");
  global->addString("s", "text");
  // The message names the kind being written, then the kind of the stored entry.
  EXPECT_EQ(thrownMessage([&] { global->updateConst("v", 1, SUBTYPE_NONE, true); }),
            "type mismatch, can't write const to var");
  EXPECT_EQ(thrownMessage([&] { global->updateVar("s"); }),
            "type mismatch, can't write var to string");
  EXPECT_EQ(thrownMessage([&] { global->updateWave("s", "w", SUBTYPE_NONE); }),
            "type mismatch, can't write wave to string");
  EXPECT_EQ(thrownMessage([&] { global->checkVar("s"); }),
            "type mismatch, can't read string as var");
}

TEST_F(ScopeTest, ADryRunMarksTheEntrySetButKeepsItsValue) {
  // Declared without a value, the cvar holds an Int zero, which lets the test tell an untouched
  // value from the written 9.0.
  global->addCvar("n", SUBTYPE_NONE);
  global->addString("s", "old");
  auto trial = global->createSubScope("if-false");
  trial->dryRun = true;

  trial->updateCvar("n", 9.0, SUBTYPE_BOOL);
  trial->updateString("s", "new", SUBTYPE_NONE);
  const Resources::Variable* n = global->getVariable("n");
  EXPECT_TRUE(n->isSet);
  // The value keeps its Int kind and SUBTYPE_NONE stays in place, so the dry run wrote neither the
  // number nor the sub-kind.
  EXPECT_EQ(n->value.valueType, Value::Int);
  EXPECT_EQ(n->subType, SUBTYPE_NONE);
  EXPECT_EQ(global->readString("s", eINOUT).value.toString(), "old");

  // The same update outside the trial changes the value.
  global->createSubScope("if-true")->updateString("s", "new", SUBTYPE_NONE);
  EXPECT_EQ(global->readString("s", eINOUT).value.toString(), "new");
}

TEST_F(ScopeTest, TheDryRunFlagOfALookupIsRecomputedEveryTime) {
  global->addCvar("n", 1.0);
  auto middle = global->createSubScope("middle");
  auto inner = middle->createSubScope("inner");
  middle->dryRun = true;
  // A lookup from inner passes through the dry-run middle scope, so the result is marked dry-run;
  // from global it is not.
  EXPECT_TRUE(inner->getVariable("n")->dryRun);
  EXPECT_FALSE(global->getVariable("n")->dryRun);
  EXPECT_TRUE(inner->getVariable("M_PI")->dryRun);
  // For a predefined constant the outermost scope's flag does not count.
  global->dryRun = true;
  middle->dryRun = false;
  // With middle cleared, only the global scope is dry-run, and that flag is skipped for M_PI but
  // counts for n, which is declared in global.
  EXPECT_FALSE(inner->getVariable("M_PI")->dryRun);
  EXPECT_TRUE(inner->getVariable("n")->dryRun);
}

// ---- Reads ----

TEST_F(ScopeTest, AnAssignmentTargetIsReadWithoutBeingSet) {
  global->addConst("c", SUBTYPE_NONE);
  // eIN reads a target about to be assigned: the unset const still answers with its Int zero and
  // no register, while the eINOUT read below throws.
  EvalResultValue target = global->readConst("c", eIN);
  EXPECT_EQ(target.varType, TYPE_CONST);
  EXPECT_EQ(target.value.valueType, Value::Int);
  EXPECT_EQ(target.value.toInt(), 0);
  EXPECT_FALSE(target.reg.isValid());
  EXPECT_EQ(thrownMessage([&] { global->readConst("c", eINOUT); }),
            "tried to access uninitialized variable 'c'");
}

TEST_F(ScopeTest, ReadsGiveTheValueOfTheirKind) {
  // Each kind has its own read call, and the result carries the entry's kind and sub-kind next to
  // the value.
  global->addWave("w", "w_7");
  global->addCvar("n", 2.0, SUBTYPE_BOOL);
  EvalResultValue wave = global->readWave("w", eINOUT);
  EXPECT_EQ(wave.varType, TYPE_WAVE);
  EXPECT_EQ(wave.value.toString(), "w_7");
  EvalResultValue number = global->readCvar("n", eINOUT);
  EXPECT_EQ(number.varType, TYPE_CVAR);
  EXPECT_EQ(number.subType, SUBTYPE_BOOL);
  EXPECT_DOUBLE_EQ(number.value.toDouble(), 2.0);
  // A read never hands out a value of another kind.
  EXPECT_EQ(thrownMessage([&] { global->readConst("n", eINOUT); }),
            "type mismatch, can't write cvar to const");
}

// ---- Return slot ----

TEST_F(ScopeTest, ReturnSlotOperationsNeedAFunctionScope) {
  const std::string outside = "return statement not in a function";
  auto block = global->createSubScope("block");
  // Neither the global scope nor a plain block lies inside a function, so every return-slot call
  // throws, and the failed set leaves the block's slot at zero.
  EXPECT_EQ(thrownMessage([&] { global->getReturnType(); }), outside);
  EXPECT_EQ(thrownMessage([&] { block->getReturnValue(); }), outside);
  EXPECT_EQ(thrownMessage([&] { block->setReturnValue(Value(1)); }), outside);
  EXPECT_EQ(thrownMessage([&] { block->setReturnReg(3); }), outside);
  EXPECT_EQ(thrownMessage([&] { block->getReturnReg(); }), outside);
  EXPECT_EQ(block->returnValue.toInt(), 0);
}

class ReturnSlotTest : public ScopeTest {
 protected:
  void SetUp() override {
    // The function scope comes from addFunction, and the two nested scopes give a three-level
    // chain up to it.
    function = global->addFunction("f", "(var)", TYPE_CONST);
    body = function->scope->createSubScope("body");
    branch = body->createSubScope("if-true");
  }
  Resources::FunctionPtr function;
  Resources::Ptr body;
  Resources::Ptr branch;
};

TEST_F(ReturnSlotTest, ValuesAreStoredInEveryScopeUpToTheFunction) {
  // The return type is found by walking up to the function scope; the branch has none of its own.
  EXPECT_EQ(branch->getReturnType(), TYPE_CONST);
  branch->setReturnValue(Value(2.5));
  for (const Resources::Ptr& scope : {branch, body, function->scope}) {
    EXPECT_DOUBLE_EQ(scope->returnValue.toDouble(), 2.5) << scope->name;
  }
  EXPECT_DOUBLE_EQ(branch->getReturnValue().toDouble(), 2.5);
  // The walk stops at the function scope, so the global scope's slot stays zero.
  EXPECT_EQ(global->returnValue.toInt(), 0);
}

TEST_F(ReturnSlotTest, ADryRunScopeStoresNothingAndPassesNothingUp) {
  body->dryRun = true;
  branch->setReturnValue(Value(7));
  // The branch stores its own value, but the walk stops at the dry-run body, so neither the body
  // nor the function scope changes.
  EXPECT_EQ(branch->returnValue.toInt(), 7);
  EXPECT_EQ(body->returnValue.toInt(), 0);
  EXPECT_EQ(function->scope->returnValue.toInt(), 0);
  branch->dryRun = true;
  branch->setReturnValue(Value(8));
  // Once the branch itself is dry-run, it keeps its earlier 7.
  EXPECT_EQ(branch->returnValue.toInt(), 7);
}

TEST_F(ReturnSlotTest, RegistersIgnoreDryRuns) {
  body->dryRun = true;
  branch->setReturnReg(12);
  // Unlike values, the register passes through the dry-run body to the function scope.
  EXPECT_EQ(function->scope->getReturnReg(), 12);
  EXPECT_EQ(int(body->returnReg), 12);
  EXPECT_EQ(branch->getReturnReg(), 12);
}

// ---- Dump ----

TEST_F(ScopeTest, TheDumpShowsHeaderEntriesAndFunctions) {
  auto loop = global->createSubScope("loop");
  loop->setState(Resources::Loop);
  loop->dryRun = true;
  loop->addVar("i");
  loop->addConst("c", 0.5);
  loop->addCvar("n", 2.0);
  loop->addString("s", "abc");
  loop->addWave("w", "w_1");
  global->addFunction("f", "(var, const)", TYPE_VOID);

  std::ostringstream address;
  address << static_cast<const void*>(loop.get());
  // The header gives the full name, the scope's address and its state; a line of 36 dashes
  // follows, then one line per entry with a kind tag, a var showing its register and the other
  // kinds their values.
  EXPECT_EQ(loop->toString(), "scope global:loop (" + address.str() + ", Loop L)\n" +
                                  std::string(36, '-') + "\n" +
                                  "v: i(Reg: " + std::to_string(int(loop->variables[0].reg)) +
                                  ")\nc: c -> 0.5\ncv:n -> 2\ns: s -> abc\nw: w -> w_1\n\n");
  const std::string globalDump = global->toString();
  // The global scope is unmarked, so its header shows nothing after the comma.
  EXPECT_NE(globalDump.find(", )\n"), std::string::npos) << globalDump;
  // Functions are listed after the entries as their name and argument list.
  EXPECT_NE(globalDump.find("\nf: f(var, const)\n\n"), std::string::npos) << globalDump;
}

TEST_F(ScopeTest, PrintAllWalksTheTreeDepthFirst) {
  auto a = global->createSubScope("a");
  a->createSubScope("a1");
  global->createSubScope("b");
  ::testing::internal::CaptureStdout();
  // The dump goes to standard output, so it is captured and the positions of the headers are
  // compared.
  global->printAll();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto at = [&out](const std::string& name) { return out.find("scope " + name + " ("); };
  ASSERT_NE(at("global"), std::string::npos);
  EXPECT_LT(at("global"), at("global:a"));
  EXPECT_LT(at("global:a"), at("global:a:a1"));
  // a1 comes before b, so the whole subtree of a is printed before its next sibling.
  EXPECT_LT(at("global:a:a1"), at("global:b"));
  EXPECT_NE(at("global:b"), std::string::npos);
}

TEST(ResourcesChain, ReleasingAVeryDeepTreeDoesNotRecurse) {
  auto root = std::make_shared<Resources>("root", std::weak_ptr<Resources>());
  Resources* scope = root.get();
  // 200000 levels are far more than a recursive release could handle on a normal stack, so freeing
  // the root must release the chain without nesting calls.
  for (int depth = 0; depth < 200000; ++depth) {
    auto child = std::make_shared<Resources>("d", scope->weak_from_this());
    scope->subScopes.push_back(child);
    scope = child.get();
  }
  // A grandchild held from outside must survive the release of the root and its first child.
  Resources::Ptr kept = root->subScopes.front()->subScopes.front();
  root.reset();
  // A sub-scope somebody else holds survives with its own subtree.
  ASSERT_EQ(kept->subScopes.size(), 1u);
  EXPECT_TRUE(kept->parent.expired());
}

TEST_F(ScopeTest, LookupsWalkLongScopeChains) {
  global->addCvar("top", 1.0);
  Resources::Ptr scope = global;
  // Two thousand nested scopes make every lookup below walk the whole chain.
  for (int depth = 0; depth < 2000; ++depth) scope = scope->createSubScope("d");
  scope->dryRun = true;
  EXPECT_TRUE(scope->variableExists("top"));
  EXPECT_TRUE(scope->getVariable("top")->dryRun);
  // No scope in the chain is marked Loop or Branch, so the cvar does not count as depending on a
  // var even though the lookup crosses every level.
  EXPECT_FALSE(scope->variableDependsOnVar("top"));
}

}  // namespace
}  // namespace vexil
