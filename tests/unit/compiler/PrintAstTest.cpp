// The debug drawing of syntax trees: connectors, leaf forms, empty children,
// and trees deeper than any recursion could walk.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compiler/PrintAst.hpp"
#include "frontend/VeslParserContext.hpp"

namespace vexil {
namespace {

// Parses the source, marks a syntax error as a failure that does not stop the test, and returns
// what printAST writes for the root with the given prefix; the prefix test below shows that the
// prefix starts every child line but not the root's own line.
std::string drawn(const std::string& source, const std::string& prefix = "") {
  VeslParserContext context;
  Expression::Ptr root = context.parse(source).root;
  EXPECT_FALSE(context.hadSyntaxError()) << source;
  std::ostringstream out;
  printAST(root, prefix, out);
  return out.str();
}

// A child that is not the last gets "|-" and its subtree is indented by "| ". The last child gets
// "`-" and an indent of two spaces. Values show their kind in parentheses, and variables show
// their direction in brackets.
TEST(PrintAst, DrawsChildrenWithConnectorsAndLeafValues) {
  EXPECT_EQ(drawn("x = 1.5 + f(2, \"s\");"),
            "eOPERATOR (=)  (line: 1)\n"
            "|-eVARIABLE = x [IN]  (line: 1)\n"
            "`-eOPERATOR (+)  (line: 1)\n"
            "  |-eVALUE = 1.5 (VALUE)  (line: 1)\n"
            "  `-eFUNCTIONCALL  (line: 1)\n"
            "    |-eVARIABLE = f [INOUT]  (line: 1)\n"
            "    `-eARGLIST  (line: 1)\n"
            "      |-eVALUE = 2 (VALUE)  (line: 1)\n"
            "      `-eVALUE = \"s\" (STRING)  (line: 1)\n");
}

TEST(PrintAst, DrawsEmptyChildrenAsNullAndTypedLeaves) {
  EXPECT_EQ(drawn("void f(var a) {\n}\n"),
            "eFUNCTION  (line: 2)\n"
            "|-eFUNCTIONCALL  (line: 1)\n"
            "| `-eVARIABLE = f [INOUT]  (line: 1)\n"
            "|-eVARIABLE = a (var) [INOUT]  (line: 1)\n"
            "|-NULL\n"
            "`-eVARIABLETYPE = void  (line: 1)\n");
}

TEST(PrintAst, LeafCommandsAndOperatorsShowUnknownValue) {
  EXPECT_EQ(drawn("while (1) break;"),
            "eCOMMAND (eWHILE)  (line: 1)\n"
            "|-eVALUE = 1 (VALUE)  (line: 1)\n"
            "`-eCOMMAND (eBREAK)????  (line: 1)\n");
  auto leaf = makeExpression(eOPERATOR);
  leaf->op = eSHL;
  leaf->line = 4;
  std::ostringstream out;
  printAST(leaf, "", out);
  EXPECT_EQ(out.str(), "eOPERATOR (<<)????  (line: 4)\n");
}

TEST(PrintAst, NumbersUseSixSignificantDigits) {
  EXPECT_EQ(drawn("const c = 3.14159265;"),
            "eOPERATOR (=)  (line: 1)\n"
            "|-eVARIABLE = c [IN]  (line: 1)\n"
            "`-eVALUE = 3.14159 (VALUE)  (line: 1)\n");
}

TEST(PrintAst, PrefixStartsEveryChildLine) {
  EXPECT_EQ(drawn("a(b);", ">> "),
            "eFUNCTIONCALL  (line: 1)\n"
            ">> |-eVARIABLE = a [INOUT]  (line: 1)\n"
            ">> `-eVARIABLE = b [INOUT]  (line: 1)\n");
}

TEST(PrintAst, EmptyTreeIsNull) {
  std::ostringstream out;
  printAST(nullptr, "", out);
  EXPECT_EQ(out.str(), "NULL\n");
}

TEST(PrintAst, WalksAChainOfThreeHundredThousandOperators) {
  // One assignment plus 299999 additions makes a chain of 300000 operators.
  std::string source = "x = 1";
  for (int i = 1; i < 300000; ++i) source += "+1";
  source += ";";
  VeslParserContext context;
  Expression::Ptr root = context.parse(source).root;
  ASSERT_NE(root, nullptr);
  // The drawing of such a tree is quadratic in size; a stream that discards
  // everything still makes the walk visit every node.
  std::ostream discard(nullptr);
  printAST(root, "", discard);
  // Reaching this line is the whole check: the walk over every node finished without crashing.
  SUCCEED();
}

}  // namespace
}  // namespace vexil
