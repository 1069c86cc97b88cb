// Tree builders, deep copy, enumeration names, node ownership by the parser
// context, and teardown of trees deeper than any recursion could walk.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/Expression.hpp"
#include "frontend/VeslParserContext.hpp"

namespace vexil {
namespace {

// Fixture whose helpers build nodes in one parser context. The context keeps owning each node it
// makes, so raw pointers the tests hold stay valid while the fixture lives.
class ExpressionBuilders : public ::testing::Test {
 protected:
  Expression* var(const char* name) { return createVariable(context_, name); }
  Expression* num(double value) { return createValue(context_, value); }
  void atLine(int line) {
    context_.reset();
    for (int i = 1; i < line; ++i) context_.incrementLineNumber();
  }

  VeslParserContext context_;
};

TEST_F(ExpressionBuilders, LeavesCarryTheirValuesAndTheCurrentLine) {
  atLine(7);
  Expression* value = num(2.5);
  EXPECT_EQ(value->type, eVALUE);
  EXPECT_EQ(value->category, eRVALUE);
  EXPECT_EQ(value->value, 2.5);
  EXPECT_EQ(value->line, 7);
  EXPECT_EQ(value->op, eNOOP);
  EXPECT_EQ(value->command, eNOCMD);
  EXPECT_EQ(value->direction, eINOUT);

  // A string node keeps the literal as written, with its prefix, quotes and escapes undecoded.
  Expression* text = createString(context_, "L\"a\\n\"");
  EXPECT_EQ(text->varType, TYPE_STRING);
  EXPECT_EQ(text->text, "L\"a\\n\"");
  EXPECT_EQ(text->category, eRVALUE);

  Expression* name = var("x");
  EXPECT_EQ(name->type, eVARIABLE);
  // A variable gets no value category from its builder, unlike a literal, which is an rvalue.
  EXPECT_EQ(name->category, eNOVALUECATEGORY);
  EXPECT_EQ(name->text, "x");
}

TEST_F(ExpressionBuilders, ListsAreMadeWhenTheSecondElementArrives) {
  Expression* s = var("s");
  // With no list to append to, the builder makes a list whose first slot keeps the null earlier
  // element, so the list starts with two children.
  Expression* list = createOrAppendStmtList(context_, nullptr, s);
  EXPECT_EQ(list->type, eSTMTLIST);
  ASSERT_EQ(list->children.size(), 2u);
  EXPECT_EQ(list->children[0], nullptr);
  EXPECT_EQ(list->children[1].get(), s);

  Expression* x = var("x");
  Expression* args = createOrAppendArgList(context_, x, var("y"));
  EXPECT_EQ(args->type, eARGLIST);
  EXPECT_EQ(args->children[0].get(), x);
  const int line = args->line;
  context_.incrementLineNumber();
  // Appending to a list of the same kind returns that list with the element added at its end.
  EXPECT_EQ(createOrAppendArgList(context_, args, var("z")), args);
  EXPECT_EQ(args->children.size(), 3u);
  EXPECT_EQ(args->line, line);  // appending does not restamp the list

  // A list of another kind is wrapped as a first element.
  Expression* params = createOrAppendParamList(context_, args, nullptr);
  // An argument list is not a parameter list, so it becomes the first child of a new one, and the
  // null second element still takes a slot.
  EXPECT_EQ(params->type, ePARAMLIST);
  EXPECT_EQ(params->children[0].get(), args);
  EXPECT_EQ(params->children[1], nullptr);
}

TEST_F(ExpressionBuilders, CompoundAssignmentCopiesTheTargetSharingItsChildren) {
  Expression* a = createArray(context_, var("a"), var("i"));
  Expression* b = var("b");
  // a[i] += b becomes a[i] = a[i] + b. The sum takes the original target node, and the left side
  // is a new array node sharing its children, so both sides hold a and i.
  Expression* assign = createAssignOperator(context_, a, b, ePLUS);
  EXPECT_EQ(assign->op, eASSIGN);
  const Expression::Ptr& copy = assign->children[0];
  const Expression::Ptr& sum = assign->children[1];
  EXPECT_EQ(sum->op, ePLUS);
  EXPECT_EQ(sum->children[0].get(), a);
  EXPECT_EQ(sum->children[1].get(), b);
  EXPECT_NE(copy.get(), a);
  EXPECT_EQ(copy->type, eARRAY);
  EXPECT_EQ(copy->children, a->children);
}

TEST_F(ExpressionBuilders, IncrementOperandSideTellsPrefixFromPostfix) {
  Expression* a = var("a");
  // The side the operand is passed on selects the form: left means postfix, right means prefix,
  // and the other side stays null.
  Expression* postfix = createOperator(context_, a, nullptr, eINC);
  EXPECT_EQ(postfix->children[0].get(), a);
  EXPECT_EQ(postfix->children[1], nullptr);
  Expression* prefix = createOperator(context_, nullptr, a, eDEC);
  EXPECT_EQ(prefix->children[0], nullptr);
  EXPECT_EQ(prefix->children[1].get(), a);
}

TEST_F(ExpressionBuilders, FunctionTakesOverTheDeclaratorsParameters) {
  Expression* name = var("f");
  Expression* params = createOrAppendParamList(context_, var("a"), var("b"));
  Expression* declarator = createFunctionCall(context_, name, params);
  Expression* body = var("body");
  Expression* returnType = createVariableType(context_, TYPE_VAR);
  // The function takes the parameter list out of its declarator, which keeps only the name. It
  // holds declarator, parameters, body and return type in that order.
  Expression* function = createFunction(context_, declarator, body, returnType);
  ASSERT_EQ(function->children.size(), 4u);
  EXPECT_EQ(function->children[0].get(), declarator);
  EXPECT_EQ(function->children[1].get(), params);
  EXPECT_EQ(function->children[2].get(), body);
  EXPECT_EQ(function->children[3].get(), returnType);
  ASSERT_EQ(declarator->children.size(), 1u);
  EXPECT_EQ(declarator->children[0].get(), name);
}

TEST_F(ExpressionBuilders, CommandsKeepTheirChildOrder) {
  Expression* c = var("c");
  Expression* b = var("b");
  // The condition is passed first but stored second, after the body.
  Expression* doWhile = createDoWhile(context_, c, b);
  EXPECT_EQ(doWhile->command, eDOWHILE);
  EXPECT_EQ(doWhile->children[0].get(), b);
  EXPECT_EQ(doWhile->children[1].get(), c);

  // A for loop keeps all four slots, nulls included, so each part stays at a fixed index; the
  // condition sits at index 1.
  Expression* loop = createFor(context_, nullptr, c, nullptr, b);
  EXPECT_EQ(loop->command, eFOR);
  ASSERT_EQ(loop->children.size(), 4u);
  EXPECT_EQ(loop->children[1].get(), c);

  EXPECT_TRUE(createCommand(context_, eBREAK)->children.empty());
  Expression* negate = createCommand(context_, eNEG, {c});
  EXPECT_EQ(negate->type, eCOMMAND);
  EXPECT_EQ(negate->children.size(), 1u);
}

TEST_F(ExpressionBuilders, CaseLineDependsOnTheStatement) {
  atLine(12);
  // A case with a statement is stamped one line above the current one, 12 minus 1 = 11; without a
  // statement it takes the current line.
  EXPECT_EQ(createCase(context_, num(1), var("s"))->line, 11);
  EXPECT_EQ(createCase(context_, num(1), nullptr)->line, 12);
  EXPECT_EQ(createCase(context_, nullptr, nullptr)->line, 12);
}

TEST_F(ExpressionBuilders, DeclaredTypeLandsOnEveryElementOfAList) {
  atLine(3);
  Expression* plain = var("a");
  Expression* target = var("b");
  Expression* initialised = createOperator(context_, target, num(1), eASSIGN);
  Expression* list = createOrAppendDeclList(context_, plain, initialised);
  const int listLine = list->line;
  context_.incrementLineNumber();
  EXPECT_EQ(addVariableType(context_, list, createVariableType(context_, TYPE_CVAR)), list);
  EXPECT_EQ(plain->varType, TYPE_CVAR);
  EXPECT_EQ(initialised->varType, TYPE_CVAR);
  EXPECT_EQ(target->varType, TYPE_NOTYPE);
  EXPECT_EQ(plain->line, 4);
  EXPECT_EQ(list->line, listLine);
}

TEST_F(ExpressionBuilders, MissingDeclaratorOrTypeBecomesATypeNode) {
  Expression* typed = addVariableType(context_, nullptr, createVariableType(context_, TYPE_WAVE));
  EXPECT_EQ(typed->type, eVARIABLETYPE);
  EXPECT_EQ(typed->varType, TYPE_WAVE);
  // Without a declarator the type node itself is returned; without a type the declarator is left
  // with TYPE_NOTYPE.
  EXPECT_EQ(addVariableType(context_, var("x"), nullptr)->varType, TYPE_NOTYPE);
}

TEST(ExpressionCopy, IsDeepAndKeepsEmptyChildren) {
  VeslParserContext context;
  Expression* a = createArray(context, createVariable(context, "a"), nullptr);
  Expression* assign = createAssignOperator(context, a, createValue(context, 2), eMULT);
  assign->varType = TYPE_VAR;
  Expression::Ptr original = context.handOverRoot(assign);

  Expression::Ptr copy = copyExpression(original);
  ASSERT_NE(copy, original);
  EXPECT_EQ(copy->op, eASSIGN);
  EXPECT_EQ(copy->varType, TYPE_VAR);
  // The original shares a's children between the target copy and the operand;
  // the deep copy holds separate nodes for each.
  const Expression::Ptr& target = copy->children[0];
  const Expression::Ptr& operand = copy->children[1]->children[0];
  EXPECT_NE(target->children[0], operand->children[0]);
  EXPECT_EQ(target->children[0]->text, "a");
  EXPECT_EQ(target->children[1], nullptr);
  EXPECT_EQ(operand->children[1], nullptr);
  EXPECT_EQ(operand->direction, original->children[1]->children[0]->direction);
  // Copying null gives null, just as null children inside a tree stay null in the copy.
  EXPECT_EQ(copyExpression(nullptr), nullptr);
}

TEST(ExpressionNames, MatchTheEnumerators) {
  EXPECT_EQ(str(eCOMMAND), "eCOMMAND");
  EXPECT_EQ(str(eVALUE), "eVALUE");
  // A value outside the enumeration names nothing and gives an empty string.
  EXPECT_EQ(str(static_cast<EOperationType>(13)), "");
  EXPECT_EQ(str(eNOVALUECATEGORY), "eNOVALUECATEGORY");
  EXPECT_EQ(str(eRVALUE), "eRVALUE");
  EXPECT_EQ(str(eINOUT), "eINOUT");
  EXPECT_EQ(str(eIN), "eIN");
  EXPECT_EQ(str(static_cast<EDirection>(3)), "");
  EXPECT_EQ(str(eNOCMD), "eNOCMD");
  EXPECT_EQ(str(eCONDEXPR), "eCONDEXPR");
  EXPECT_EQ(str(static_cast<ECommandType>(17)), "");
  EXPECT_EQ(str(static_cast<ECommandType>(-1)), "");
  // Operators map to their source symbols instead of enumerator names, and eNOOP maps to an empty
  // string.
  EXPECT_EQ(str(eSHR), ">>");
  EXPECT_EQ(str(eSHL), "<<");
  EXPECT_EQ(str(eLOWEREQUAL), "<=");
  EXPECT_EQ(str(eLOGOR), "||");
  EXPECT_EQ(str(eASSIGN), "=");
  EXPECT_EQ(str(eNOOP), "");
  EXPECT_EQ(str(static_cast<EOperator>(22)), "");
}

TEST(ExpressionOwnership, ContextFreesNodesNotHandedOut) {
  VeslParserContext context;
  Expression* kept = createOperator(context, createVariable(context, "a"), nullptr, eINC);
  Expression* orphan = createValue(context, 1);
  // Held here as well, so that the counts show who else still owns them.
  Expression::Ptr keptChild = kept->children[0];
  Expression::Ptr orphanNode = shareNode(orphan);
  EXPECT_EQ(orphanNode.use_count(), 2);
  // Three nodes exist so far, the variable a, the increment above it and the value, and the
  // context owns each of them.
  EXPECT_EQ(context.ownedNodeCount(), 3u);

  // Handing over the root gives the reachable tree to the caller, and the context drops its hold
  // on every node. The unreachable value is left with only the test's reference, and a with the
  // increment's and the test's.
  Expression::Ptr root = context.handOverRoot(kept);
  EXPECT_EQ(context.ownedNodeCount(), 0u);
  EXPECT_EQ(orphanNode.use_count(), 1);
  EXPECT_EQ(keptChild.use_count(), 2);
  root.reset();
  EXPECT_EQ(keptChild.use_count(), 1);
}

TEST(ExpressionOwnership, ANodeHungIntoTwoParentsIsSharedByBoth) {
  VeslParserContext context;
  Expression* a = createVariable(context, "a");
  Expression* first = createOperator(context, a, nullptr, eINC);
  Expression* second = createOperator(context, a, nullptr, eDEC);
  Expression::Ptr root = context.handOverRoot(createOrAppendStmtList(context, first, second));
  EXPECT_EQ(root->children[0]->children[0].get(), a);
  EXPECT_EQ(root->children[1]->children[0].get(), a);
  // A count of 2 means the two parents are the node's only owners.
  EXPECT_EQ(root->children[0]->children[0].use_count(), 2);
}

TEST(ExpressionOwnership, TheTypeNodeOfADeclarationIsFreedOnceApplied) {
  VeslParserContext context;
  Expression* typeNode = createVariableType(context, TYPE_CVAR);
  Expression::Ptr type = shareNode(typeNode);
  Expression* declared = addVariableType(context, createVariable(context, "x"), typeNode);
  // Applying the type copies it onto the declarator, and the context lets go of the type node,
  // leaving only the test's pointer.
  EXPECT_EQ(type.use_count(), 1);
  EXPECT_EQ(declared->varType, TYPE_CVAR);

  // A type node that is also part of the tree stays.
  Expression* shared = createVariableType(context, TYPE_WAVE);
  Expression* holder = createCommand(context, eRETURN, {shared});
  // Applying a node that the return command also holds does not free it.
  addVariableType(context, createVariable(context, "y"), shared);
  Expression::Ptr root = context.handOverRoot(holder);
  EXPECT_EQ(root->children[0]->varType, TYPE_WAVE);
}

TEST(ExpressionOwnership, ResetDropsTheNodesOfAnEarlierParse) {
  VeslParserContext context;
  Expression::Ptr node = shareNode(createVariable(context, "x"));
  // reset lets go of every node made since the last parse, leaving shareNode's pointer as the only
  // owner.
  context.reset();
  EXPECT_EQ(node.use_count(), 1);
}

// A tree far deeper than the call stack could follow recursively, in both
// left- and right-leaning shapes, with shared children as compound
// assignments make them.
TEST(ExpressionTeardown, DeepTreesAreFreedAndCopiedWithoutRecursion) {
  constexpr int kDepth = 300000;
  for (bool leftLeaning : {true, false}) {
    auto root = makeExpression(eVALUE);
    for (int i = 0; i < kDepth; ++i) {
      auto parent = makeExpression(eOPERATOR);
      parent->op = ePLUS;
      auto leaf = makeExpression(eVALUE);
      if (leftLeaning) {
        parent->children = {root, leaf};
      } else {
        parent->children = {leaf, root};
      }
      root = parent;
    }
    // The node copy adds a second owner to the top-level children, so teardown must cope with
    // subtrees still held elsewhere.
    auto sharing = makeExpression(*root);  // shares the children
    Expression::Ptr copy = copyExpression(root);
    // Taking the deep-side child of the copy and then dropping every root checks that the copy's
    // root released it; a count of 1 is the test's own reference.
    Expression::Ptr subtree = leftLeaning ? copy->children[0] : copy->children[1];
    root.reset();
    sharing.reset();
    copy.reset();
    EXPECT_EQ(subtree.use_count(), 1);
    subtree.reset();
  }
}

// A node whose many children each have children of their own leaves them all
// waiting at once, more than wait without an allocation: each must still let
// go of what it holds.
TEST(ExpressionTeardown, WideTreesReleaseEveryWaitingNode) {
  auto root = makeExpression(eCOMMAND);
  std::vector<Expression::Ptr> grandchildren;
  for (int i = 0; i < 100; ++i) {
    auto child = makeExpression(eCOMMAND);
    auto grandchild = makeExpression(eCOMMAND);
    grandchild->children.push_back(makeExpression(eVALUE));
    child->children.push_back(grandchild);
    grandchildren.push_back(grandchild);
    root->children.push_back(child);
  }
  root.reset();
  // Each grandchild back at a count of 1 shows that its parent, waiting in the teardown, released
  // it.
  for (const Expression::Ptr& grandchild : grandchildren) EXPECT_EQ(grandchild.use_count(), 1);
}

TEST(ExpressionTeardown, AssignmentReleasesADeepSubtreeWithoutRecursion) {
  auto holder = makeExpression(eCOMMAND);
  Expression::Ptr chain = makeExpression(eVALUE);
  for (int i = 0; i < 300000; ++i) {
    auto parent = makeExpression(eCOMMAND);
    parent->children.push_back(std::move(chain));
    chain = std::move(parent);
  }
  holder->children.push_back(std::move(chain));
  // Held here so the count below shows whether the holder let go of the old chain head.
  Expression::Ptr released = holder->children[0];
  // Replacing a node by one of its own descendants keeps that descendant alive.
  const Expression::Ptr grandchild = holder->children[0]->children[0];
  *holder = *grandchild;
  // After the assignment the holder has taken the grandchild's contents, so the old head has only
  // this reference left.
  EXPECT_EQ(released.use_count(), 1);
  released.reset();
  EXPECT_EQ(holder->children, grandchild->children);
  // Holder and grandchild share the deep chain; emptying the grandchild leaves the holder as the
  // only owner, so resetting the holder frees the chain.
  grandchild->children.clear();
  holder.reset();
}

// Children past the two a node keeps in itself move to the heap; the list
// must keep order and owners through every move, including an element of
// the list itself passed back in while the list grows.
TEST(ExpressionChildren, KeepOrderAndOwnersWhileTheyGrowShrinkAndMove) {
  std::vector<Expression::Ptr> made;
  for (int i = 0; i < 6; ++i) {
    made.push_back(makeExpression(eVALUE));
    made.back()->value = i;
  }
  Expression::Children list{made[0], made[1]};
  list.push_back(list[0]);  // grows out of the node while reading its own element
  list.push_back(made[2]);
  list.emplace_back();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], made[0]);
  EXPECT_EQ(list[2], made[0]);
  EXPECT_EQ(list[3], made[2]);
  EXPECT_EQ(list[4], nullptr);
  // made[0] is held by made, list[0] and list[2], hence 3.
  EXPECT_EQ(made[0].use_count(), 3);

  Expression::Children inlineList{made[3]};
  // Swapping a heap-stored list with a one-element inline list exchanges the contents both ways.
  inlineList.swap(list);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(inlineList.size(), 5u);
  EXPECT_EQ(inlineList[1], made[1]);
  Expression::Children moved = std::move(inlineList);
  // A moved-from list is left empty.
  EXPECT_TRUE(inlineList.empty());
  EXPECT_EQ(moved[3], made[2]);

  moved.resize(1);
  // Shrinking to one element releases made[1], made[2] and the second hold on made[0], leaving
  // counts of 2 and 1.
  EXPECT_EQ(made[0].use_count(), 2);
  EXPECT_EQ(made[2].use_count(), 1);
  moved.resize(3);
  EXPECT_EQ(moved[0], made[0]);
  // Growing the list pads it with null children.
  EXPECT_EQ(moved[2], nullptr);
  std::vector<double> reversed;
  // Since the swap, list holds only made[3], so reverse iteration gives {3}.
  for (auto it = list.rbegin(); it != list.rend(); ++it) reversed.push_back((*it)->value);
  EXPECT_EQ(reversed, std::vector<double>{3});
  moved.clear();
  list = {};
  // After both lists are emptied, each node is back to one owner, the made vector.
  for (const Expression::Ptr& node : made) EXPECT_EQ(node.use_count(), 1);
}

// A node may take over the children of a child that only it owns: the old
// children are let go only once the new ones are held.
TEST(ExpressionChildren, TakingAChildsChildrenKeepsThemAlive) {
  for (bool moving : {false, true}) {
    Expression::Ptr leaf = makeExpression(eVALUE);
    Expression::Ptr root = makeExpression(eCOMMAND);
    // Only root owns this intermediate command, so the assignment below releases the very node
    // whose list it reads from.
    root->children = {makeExpression(eCOMMAND)};
    root->children[0]->children = {leaf, nullptr, leaf};
    if (moving) {
      root->children = std::move(root->children[0]->children);
    } else {
      root->children = root->children[0]->children;
    }
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[0], leaf);
    EXPECT_EQ(root->children[1], nullptr);
    // Three owners: the local leaf and the two slots that held it, with the null slot kept between
    // them.
    EXPECT_EQ(leaf.use_count(), 3);
  }
}

TEST(ExpressionText, NamesUsedAgainShareOneTextThatOutlivesTheParse) {
  VeslParserContext context;
  Expression::Ptr root = context.parse("a = a + a;\nstring s = \"a\";").root;
  ASSERT_TRUE(root);
  const Expression::Ptr& assign = root->children[0];
  const Expression::Ptr& sum = assign->children[1];
  // Equal addresses of the text storage show that the three uses of a share one string.
  EXPECT_EQ(&assign->children[0]->text.str(), &sum->children[0]->text.str());
  EXPECT_EQ(&sum->children[0]->text.str(), &sum->children[1]->text.str());
  // The context's table of texts goes with the parse; the tree keeps its own.
  context.parse("b = 1;");
  EXPECT_EQ(sum->children[1]->text, "a");
  // A string literal's text keeps its quotes.
  EXPECT_EQ(root->children[1]->children[1]->text, "\"a\"");
  // A copy shares the text; a text set later is the node's own.
  Expression::Ptr copy = copyExpression(sum);
  EXPECT_EQ(&copy->children[0]->text.str(), &sum->children[0]->text.str());
  copy->children[0]->text = "c";
  EXPECT_EQ(sum->children[0]->text, "a");
  EXPECT_EQ(copy->children[0]->text, "c");
}

TEST(ParserContext, CommentFlagsNeverOpenInsideEachOther) {
  VeslParserContext context;
  context.startLineComment();
  // Opening a block comment inside a line comment is ignored, and ending a block comment that
  // never opened leaves the line comment as it is.
  context.startBlockComment();
  EXPECT_TRUE(context.isComment());
  EXPECT_TRUE(context.inLineComment());
  EXPECT_FALSE(context.inBlockComment());
  context.endBlockComment();
  EXPECT_TRUE(context.inLineComment());
  context.endLineComment();
  EXPECT_FALSE(context.isComment());

  context.startBlockComment();
  // The same holds the other way: a line comment cannot open inside a block comment.
  context.startLineComment();
  context.endLineComment();
  EXPECT_TRUE(context.inBlockComment());
  EXPECT_FALSE(context.inLineComment());
  context.endBlockComment();
  EXPECT_FALSE(context.isComment());
}

TEST(ParserContext, ResetKeepsTheCallback) {
  VeslParserContext context;
  std::vector<std::pair<int, std::string>> seen;
  context.setErrorCallback(
      [&seen](std::int32_t line, const std::string& text) { seen.emplace_back(line, text); });
  context.incrementLineNumber();
  context.startBlockComment();
  context.setSyntaxError();
  // The error is reported with the line current when it is raised: 2, after one increment.
  context.raiseError("first");
  context.reset();
  EXPECT_FALSE(context.isComment());
  EXPECT_FALSE(context.hadSyntaxError());
  EXPECT_EQ(context.currentLineNumber(), 1);
  context.raiseError("second");
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{2, "first"}, {1, "second"}}));
}

TEST(ParserContext, RaisingAnErrorDoesNotMarkTheParse) {
  VeslParserContext context;
  context.raiseError("logged only");  // no callback: a warning log record
  EXPECT_FALSE(context.hadSyntaxError());
  context.setErrorCallback([](std::int32_t, const std::string&) {});
  context.raiseError("handled");
  // Only setSyntaxError marks the parse; raiseError just reports, through the callback or the log.
  EXPECT_FALSE(context.hadSyntaxError());
}

}  // namespace
}  // namespace vexil
