#include "frontend/Expression.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "frontend/VeslParserContext.hpp"

namespace vexil {

namespace {

constexpr std::array<std::string_view, 13> kOperationTypeNames = {
    "eCOMMAND",  "eFUNCTION",  "eFUNCTIONCALL", "eVARIABLE", "eOPERATOR",     "eARRAY", "eARGLIST",
    "eDECLLIST", "ePARAMLIST", "eSTMTLIST",     "eLABEL",    "eVARIABLETYPE", "eVALUE"};

constexpr std::array<std::string_view, 17> kCommandNames = {
    "eIF",      "eIFELSE", "eSWITCH",   "eCASE",     "eFOR",   "eWHILE",
    "eDOWHILE", "eREPEAT", "eCONDEXPR", "eCONTINUE", "eBREAK", "eRETURN",
    "eNEG",     "ePOS",    "eINV",      "eNOT",      "eNOCMD"};

// Indexed by EOperator; eNOOP has no symbol.
constexpr std::array<std::string_view, 22> kOperatorSymbols = {
    "+",  "-",  "*",  "/",  "%", ">>", "<<", ">",  "<",  "<=", ">=",
    "==", "!=", "++", "--", "&", "|",  "^",  "&&", "||", "=",  ""};

constexpr std::array<std::string_view, 3> kValueCategoryNames = {"eNOVALUECATEGORY", "eLVALUE",
                                                                 "eRVALUE"};

constexpr std::array<std::string_view, 3> kDirectionNames = {"eIN", "eOUT", "eINOUT"};

template <std::size_t N>
std::string nameAt(const std::array<std::string_view, N>& names, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
  return std::string(names[static_cast<std::size_t>(index)]);
}

// Makes a node, hands it to the context and stamps the current line.
Expression* newNode(VeslParserContext& context, EOperationType type) {
  Expression* node = context.newNode(type);
  node->line = context.currentLineNumber();
  return node;
}

Expression* newNode(VeslParserContext& context, EOperationType type,
                    std::initializer_list<Expression*> children) {
  Expression* node = newNode(context, type);
  node->children.reserve(children.size());
  for (Expression* child : children) node->children.push_back(context.attachNode(child));
  return node;
}

Expression* newCommand(VeslParserContext& context, ECommandType command,
                       std::initializer_list<Expression*> children) {
  Expression* node = newNode(context, eCOMMAND, children);
  node->command = command;
  return node;
}

Expression* createListType(VeslParserContext& context, EOperationType kind, Expression* first,
                           Expression* second) {
  return newNode(context, kind, {first, second});
}

// A single element is never wrapped: the list is made when the second arrives,
// and a list of the same kind given as `list` receives the item.
Expression* createOrAppendListType(VeslParserContext& context, EOperationType kind,
                                   Expression* list, Expression* item) {
  if (list != nullptr && list->type == kind) {
    list->children.push_back(context.attachNode(item));
    return list;
  }
  return createListType(context, kind, list, item);
}

void setDeclaredType(VeslParserContext& context, Expression* declarator, VarType varType) {
  declarator->varType = varType;
  declarator->line = context.currentLineNumber();
}

// Member-wise copy of every field except the children.
void assignFields(Expression& target, const Expression& source) {
  target.type = source.type;
  target.category = source.category;
  target.line = source.line;
  target.value = source.value;
  target.text = source.text;
  target.op = source.op;
  target.command = source.command;
  target.varType = source.varType;
  target.direction = source.direction;
}

// A new node with the fields of `source` and no children yet.
Expression::Ptr copyFields(const Expression& source) {
  auto copy = std::make_shared<Expression>(source.type);
  assignFields(*copy, source);
  copy->children.reserve(source.children.size());
  return copy;
}

}  // namespace

Expression& Expression::operator=(const Expression& other) {
  if (this == &other) return *this;
  // The replaced children are freed through a node's own teardown, whatever their depth.
  // They also keep `other` alive when it is one of this node's descendants.
  Expression replaced(type);
  replaced.children = std::move(children);
  assignFields(*this, other);
  children = other.children;
  return *this;
}

Expression::~Expression() {
  // A left-associative chain of a few hundred thousand operators is a valid
  // program; releasing it recursively would overflow the stack. Children whose
  // last owner we are get their own children moved here before they die, so
  // every node is destroyed with an empty child list.
  std::vector<Ptr> pending = std::move(children);
  while (!pending.empty()) {
    Ptr node = std::move(pending.back());
    pending.pop_back();
    if (node && node.use_count() == 1) {
      for (Ptr& child : node->children) pending.push_back(std::move(child));
      node->children.clear();
    }
  }
}

std::string str(EOperationType type) { return nameAt(kOperationTypeNames, type); }
std::string str(EValueCategory category) { return nameAt(kValueCategoryNames, category); }
std::string str(EDirection direction) { return nameAt(kDirectionNames, direction); }
std::string str(ECommandType command) { return nameAt(kCommandNames, command); }
std::string str(EOperator op) { return nameAt(kOperatorSymbols, op); }

Expression::Ptr copyExpression(const Expression::Ptr& node) {
  if (!node) return nullptr;
  Expression::Ptr root = copyFields(*node);
  // (source, copy) pairs whose children are still to be copied.
  std::vector<std::pair<const Expression*, Expression*>> work{{node.get(), root.get()}};
  while (!work.empty()) {
    auto [source, copy] = work.back();
    work.pop_back();
    for (const Expression::Ptr& child : source->children) {
      if (!child) {
        copy->children.emplace_back();
        continue;
      }
      copy->children.push_back(copyFields(*child));
      work.emplace_back(child.get(), copy->children.back().get());
    }
  }
  return root;
}

Expression::Ptr shareNode(Expression* node) {
  return node == nullptr ? nullptr : node->shared_from_this();
}

Expression* createValue(VeslParserContext& context, double number) {
  Expression* node = newNode(context, eVALUE);
  node->category = eRVALUE;
  node->value = number;
  return node;
}

Expression* createString(VeslParserContext& context, const char* text) {
  Expression* node = newNode(context, eVALUE);
  node->category = eRVALUE;
  node->varType = TYPE_STRING;
  node->text = text != nullptr ? text : "";
  return node;
}

Expression* createVariable(VeslParserContext& context, const char* name) {
  Expression* node = newNode(context, eVARIABLE);
  node->text = name != nullptr ? name : "";
  return node;
}

Expression* createVariableType(VeslParserContext& context, VarType varType) {
  Expression* node = newNode(context, eVARIABLETYPE);
  node->varType = varType;
  return node;
}

Expression* createOperator(VeslParserContext& context, Expression* left, Expression* right,
                           EOperator op) {
  Expression* node = newNode(context, eOPERATOR, {left, right});
  node->op = op;
  return node;
}

Expression* createAssignOperator(VeslParserContext& context, Expression* target, Expression* value,
                                 EOperator op) {
  Expression* operation = createOperator(context, target, value, op);
  Expression* targetCopy = nullptr;
  if (target != nullptr) targetCopy = context.newNode(*target);
  return createOperator(context, targetCopy, operation, eASSIGN);
}

Expression* createArray(VeslParserContext& context, Expression* base, Expression* index) {
  return createListType(context, eARRAY, base, index);
}

Expression* createFunctionCall(VeslParserContext& context, Expression* callee,
                               Expression* arguments) {
  Expression* node = newNode(context, eFUNCTIONCALL, {callee, arguments});
  node->category = eRVALUE;
  return node;
}

Expression* createFunction(VeslParserContext& context, Expression* declarator, Expression* body,
                           Expression* returnType) {
  Expression* function = newNode(context, eFUNCTION, {declarator});
  if (declarator != nullptr && declarator->children.size() > 1) {
    // The declarator keeps only its name; its parameters move to the function.
    for (std::size_t i = 1; i < declarator->children.size(); ++i) {
      function->children.push_back(std::move(declarator->children[i]));
    }
    declarator->children.resize(1);
  }
  function->children.push_back(context.attachNode(body));
  function->children.push_back(context.attachNode(returnType));
  return function;
}

Expression* createCommand(VeslParserContext& context, ECommandType command,
                          std::initializer_list<Expression*> operands) {
  return newCommand(context, command, operands);
}

Expression* createIf(VeslParserContext& context, Expression* condition, Expression* statement) {
  return newCommand(context, eIF, {condition, statement});
}

Expression* createIfElse(VeslParserContext& context, Expression* condition,
                         Expression* thenStatement, Expression* elseStatement) {
  return newCommand(context, eIFELSE, {condition, thenStatement, elseStatement});
}

Expression* createSwitch(VeslParserContext& context, Expression* selector, Expression* body) {
  return newCommand(context, eSWITCH, {selector, body});
}

Expression* createCase(VeslParserContext& context, Expression* value, Expression* statement) {
  Expression* node = newCommand(context, eCASE, {value, statement});
  // With a statement the parser has already read past the label's line end.
  if (statement != nullptr) node->line -= 1;
  return node;
}

Expression* createCondExpression(VeslParserContext& context, Expression* condition,
                                 Expression* ifTrue, Expression* ifFalse) {
  return newCommand(context, eCONDEXPR, {condition, ifTrue, ifFalse});
}

Expression* createFor(VeslParserContext& context, Expression* init, Expression* condition,
                      Expression* step, Expression* body) {
  return newCommand(context, eFOR, {init, condition, step, body});
}

Expression* createWhile(VeslParserContext& context, Expression* condition, Expression* body) {
  return newCommand(context, eWHILE, {condition, body});
}

Expression* createRepeat(VeslParserContext& context, Expression* count, Expression* body) {
  return newCommand(context, eREPEAT, {count, body});
}

Expression* createDoWhile(VeslParserContext& context, Expression* condition, Expression* body) {
  return newCommand(context, eDOWHILE, {body, condition});
}

Expression* createOrAppendArgList(VeslParserContext& context, Expression* list, Expression* item) {
  return createOrAppendListType(context, eARGLIST, list, item);
}

Expression* createOrAppendDeclList(VeslParserContext& context, Expression* list, Expression* item) {
  return createOrAppendListType(context, eDECLLIST, list, item);
}

Expression* createOrAppendParamList(VeslParserContext& context, Expression* list,
                                    Expression* item) {
  return createOrAppendListType(context, ePARAMLIST, list, item);
}

Expression* createOrAppendStmtList(VeslParserContext& context, Expression* list, Expression* item) {
  return createOrAppendListType(context, eSTMTLIST, list, item);
}

Expression* addVariableType(VeslParserContext& context, Expression* declarator,
                            Expression* typeNode, bool inList) {
  if (declarator == nullptr) declarator = newNode(context, eVARIABLETYPE);
  const VarType varType = typeNode != nullptr ? typeNode->varType : TYPE_NOTYPE;
  if (declarator->type != eDECLLIST) {
    setDeclaredType(context, declarator, varType);
  } else {
    // A declarator list is flat: the grammar appends declarators, never lists.
    for (const Expression::Ptr& element : declarator->children) {
      if (!element) continue;
      if (element->type == eDECLLIST) {
        addVariableType(context, element.get(), typeNode, true);
      } else {
        setDeclaredType(context, element.get(), varType);
      }
    }
  }
  // The type node has served; nested lists leave it to the outermost call.
  if (!inList) context.discardNode(typeNode);
  return declarator;
}

void markAssignTarget(Expression* target) {
  if (target == nullptr) return;
  target->category = eLVALUE;
  target->direction = eIN;
}

}  // namespace vexil
