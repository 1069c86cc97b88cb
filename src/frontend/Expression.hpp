#pragma once
// The syntax tree of a Vesl program: one record type for every node, the
// enumerations that say what a node is, and the builders through which the
// grammar's reductions make every node.
//
// Nodes made by the builders belong to the parser context until a builder hangs
// them into a parent or the parse hands the root out
// (VeslParserContext::handOverRoot); a parse that stops early frees them with
// the context. Teardown, deep copy and printing walk the tree with an
// explicit work list, so a program may nest or chain as deep as it likes.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frontend/VarType.hpp"

namespace vexil {

class VeslParserContext;

// The numeric values are fixed: the evaluator and the debug listings rely on them.
enum EOperationType : std::int32_t {
  eCOMMAND = 0,
  eFUNCTION = 1,
  eFUNCTIONCALL = 2,
  eVARIABLE = 3,
  eOPERATOR = 4,
  eARRAY = 5,
  eARGLIST = 6,
  eDECLLIST = 7,
  ePARAMLIST = 8,
  eSTMTLIST = 9,
  eLABEL = 10,
  eVARIABLETYPE = 11,
  eVALUE = 12,
};

enum ECommandType : std::int32_t {
  eIF = 0,
  eIFELSE = 1,
  eSWITCH = 2,
  eCASE = 3,
  eFOR = 4,
  eWHILE = 5,
  eDOWHILE = 6,
  eREPEAT = 7,
  eCONDEXPR = 8,
  eCONTINUE = 9,
  eBREAK = 10,
  eRETURN = 11,
  eNEG = 12,
  ePOS = 13,
  eINV = 14,
  eNOT = 15,
  eNOCMD = 16,
};

enum EOperator : std::int32_t {
  ePLUS = 0,
  eMINUS = 1,
  eMULT = 2,
  eDIV = 3,
  eMOD = 4,
  eSHR = 5,
  eSHL = 6,
  eGREATER = 7,
  eLOWER = 8,
  eLOWEREQUAL = 9,
  eGREATEREQUAL = 10,
  eEQUAL = 11,
  eNOTEQUAL = 12,
  eINC = 13,  // postfix: (operand, empty); prefix: (empty, operand)
  eDEC = 14,
  eAND = 15,
  eOR = 16,
  eXOR = 17,
  eLOGAND = 18,
  eLOGOR = 19,
  eASSIGN = 20,
  eNOOP = 21,
};

enum EValueCategory : std::int32_t {
  eNOVALUECATEGORY = 0,
  eLVALUE = 1,  // the target of an assignment
  eRVALUE = 2,  // literals and calls
};

enum EDirection : std::int32_t {
  eIN = 0,  // written, not read: need not hold a value yet
  eOUT = 1,
  eINOUT = 2,  // read
};

struct Expression : std::enable_shared_from_this<Expression> {
  using Ptr = std::shared_ptr<Expression>;

  explicit Expression(EOperationType kind) : type(kind) {}
  // Member-wise: the copy shares the child nodes of the original.
  Expression(const Expression& other) = default;
  Expression& operator=(const Expression& other);
  // Frees the subtree without recursion.
  ~Expression();

  double value = 0.0;
  std::string text;
  std::vector<Ptr> children;  // an element may be empty: an omitted part
  std::int32_t line = 0;
  // The kinds share two words: a long program has millions of nodes. Sixteen
  // bits hold every enumerator and any stray value a caller may cast in.
  EOperationType type : 16;
  EValueCategory category : 16 = eNOVALUECATEGORY;
  EOperator op : 16 = eNOOP;
  ECommandType command : 16 = eNOCMD;
  VarType varType : 16 = TYPE_NOTYPE;
  EDirection direction : 16 = eINOUT;
};

// Names of the enumerators ("eCOMMAND", "eINOUT", ...); the symbol for an
// operator ("+", ">>", ...). Empty for a value outside the enumeration and for eNOOP.
std::string str(EOperationType type);
std::string str(EValueCategory category);
std::string str(EDirection direction);
std::string str(ECommandType command);
std::string str(EOperator op);

// A deep copy: every node and text is new; empty children stay empty.
Expression::Ptr copyExpression(const Expression::Ptr& node);

// The owning handle of a node made by a builder (empty for null).
Expression::Ptr shareNode(Expression* node);

// Builders: each makes its node owned by the context, stamps it with the
// context's current line and accepts null wherever it takes a node.
Expression* createValue(VeslParserContext& context, double number);
Expression* createString(VeslParserContext& context, const char* text);
Expression* createVariable(VeslParserContext& context, const char* name);
Expression* createVariableType(VeslParserContext& context, VarType varType);
Expression* createOperator(VeslParserContext& context, Expression* left, Expression* right,
                           EOperator op);
// a op= b becomes eASSIGN(copy of a, op(a, b)).
Expression* createAssignOperator(VeslParserContext& context, Expression* target, Expression* value,
                                 EOperator op);
Expression* createArray(VeslParserContext& context, Expression* base, Expression* index);
Expression* createFunctionCall(VeslParserContext& context, Expression* callee,
                               Expression* arguments);
Expression* createFunction(VeslParserContext& context, Expression* declarator, Expression* body,
                           Expression* returnType);
Expression* createCommand(VeslParserContext& context, ECommandType command,
                          std::initializer_list<Expression*> operands = {});
Expression* createIf(VeslParserContext& context, Expression* condition, Expression* statement);
Expression* createIfElse(VeslParserContext& context, Expression* condition,
                         Expression* thenStatement, Expression* elseStatement);
Expression* createSwitch(VeslParserContext& context, Expression* selector, Expression* body);
Expression* createCase(VeslParserContext& context, Expression* value, Expression* statement);
Expression* createCondExpression(VeslParserContext& context, Expression* condition,
                                 Expression* ifTrue, Expression* ifFalse);
Expression* createFor(VeslParserContext& context, Expression* init, Expression* condition,
                      Expression* step, Expression* body);
Expression* createWhile(VeslParserContext& context, Expression* condition, Expression* body);
Expression* createRepeat(VeslParserContext& context, Expression* count, Expression* body);
// Stores (body, condition): the reverse of the argument order.
Expression* createDoWhile(VeslParserContext& context, Expression* condition, Expression* body);
Expression* createOrAppendArgList(VeslParserContext& context, Expression* list, Expression* item);
Expression* createOrAppendDeclList(VeslParserContext& context, Expression* list, Expression* item);
Expression* createOrAppendParamList(VeslParserContext& context, Expression* list, Expression* item);
Expression* createOrAppendStmtList(VeslParserContext& context, Expression* list, Expression* item);
// Puts the declared type on the declarator, or on every element of a
// declarator list; the type node is dropped.
Expression* addVariableType(VeslParserContext& context, Expression* declarator,
                            Expression* typeNode, bool inList = false);

// Marks the node an assignment writes: an lvalue that need not hold a value yet.
void markAssignTarget(Expression* target);

}  // namespace vexil
