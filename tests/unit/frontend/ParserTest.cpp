// The grammar: tree shapes of the main constructs, precedence, source lines,
// the exact syntax-error messages, the stack limit, and the release of nodes
// built before an error.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/Expression.hpp"
#include "frontend/VeslParserContext.hpp"
// The scanner's header needs the parser's value type under its generic name.
#include "frontend/VeslParser.hpp"
// The define must follow VeslParser.hpp, which declares VESL_STYPE, and precede the scanner header
// that reads YYSTYPE.
#define YYSTYPE VESL_STYPE
#include "frontend/VeslScanner.hpp"

namespace vexil {
namespace {

// One reported error: the source line and its text. The defaulted == lets whole vectors of
// messages be compared in one EXPECT_EQ.
struct Message {
  int line;
  std::string text;
  bool operator==(const Message&) const = default;
};

// Lets gtest print a Message when a comparison of message vectors fails.
std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "line " << message.line << ": " << message.text;
}

class Parser : public ::testing::Test {
 protected:
  // The callback records each message and also marks the context as failed, so scanner messages
  // make hadSyntaxError true as well.
  Parser() {
    context_.setErrorCallback([this](std::int32_t line, const std::string& text) {
      messages_.push_back({line, text});
      context_.setSyntaxError();
    });
  }

  // Messages from an earlier parse in the same test are cleared first. The status is kept so tests
  // can check the parser's return code.
  Expression::Ptr parse(const std::string& source) {
    messages_.clear();
    VeslParserContext::ParseOutcome outcome = context_.parse(source);
    EXPECT_TRUE(outcome.scannerCreated);
    status_ = outcome.status;
    return outcome.root;
  }

  // Parses a program that must be accepted and draws its tree.
  std::string tree(const std::string& source) {
    Expression::Ptr root = parse(source);
    EXPECT_FALSE(context_.hadSyntaxError()) << source;
    EXPECT_EQ(messages_, std::vector<Message>{}) << source;
    return draw(root);
  }

 public:
  // A compact drawing: leaves by value or name, inner nodes as
  // (kind children...), an empty child as _.
  static std::string draw(const Expression::Ptr& node) {
    // A missing child draws as "_", so empty slots such as the clauses of "for (;;)" stay visible.
    if (!node) return "_";
    switch (node->type) {
      case eVALUE: {
        if (node->varType == TYPE_STRING) return node->text;
        // std::to_string prints six decimals: 3 becomes "3.000000", then "3." after trimming
        // zeros, then "3". Likewise 1.5 becomes "1.5", and 0 becomes "0".
        std::string number = std::to_string(node->value);
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') number.pop_back();
        return number;
      }
      case eVARIABLE:
        // An untyped variable draws as its name, a declared one as name:type, for example "x:var".
        return node->varType == TYPE_NOTYPE ? node->text : node->text.str() + ":" + str(node->varType);
      case eVARIABLETYPE: return ":" + str(node->varType);
      default: break;
    }
    std::string head;
    // Operators draw by their symbol. Commands and other node kinds drop the first character of
    // str's text, giving heads such as STMTLIST or RETURN.
    if (node->type == eOPERATOR) {
      head = str(node->op);
    } else if (node->type == eCOMMAND) {
      head = str(node->command).substr(1);
    } else {
      head = str(node->type).substr(1);
    }
    // A typed inner node gets a ":type" suffix on its head, as in "(=:const c 2)".
    if (node->varType != TYPE_NOTYPE) head += ":" + str(node->varType);
    std::string out = "(" + head;
    for (const Expression::Ptr& child : node->children) out += " " + draw(child);
    return out + ")";
  }

 protected:
  // One context serves every parse of a test. status_ stays -1 until parse runs.
  VeslParserContext context_;
  std::vector<Message> messages_;
  int status_ = -1;
};

// Blank text, comments only, and a lone ';' all give no tree, with status 0 and no error.
TEST_F(Parser, EmptyProgramsLeaveNoTree) {
  for (const char* source : {"", "  \n", "// only a comment", "/* block */\n// line\n", ";"}) {
    EXPECT_EQ(parse(source), nullptr) << source;
    EXPECT_FALSE(context_.hadSyntaxError()) << source;
    EXPECT_EQ(status_, 0);
  }
}

struct ShapeCase {
  const char* source;
  const char* tree;
};

// Combines the fixture's helpers with a ShapeCase parameter.
class ParserShapes : public Parser, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ParserShapes, BuildsTheTree) {
  EXPECT_EQ(tree(GetParam().source), GetParam().tree) << GetParam().source;
}

// Covers precedence from || down to *, left association of -, right association of = and ?:, and
// compound assignment expanded into "a = a op b". Prefix and postfix ++ differ by which child is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParserShapes,
    ::testing::Values(
        ShapeCase{"x = 1 + 2 * 3;", "(= x (+ 1 (* 2 3)))"},
        ShapeCase{"x = (1 + 2) * 3;", "(= x (* (+ 1 2) 3))"},
        ShapeCase{"x = a - b - c;", "(= x (- (- a b) c))"},
        ShapeCase{"a = b = c;", "(= a (= b c))"},
        ShapeCase{"x = a ? b : c ? d : e;", "(= x (CONDEXPR a b (CONDEXPR c d e)))"},
        ShapeCase{"x = a || b && c | d ^ e & f == g < h << i + j * k;",
                  "(= x (|| a (&& b (| c (^ d (& e (== f (< g (<< h (+ i (* j k)))))))))))"},
        ShapeCase{"x = a != b >= c <= d > e >> f % g / h;",
                  "(= x (!= a (> (<= (>= b c) d) (>> e (/ (% f g) h)))))"},
        ShapeCase{"x = -a + !b - ~c * +d;", "(= x (- (+ (NEG a) (NOT b)) (* (INV c) (POS d))))"},
        ShapeCase{"a++; ++a; b--; --b;", "(STMTLIST (++ a _) (++ _ a) (-- b _) (-- _ b))"},
        ShapeCase{"a++++;", "(++ (++ a _) _)"},
        ShapeCase{"f(1)[2](3, 4);", "(FUNCTIONCALL (ARRAY (FUNCTIONCALL f 1) 2) (ARGLIST 3 4))"},
        ShapeCase{"f();", "(FUNCTIONCALL f _)"},
        ShapeCase{"f(a, b = 2, \"s\");", "(FUNCTIONCALL f (ARGLIST a (= b 2) \"s\"))"},
        ShapeCase{"(a) = 1;", "(= a 1)"}, ShapeCase{"a[i] = 1;", "(= (ARRAY a i) 1)"},
        ShapeCase{"a += 2;", "(= a (+ a 2))"},
        ShapeCase{"a -= 1; a *= 1; a /= 1; a %= 1;",
                  "(STMTLIST (= a (- a 1)) (= a (* a 1)) (= a (/ a 1)) (= a (% a 1)))"},
        ShapeCase{"a &= 1; a |= 1; a ^= 1; a <<= 1; a >>= 1;",
                  "(STMTLIST (= a (& a 1)) (= a (| a 1)) (= a (^ a 1)) (= a (<< a 1)) "
                  "(= a (>> a 1)))"},
        ShapeCase{"x = 'c' + L\"w\";", "(= x (+ 'c' L\"w\"))"}));

// One declarator is the node itself, while several form a DECLLIST. The type sits on the outermost
// node: the assignment, or the outer ARRAY for "m[2][3]".
INSTANTIATE_TEST_SUITE_P(
    Declarations, ParserShapes,
    ::testing::Values(
        ShapeCase{"var x;", "x:var"}, ShapeCase{"const c = 2;", "(=:const c 2)"},
        ShapeCase{"var a, b = 1, c[4];", "(DECLLIST a:var (=:var b 1) (ARRAY:var c 4))"},
        ShapeCase{"wave w; string s; cvar k; void v;", "(STMTLIST w:wave s:string k:cvar v:void)"},
        ShapeCase{"var m[2][3];", "(ARRAY:var (ARRAY m 2) 3)"},
        ShapeCase{"var m[];", "(ARRAY:var m _)"}));

// Control statements, blocks, switch cases and function definitions. A FUNCTION node holds the
// name node, the parameters, the body and the return type in that order, with empty parts drawn as
// "_".
INSTANTIATE_TEST_SUITE_P(
    Statements, ParserShapes,
    ::testing::Values(
        ShapeCase{"if (a) b = 1;", "(IF a (= b 1))"},
        ShapeCase{"if (a) b(); else c();", "(IFELSE a (FUNCTIONCALL b _) (FUNCTIONCALL c _))"},
        // The else belongs to the nearest if.
        ShapeCase{"if (a) if (b) x(); else y();",
                  "(IF a (IFELSE b (FUNCTIONCALL x _) (FUNCTIONCALL y _)))"},
        ShapeCase{"while (a) {}", "(WHILE a _)"},
        ShapeCase{"do { a(); } while (b);", "(DOWHILE (FUNCTIONCALL a _) b)"},
        ShapeCase{"for (;;) {}", "(FOR _ _ _ _)"},
        ShapeCase{"for (var i = 0; i < 3; i++) f(i);",
                  "(FOR (=:var i 0) (< i 3) (++ i _) (FUNCTIONCALL f i))"},
        ShapeCase{"for (i = 0; i < 3;) { }", "(FOR (= i 0) (< i 3) _ _)"},
        ShapeCase{"repeat (3) { a(); b(); }",
                  "(REPEAT 3 (STMTLIST (FUNCTIONCALL a _) (FUNCTIONCALL b _)))"},
        ShapeCase{"{ var x = 1; x = 2; }", "(STMTLIST (=:var x 1) (= x 2))"},
        ShapeCase{"switch (x) { case 1: case 2: a(); default: }",
                  "(SWITCH x (STMTLIST (CASE 1 _) (CASE 2 (FUNCTIONCALL a _)) (CASE _ _)))"},
        ShapeCase{"switch (x) { default: b(); }", "(SWITCH x (CASE _ (FUNCTIONCALL b _)))"},
        ShapeCase{"while (1) { continue; break; }", "(WHILE 1 (STMTLIST (CONTINUE) (BREAK)))"},
        ShapeCase{"void f() { return; }", "(FUNCTION (FUNCTIONCALL f) _ (RETURN) :void)"},
        ShapeCase{"var f(var a, const b) { return a + b; }",
                  "(FUNCTION (FUNCTIONCALL f) (PARAMLIST a:var b:const) (RETURN (+ a b)) :var)"},
        ShapeCase{"var f(var a) { }", "(FUNCTION (FUNCTIONCALL f) a:var _ :var)"},
        // Left for the evaluator to judge: an array declarator as the name, a bare type.
        ShapeCase{"void f[2](var) { }", "(FUNCTION (FUNCTIONCALL (ARRAY f 2)) :var _ :void)"},
        // A braced block is its statement list, so the next statement joins it.
        ShapeCase{"{ a(); b(); } c();",
                  "(STMTLIST (FUNCTIONCALL a _) (FUNCTIONCALL b _) (FUNCTIONCALL c _))"},
        ShapeCase{"var x; void main() { } x = 1;",
                  "(STMTLIST x:var (FUNCTION (FUNCTIONCALL main) _ _ :void) (= x 1))"}));

// The written operand is the lvalue with direction eIN. The assigned value is read with eINOUT.
TEST_F(Parser, AssignmentMarksTheWrittenOperand) {
  Expression::Ptr root = parse("a = b;");
  ASSERT_NE(root, nullptr);
  const Expression::Ptr& target = root->children[0];
  EXPECT_EQ(target->category, eLVALUE);
  EXPECT_EQ(target->direction, eIN);
  EXPECT_EQ(root->children[1]->direction, eINOUT);
}

// For "a[i] += b" the tree holds two nodes for the target. The first child is a separate,
// non-lvalue copy read as eINOUT. The lvalue is the one inside the arithmetic.
TEST_F(Parser, CompoundAssignmentMarksTheArithmeticOperandNotTheTargetCopy) {
  Expression::Ptr root = parse("a[i] += b;");
  ASSERT_NE(root, nullptr);
  const Expression::Ptr& targetCopy = root->children[0];
  const Expression::Ptr& operand = root->children[1]->children[0];
  EXPECT_NE(targetCopy, operand);
  EXPECT_EQ(targetCopy->category, eNOVALUECATEGORY);
  EXPECT_EQ(targetCopy->direction, eINOUT);
  EXPECT_EQ(operand->category, eLVALUE);
  EXPECT_EQ(operand->direction, eIN);
  // The copy shares the indexed element's children with the operand.
  EXPECT_EQ(targetCopy->children[0], operand->children[0]);
}

// With a typed initialiser the type rides on the assignment node, and the target variable stays
// untyped.
TEST_F(Parser, InitialisedDeclaratorCarriesTheTypeOnItsAssignment) {
  Expression::Ptr root = parse("var a = 1, b;");
  ASSERT_NE(root, nullptr);
  const Expression::Ptr& assignment = root->children[0];
  EXPECT_EQ(assignment->op, eASSIGN);
  EXPECT_EQ(assignment->varType, TYPE_VAR);
  EXPECT_EQ(assignment->children[0]->varType, TYPE_NOTYPE);
  EXPECT_EQ(assignment->children[0]->direction, eIN);
}

// The call node itself is an rvalue too, not only its literal arguments.
TEST_F(Parser, LiteralsAreRvalues) {
  Expression::Ptr root = parse("f(1, \"t\");");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->category, eRVALUE);
  const Expression::Ptr& arguments = root->children[1];
  EXPECT_EQ(arguments->children[0]->category, eRVALUE);
  EXPECT_EQ(arguments->children[1]->category, eRVALUE);
  EXPECT_EQ(arguments->children[1]->varType, TYPE_STRING);
}

TEST_F(Parser, NodesTakeTheLineOfTheLastTokenScanned) {
  Expression::Ptr root = parse(
      "f(\n"           // 1
      "  1\n"          // 2
      ");\n"           // 3: the call ends here
      "x =\n"          // 4
      "  2\n"          // 5
      ";\n"            // 6: the assignment is reduced at its ';'
      "if (a) b();\n"  // 7
      "\n"             // 8
      "c();\n");       // 9: an if without else waits for the next token
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->type, eSTMTLIST);
  ASSERT_EQ(root->children.size(), 4u);
  EXPECT_EQ(root->children[0]->line, 3);
  EXPECT_EQ(root->children[1]->line, 6);
  EXPECT_EQ(root->children[2]->line, 9);
  EXPECT_EQ(root->children[3]->line, 9);
}

// Case nodes are checked on their own because a label is reduced only after reading ahead into
// what follows it.
TEST_F(Parser, CaseLabelTakesTheLineBeforeItsStatement) {
  Expression::Ptr root = parse("switch (x) {\ncase 1:\n  a();\n case 2:\n}\n");
  ASSERT_NE(root, nullptr);
  const Expression::Ptr& body = root->children[1];
  ASSERT_EQ(body->type, eSTMTLIST);
  EXPECT_EQ(body->children[0]->line, 2);  // reduced on line 3, at "a();"
  EXPECT_EQ(body->children[1]->line, 5);  // no statement: the "}" on line 5 was scanned
}

// One source that must fail, with the single message expected and its source line.
struct ErrorCase {
  const char* source;
  int line;
  const char* message;
};

class ParserErrors : public Parser, public ::testing::WithParamInterface<ErrorCase> {};

// Every failing parse must give no tree and status 1, report exactly one message, and leave the
// context owning no nodes. That last check shows partly built nodes were released.
TEST_P(ParserErrors, ReportsTheExactMessageAndLine) {
  Expression::Ptr root = parse(GetParam().source);
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(context_.hadSyntaxError());
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(messages_, (std::vector<Message>{{GetParam().line, GetParam().message}}))
      << GetParam().source;
  EXPECT_EQ(context_.ownedNodeCount(), 0u);
}

// Messages are the parser's verbose form. A declaration is refused as the direct body of if,
// while, for, repeat and do. A sum or a conditional cannot be assigned to.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    ::testing::Values(
        ErrorCase{"var x", 1, "syntax error, unexpected $end, expecting ',' or ';'"},
        ErrorCase{"x = 1 +\n;", 2, "syntax error, unexpected ';'"},
        ErrorCase{"a.b;", 1, "syntax error, unexpected $undefined, expecting ';'"},
        ErrorCase{"switch (x) y = 1;", 1, "syntax error, unexpected IDENTIFIER, expecting '{'"},
        ErrorCase{"a b;", 1, "syntax error, unexpected IDENTIFIER, expecting ';'"},
        ErrorCase{"var 1;", 1, "syntax error, unexpected CONSTANT, expecting IDENTIFIER"},
        ErrorCase{"x = 1;\n}", 2, "syntax error, unexpected '}', expecting $end"},
        ErrorCase{"if (a) var y;", 1, "syntax error, unexpected KW_VAR"},
        ErrorCase{"while (a) var y;", 1, "syntax error, unexpected KW_VAR"},
        ErrorCase{"for (;;) var y;", 1, "syntax error, unexpected KW_VAR"},
        ErrorCase{"repeat (2) var y;", 1, "syntax error, unexpected KW_VAR"},
        ErrorCase{"do var y; while (a);", 1, "syntax error, unexpected KW_VAR"},
        ErrorCase{"a + b = 1;", 1, "syntax error, unexpected '=', expecting ';'"},
        ErrorCase{"x = c ? a : b = 1;", 1, "syntax error, unexpected '=', expecting ';'"},
        ErrorCase{"x = 1;\ny = 2;\n\nz = (3;", 4, "syntax error, unexpected ';', expecting ')'"},
        ErrorCase{"var f(var a,) {}", 1, "syntax error, unexpected ')'"}));

// The same declarations are accepted once wrapped in braces.
TEST_F(Parser, DeclarationsInsideABlockAreAccepted) {
  for (const char* source :
       {"if (a) { var y; }", "while (a) { var y; }", "do { var y; } while (a);",
        "for (;;) { var y; }", "repeat (2) { var y; }"}) {
    EXPECT_NE(parse(source), nullptr) << source;
    EXPECT_FALSE(context_.hadSyntaxError()) << source;
  }
}

// The grammar accepts the tokens, so the status stays 0. The scanner's message still sets the
// error through the callback, and no tree is returned.
TEST_F(Parser, ScannerMessageFailsAnOtherwiseValidParse) {
  EXPECT_EQ(parse("x = 1; # \ny = 2;"), nullptr);
  EXPECT_TRUE(context_.hadSyntaxError());
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(messages_, (std::vector<Message>{{1, "Unexpected character"}}));
}

TEST_F(Parser, NulCharacterRefusesTheTextAtItsLine) {
  using namespace std::string_literals;
  // Inside a comment too: the text after it would otherwise be dropped unseen.
  for (const std::string& source : {"x = 1;\ny = 2;\0z = 3;"s, "x = 1;\n// \0\n"s}) {
    // The loop calls context_.parse directly, so messages_ is cleared here instead of by the parse
    // helper.
    messages_.clear();
    EXPECT_EQ(context_.parse(source).root, nullptr);
    EXPECT_TRUE(context_.hadSyntaxError());
    EXPECT_EQ(messages_, (std::vector<Message>{{2, "Unexpected NUL character"}}));
  }
}

// "0b1" followed by 64 ones is 65 binary digits, one more than fits in 64 bits.
TEST_F(Parser, TooWideBinaryLiteralFailsTheParse) {
  EXPECT_EQ(parse("x = 0b1" + std::string(64, '1') + ";"), nullptr);
  EXPECT_TRUE(context_.hadSyntaxError());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].text.find("out of range for 64 bits"), std::string::npos);
}

// This context has no error callback, yet the overflow still sets the error flag and drops the
// tree.
TEST_F(Parser, TooWideBinaryLiteralFailsEvenWithoutAListener) {
  VeslParserContext quiet;
  EXPECT_EQ(quiet.parse("x = 0b1" + std::string(70, '0') + ";").root, nullptr);
  EXPECT_TRUE(quiet.hadSyntaxError());
}

// 10000 nested parentheses or braces exceed the parser stack. Status 2 with "memory exhausted" is
// expected, and no nodes may stay owned.
TEST_F(Parser, DeepNestingStopsAtTheStackLimit) {
  for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'{', '}'}}) {
    const std::string source =
        open == '(' ? "x = " + std::string(10000, open) + "1" + std::string(10000, close) + ";"
                    : std::string(10000, open) + std::string(10000, close);
    EXPECT_EQ(parse(source), nullptr);
    EXPECT_EQ(status_, 2);
    EXPECT_EQ(messages_, (std::vector<Message>{{1, "memory exhausted"}}));
    EXPECT_EQ(context_.ownedNodeCount(), 0u);
  }
}

// 3000 levels stay within the stack, and the nesting leaves no node of its own in the tree.
TEST_F(Parser, NestingBelowTheStackLimitParses) {
  const std::string source = "x = " + std::string(3000, '(') + "1" + std::string(3000, ')') + ";";
  EXPECT_EQ(tree(source), "(= x 1)");
}

// The "}" comes after a complete statement list, so that list was already built and handed over
// when the error is found.
TEST_F(Parser, ResultOfTheStatementListIsHandedOutBeforeATrailingError) {
  // The tree exists when the error is found, and is freed with everything else.
  EXPECT_EQ(parse("a = 1; b = 2; }"), nullptr);
  EXPECT_EQ(context_.ownedNodeCount(), 0u);
}

// After an error the same context parses cleanly, and its line counter starts again at 1.
TEST_F(Parser, ContextCanBeReusedAfterAnError) {
  EXPECT_EQ(parse("a = ;"), nullptr);
  EXPECT_EQ(tree("a = 1;"), "(= a 1)");
  EXPECT_EQ(context_.currentLineNumber(), 1);
}

// Left-associative chains stay shallow on the parser stack but make a tree as
// deep as the chain: every walk over it must be free of recursion.
TEST_F(Parser, LongLeftAssociativeChainParsesCopiesAndFrees) {
  // 300000 terms need 299999 "+1" pieces of two characters each. The reserve avoids repeated
  // regrowth of the string.
  constexpr int kTerms = 300000;
  std::string source = "x = 1";
  source.reserve(kTerms * 2 + 8);
  for (int i = 1; i < kTerms; ++i) source += "+1";
  source += ";";
  Expression::Ptr root = parse(source);
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(context_.hadSyntaxError());

  // The left spine is walked with a loop, not recursion: 300000 terms give 299999 '+' nodes, one
  // per level.
  int depth = 0;
  for (const Expression* node = root->children[1].get(); node->type == eOPERATOR;
       node = node->children[0].get()) {
    ++depth;
  }
  EXPECT_EQ(depth, kTerms - 1);

  // Copying and then freeing both trees of this depth is the check. Finishing without a crash is
  // what passes.
  Expression::Ptr copy = copyExpression(root);
  EXPECT_NE(copy, root);
  root.reset();
  copy.reset();
}

// The chain is complete when " 2" triggers the error, and all of it must be released with a single
// message.
TEST_F(Parser, LongChainBeforeASyntaxErrorIsFreed) {
  std::string source = "x = 1";
  for (int i = 1; i < 300000; ++i) source += "+1";
  source += " 2;";
  EXPECT_EQ(parse(source), nullptr);
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(context_.ownedNodeCount(), 0u);
}

// The C interface as a compiler drives it: the result slot is written when the
// top-level list is complete, even if an error follows, and left alone for an
// empty program.
struct SlotCase {
  // A source, the parser status expected from it, and whether the result slot should be filled.
  const char* source;
  int status;
  bool slotWritten;
};

class ParserSlot : public ::testing::TestWithParam<SlotCase> {};

// Drives the scanner and parser entry points by hand: the scanner is created with the context as
// its extra data, reads from the string, and is torn down buffer first, then scanner.
TEST_P(ParserSlot, ReportsStatusAndFillsTheSlot) {
  VeslParserContext context;
  // A no-op listener, since the messages are not checked here.
  context.setErrorCallback([](std::int32_t, const std::string&) {});
  yyscan_t scanner = nullptr;
  ASSERT_EQ(vesl_lex_init_extra(&context, &scanner), 0);
  YY_BUFFER_STATE buffer = vesl__scan_string(GetParam().source, scanner);
  // The slot is a raw pointer, written only once the top-level list is complete.
  Expression* slot = nullptr;
  EXPECT_EQ(vesl_parse(&context, &slot, scanner), GetParam().status);
  vesl__delete_buffer(buffer, scanner);
  vesl_lex_destroy(scanner);
  EXPECT_EQ(slot != nullptr, GetParam().slotWritten) << GetParam().source;
  // The error flag must agree with a nonzero status in every case.
  EXPECT_EQ(context.hadSyntaxError(), GetParam().status != 0);
}

// "a = 1; }" fails with status 1 yet fills the slot. "a = ;" fails before any list is complete,
// and empty programs leave the slot alone.
INSTANTIATE_TEST_SUITE_P(Cases, ParserSlot,
                         ::testing::Values(SlotCase{"", 0, false}, SlotCase{"// c", 0, false},
                                           SlotCase{"a = 1;", 0, true},
                                           SlotCase{"a = 1; }", 1, true},
                                           SlotCase{"a = ;", 1, false}));

// The tree outlives its context, and a subtree held separately survives the release of the root,
// since nodes are shared pointers.
TEST(ParserLifetime, TreeOutlivesItsContextAndPartsOutliveTheTree) {
  Expression::Ptr root;
  {
    VeslParserContext context;
    root = context.parse("x = foo(1, 2);").root;
  }
  ASSERT_NE(root, nullptr);
  Expression::Ptr call = root->children[1];
  root.reset();
  EXPECT_EQ(call->children[0]->text, "foo");
  EXPECT_EQ(call->children[1]->children[1]->value, 2.0);
}

// Each thread has its own context and writes only its own element of statementCounts, so no lock
// is needed. Five rounds of 2000 statements give 10000 per thread.
TEST(ParserThreads, ParsesOnSeveralThreadsAtOnce) {
  std::string program;
  for (int i = 0; i < 2000; ++i) {
    program += "var a" + std::to_string(i) + " = " + std::to_string(i) + " * (b + 0x1F);\n";
  }
  std::vector<std::size_t> statementCounts(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < statementCounts.size(); ++t) {
    threads.emplace_back([&program, &statementCounts, t] {
      VeslParserContext context;
      for (int round = 0; round < 5; ++round) {
        Expression::Ptr root = context.parse(program).root;
        if (root && !context.hadSyntaxError()) statementCounts[t] += root->children.size();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t count : statementCounts) EXPECT_EQ(count, 5u * 2000u);
}

// Trees big enough to span many node blocks, made on some threads and freed on
// others while further parses reuse the freed blocks: every tree stays whole.
TEST(ParserThreads, TreesFreedOnOtherThreadsLeaveLaterTreesWhole) {
  std::string program;
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    program += "var a" + n + " = a" + n + " * 3 + f(" + n + ", \"s\");\n";
  }
  // A single-threaded parse gives the drawing every threaded parse must match.
  VeslParserContext reference;
  const std::string expected = Parser::draw(reference.parse(program).root);
  ASSERT_NE(expected, "_");

  constexpr std::size_t kThreads = 4;
  std::vector<Expression::Ptr> trees(kThreads);
  std::mutex treesMutex;
  std::vector<std::string> drawings(kThreads);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      // Each thread parses and draws, then under the lock swaps its tree into slot (t + 1) % 4. It
      // frees the tree taken out of that slot, made by another thread in the round before, after
      // unlocking. In round 0 that tree is empty.
      threads.emplace_back([&, t] {
        VeslParserContext context;
        Expression::Ptr fresh = context.parse(program).root;
        drawings[t] = Parser::draw(fresh);
        // Frees the tree another thread made in the round before.
        Expression::Ptr earlier;
        {
          const std::lock_guard<std::mutex> lock(treesMutex);
          earlier = std::exchange(trees[(t + 1) % kThreads], std::move(fresh));
        }
        earlier.reset();
      });
    }
    for (std::thread& thread : threads) thread.join();
    // The drawings are compared only after join, so no thread reads another's result while it is
    // still being written.
    for (const std::string& drawing : drawings) EXPECT_EQ(drawing, expected);
  }
  // The trees of the last round are still held and must draw whole after every earlier tree was
  // freed.
  for (const Expression::Ptr& tree : trees) EXPECT_EQ(Parser::draw(tree), expected);
}

}  // namespace
}  // namespace vexil
