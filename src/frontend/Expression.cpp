/*
 * Implements the syntax tree's storage and the builders the grammar calls. A node counts its own
 * owners, and when the last handle goes, destroyUnowned takes the subtree apart with a work stack
 * rather than recursion. Each freed node goes back to the node arena or the heap, depending on
 * where it was made. ExpressionText shares one counted string among copies. ExpressionChildren
 * keeps up to two handles inside the node and then moves to a block from the small-block
 * allocator, while the builders make every node through the parser context and stamp it with the
 * context's current line.
 */
#include "frontend/Expression.hpp"

#include <array>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/CompilationMemory.hpp"
#include "frontend/NodeArena.hpp"
#include "frontend/VeslParserContext.hpp"

namespace vexil {

namespace {

// Indexed by EOperationType: the order must follow the enumerator values, eCOMMAND = 0 through
// eVALUE = 12.
constexpr std::array<std::string_view, 13> kOperationTypeNames = {
    "eCOMMAND",  "eFUNCTION",  "eFUNCTIONCALL", "eVARIABLE", "eOPERATOR",     "eARRAY", "eARGLIST",
    "eDECLLIST", "ePARAMLIST", "eSTMTLIST",     "eLABEL",    "eVARIABLETYPE", "eVALUE"};

// Indexed by ECommandType, from eIF = 0 to eNOCMD = 16.
constexpr std::array<std::string_view, 17> kCommandNames = {
    "eIF",      "eIFELSE", "eSWITCH",   "eCASE",     "eFOR",   "eWHILE",
    "eDOWHILE", "eREPEAT", "eCONDEXPR", "eCONTINUE", "eBREAK", "eRETURN",
    "eNEG",     "ePOS",    "eINV",      "eNOT",      "eNOCMD"};

// Indexed by EOperator; eNOOP has no symbol.
constexpr std::array<std::string_view, 22> kOperatorSymbols = {
    "+",  "-",  "*",  "/",  "%", ">>", "<<", ">",  "<",  "<=", ">=",
    "==", "!=", "++", "--", "&", "|",  "^",  "&&", "||", "=",  ""};

// Indexed by EValueCategory, from eNOVALUECATEGORY = 0 to eRVALUE = 2.
constexpr std::array<std::string_view, 3> kValueCategoryNames = {"eNOVALUECATEGORY", "eLVALUE",
                                                                 "eRVALUE"};

// Indexed by EDirection: eIN = 0, eOUT = 1, eINOUT = 2.
constexpr std::array<std::string_view, 3> kDirectionNames = {"eIN", "eOUT", "eINOUT"};

// A bounds-checked lookup, so a value cast into an enumeration from outside its range prints as an
// empty string. For example, nameAt(kDirectionNames, 2) gives "eINOUT", while index 3 or -1 gives
// "".
template <std::size_t N>
std::string nameAt(const std::array<std::string_view, N>& names, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
  return std::string(names[static_cast<std::size_t>(index)]);
}

// Makes a node, hands it to the context and stamps the current line.
Expression* newNode(VeslParserContext& context, EOperationType type) {
  // The context keeps the node until a parent takes it, so a parse that stops early still frees
  // it.
  Expression* node = context.newNode(type);
  node->line = context.currentLineNumber();
  return node;
}

Expression* newNode(VeslParserContext& context, EOperationType type,
                    std::initializer_list<Expression*> children) {
  Expression* node = newNode(context, type);
  // Reserving the exact count means a node with three or more operands moves to the heap once, not
  // again when the third arrives.
  node->children.reserve(children.size());
  // Operands keep their argument order, so a given position means the same part in every node of
  // that kind.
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
  // Traced for a, b, c: (a, b) finds a is not an eARGLIST and makes the list (a, b). Then (list,
  // c) appends c, giving (a, b, c).
  if (list != nullptr && list->type == kind) {
    list->children.push_back(context.attachNode(item));
    return list;
  }
  return createListType(context, kind, list, item);
}

void setDeclaredType(VeslParserContext& context, Expression* declarator, VarType varType) {
  // The line is restamped, so a declarator carries the line where its type was read.
  declarator->varType = varType;
  declarator->line = context.currentLineNumber();
}

// Member-wise copy of every field except the children.
void assignFields(Expression& target, const Expression& source) {
  // The owner count and arena place are left alone, so the target keeps its own ownership and
  // position in node memory.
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
  // The result has one owner, the returned handle. Reserving the source's child count spares
  // copyExpression any reallocation while it appends.
  Expression::Ptr copy = makeExpression(source.type);
  assignFields(*copy, source);
  copy->children.reserve(source.children.size());
  return copy;
}

// Gives the memory of a node without owners and children back.
void freeNode(Expression* node) noexcept {
  // Expects a node with no owners and an empty child list, so destroying it recurses into nothing.
  // Arena nodes go back to the arena; the others were made with new by makeExpression.
  if (NodeArena::holdsNode(*node)) {
    NodeArena::destroy(node);
  } else {
    delete node;
  }
}

// The nodes waiting to be freed, last in first out. A statement leaves a few
// waiting at a time, which fit in the first part without an allocation: the
// program's statements are let go one by one, each its own release.
class DyingNodes {
 public:
  // The first 32 pointers need no allocation; only deeper backlogs reach the vector.
  void push(Expression* node) {
    if (inlineCount_ < inline_.size()) {
      inline_[inlineCount_++] = node;
    } else {
      more_.push_back(node);
    }
  }
  // The most recent node pushed and not yet taken; nullptr when none is left.
  Expression* pop() {
    // The vector holds the latest pushes once the inline part is full, so it is drained first to
    // keep last-in-first-out order.
    if (!more_.empty()) {
      Expression* node = more_.back();
      more_.pop_back();
      return node;
    }
    return inlineCount_ == 0 ? nullptr : inline_[--inlineCount_];
  }

 private:
  // Left uninitialised: only the first inlineCount_ entries are ever read.
  std::array<Expression*, 32> inline_;
  std::size_t inlineCount_ = 0;
  std::vector<Expression*> more_;  // only once the first part is full
};

}  // namespace

void ExpressionPtr::destroyUnowned(Expression* node) noexcept {
  // A left-associative chain of a few hundred thousand operators is a valid
  // program; releasing it recursively would overflow the stack. The children
  // of a dying node are taken from it here, and those whose last owner it was
  // wait in `dying` for their own turn: every node is freed with an empty
  // child list.
  DyingNodes dying;
  for (Expression* current = node;;) {
    for (ExpressionPtr& child : current->children) {
      Expression* released = child.release();
      // release() keeps the child's count, which is given up here by hand. Only the owner that
      // takes it from 1 to 0 frees the child, so a node shared with another tree is merely
      // decremented.
      if (released == nullptr || released->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        continue;
      }
      // A leaf is freed at once and never enters the stack. In a left chain ((a+b)+c)+d, each step
      // frees the leaf on the right and pushes one operator, so the stack holds one node at a
      // time.
      if (released->children.empty()) {
        freeNode(released);
      } else {
        dying.push(released);
      }
    }
    // Every child handle was emptied above, so destroying this node's child list releases nothing
    // further.
    freeNode(current);
    current = dying.pop();
    if (current == nullptr) return;
  }
}

ExpressionText::ExpressionText(std::string_view text) {
  // An empty text allocates nothing; str() then returns the shared static empty string.
  if (!text.empty()) shared_ = new Shared{{1}, std::string(text)};
}

ExpressionText::ExpressionText(const ExpressionText& other) noexcept : shared_(other.shared_) {
  // A relaxed increment is enough, because the new owner comes from an existing one. The
  // acquire-release decrement in the destructor orders the final delete.
  if (shared_ != nullptr) shared_->owners.fetch_add(1, std::memory_order_relaxed);
}

ExpressionText& ExpressionText::operator=(const ExpressionText& other) noexcept {
  // Copy and swap: the old text is released by the copy's destructor, which also makes
  // self-assignment harmless.
  ExpressionText copy(other);
  std::swap(shared_, copy.shared_);
  return *this;
}

ExpressionText& ExpressionText::operator=(ExpressionText&& other) noexcept {
  ExpressionText taken(std::move(other));
  std::swap(shared_, taken.shared_);
  return *this;
}

ExpressionText::~ExpressionText() {
  // Only the owner that brings the count from 1 to 0 deletes the shared text.
  if (shared_ != nullptr && shared_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete shared_;
  }
}

const std::string& ExpressionText::none() noexcept {
  // A function-local static, so the reference str() returns for a textless node stays valid for
  // the life of the program.
  static const std::string empty;
  return empty;
}

std::ostream& operator<<(std::ostream& out, const ExpressionText& text) { return out << text.str(); }

ExpressionChildren::ExpressionChildren(std::initializer_list<ExpressionPtr> children) {
  reserve(children.size());
  // Each element of the initializer list is const, so every child is shared and gains one owner.
  for (const ExpressionPtr& child : children) push_back(child);
}

ExpressionChildren::ExpressionChildren(const ExpressionChildren& other) {
  reserve(other.size());
  for (const ExpressionPtr& child : other) push_back(child);
}

ExpressionChildren& ExpressionChildren::operator=(const ExpressionChildren& other) {
  // The copy is complete before the swap, so the old children are released only after the new ones
  // are in place.
  ExpressionChildren copy(other);
  swap(copy);
  return *this;
}

ExpressionChildren& ExpressionChildren::operator=(ExpressionChildren&& other) noexcept {
  ExpressionChildren taken(std::move(other));
  swap(taken);
  return *this;
}

ExpressionChildren& ExpressionChildren::operator=(std::initializer_list<ExpressionPtr> children) {
  ExpressionChildren made(children);
  swap(made);
  return *this;
}

ExpressionChildren::~ExpressionChildren() {
  // Releases the elements first, then gives back the heap block, if any.
  clear();
  freeHeap();
}

void ExpressionChildren::push_back(ExpressionPtr child) {
  // Capacity starts at kInline = 2 and doubles, 2 to 4 to 8, so the inline room fills before any
  // block is taken.
  if (size_ == capacity_) moveTo(std::size_t{capacity_} * 2);
  // The slot is raw storage past size_, so the handle is placement-constructed rather than
  // assigned.
  new (data() + size_) ExpressionPtr(std::move(child));
  ++size_;
}

void ExpressionChildren::reserve(std::size_t count) {
  if (count > capacity_) moveTo(count);
}

void ExpressionChildren::resize(std::size_t count) {
  while (size_ > count) {
    --size_;
    // Released after it has left the list.
    const ExpressionPtr gone = std::move(data()[size_]);
    data()[size_].~ExpressionPtr();
  }
  // When growing, the new slots are filled with empty handles, which stand for omitted parts.
  reserve(count);
  while (size_ < count) push_back(nullptr);
}

void ExpressionChildren::clear() noexcept {
  ExpressionPtr* elements = data();
  // size_ is zeroed before any release, so a release that reaches back into this list finds it
  // empty.
  const std::uint32_t count = std::exchange(size_, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ExpressionPtr gone = std::move(elements[i]);
    elements[i].~ExpressionPtr();
  }
}

void ExpressionChildren::swap(ExpressionChildren& other) noexcept {
  // Inline elements live inside each object, so the swap moves them through a third list rather
  // than swapping pointers.
  ExpressionChildren held;
  held.takeFrom(*this);
  takeFrom(other);
  other.takeFrom(held);
}

void ExpressionChildren::takeFrom(ExpressionChildren& other) noexcept {
  // A heap list hands over its block pointer; inline elements must be moved slot by slot.
  // Afterwards `other` reports capacity kInline, so it no longer frees the block.
  if (other.onHeap()) {
    heap_ = other.heap_;
    capacity_ = other.capacity_;
  } else {
    for (std::uint32_t i = 0; i < other.size_; ++i) {
      new (inlineData() + i) ExpressionPtr(std::move(other.inlineData()[i]));
      other.inlineData()[i].~ExpressionPtr();
    }
  }
  size_ = other.size_;
  other.size_ = 0;
  other.capacity_ = kInline;
}

void ExpressionChildren::moveTo(std::size_t capacity) {
  // size_ and capacity_ are 32-bit, so a larger count would not fit.
  if (capacity > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a syntax tree node cannot hold that many children");
  }
  // The elements are moved out before freeHeap runs. heap_ shares storage with inline_, so it may
  // only be written once the inline slots are empty.
  auto* moved = static_cast<ExpressionPtr*>(takeSmallBlock(capacity * sizeof(ExpressionPtr)));
  ExpressionPtr* elements = data();
  for (std::uint32_t i = 0; i < size_; ++i) {
    new (moved + i) ExpressionPtr(std::move(elements[i]));
    elements[i].~ExpressionPtr();
  }
  freeHeap();
  heap_ = moved;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

void ExpressionChildren::freeHeap() noexcept {
  // Resetting capacity_ to kInline marks the list as inline again, which is what onHeap() tests.
  if (onHeap()) giveSmallBlock(heap_);
  capacity_ = kInline;
}

// Children compare by node identity, not by tree contents.
bool operator==(const ExpressionChildren& a, const ExpressionChildren& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// owners and place keep their defaults, so the copy has no owner yet. Copying the child list adds
// one owner to each shared child.
Expression::Expression(const Expression& other)
    : value(other.value),
      text(other.text),
      children(other.children),
      line(other.line),
      type(other.type),
      category(other.category),
      op(other.op),
      command(other.command),
      varType(other.varType),
      direction(other.direction) {}

Expression& Expression::operator=(const Expression& other) {
  if (this == &other) return *this;
  // The replaced children are freed after the copy: they may keep `other`
  // alive when it is one of this node's descendants.
  Children replaced = std::move(children);
  assignFields(*this, other);
  children = other.children;
  return *this;
}

Expression::Ptr makeExpression(EOperationType type) {
  // The new node starts with zero owners; share() raises that to one for the returned handle.
  return Expression::Ptr::share(new Expression(type));
}

Expression::Ptr makeExpression(const Expression& copyOf) {
  return Expression::Ptr::share(new Expression(copyOf));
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
    // Children are appended in source order, so positions match. The node pointer saved from
    // back() stays valid when the child list later grows, because only the handles move.
    for (const Expression::Ptr& child : source->children) {
      if (!child) {
        // An empty child stays an empty element, so the later positions keep their meaning.
        copy->children.emplace_back();
        continue;
      }
      copy->children.push_back(copyFields(*child));
      work.emplace_back(child.get(), copy->children.back().get());
    }
  }
  return root;
}

Expression::Ptr shareNode(Expression* node) { return Expression::Ptr::share(node); }

Expression* createValue(VeslParserContext& context, double number) {
  Expression* node = newNode(context, eVALUE);
  // A numeric literal: varType stays TYPE_NOTYPE and only value is set.
  node->category = eRVALUE;
  node->value = number;
  return node;
}

Expression* createString(VeslParserContext& context, const char* text) {
  Expression* node = newNode(context, eVALUE);
  node->category = eRVALUE;
  node->varType = TYPE_STRING;
  // A null pointer is read as "". internText keeps one shared text for each distinct string in the
  // parse.
  node->text = context.internText(text != nullptr ? text : "");
  return node;
}

Expression* createVariable(VeslParserContext& context, const char* name) {
  Expression* node = newNode(context, eVARIABLE);
  node->text = context.internText(name != nullptr ? name : "");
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
  // Traced for a += b: this yields the plus node (a, b), and the result is eASSIGN(copy of a, that
  // node). A null target leaves both places empty.
  Expression* operation = createOperator(context, target, value, op);
  Expression* targetCopy = nullptr;
  // The copy is member-wise, so for a target such as x[i] both copies share the subtrees of x and
  // i.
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
  // Traced: a declarator f with children (name, p1, p2) gives function (f, p1, p2, body,
  // returnType), and f keeps only (name).
  if (declarator != nullptr && declarator->children.size() > 1) {
    // The declarator keeps only its name; its parameters move to the function.
    for (std::size_t i = 1; i < declarator->children.size(); ++i) {
      function->children.push_back(std::move(declarator->children[i]));
    }
    // The moved-from handles are empty, so resize(1) drops them without releasing any node.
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
  // The stored order is body then condition, matching the order a do-while runs them.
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
  // A missing declarator is replaced by a fresh eVARIABLETYPE node, which then carries the type.
  if (declarator == nullptr) declarator = newNode(context, eVARIABLETYPE);
  // A missing type node gives TYPE_NOTYPE.
  const VarType varType = typeNode != nullptr ? typeNode->varType : TYPE_NOTYPE;
  if (declarator->type != eDECLLIST) {
    setDeclaredType(context, declarator, varType);
  } else {
    // A declarator list is flat: the grammar appends declarators, never lists.
    for (const Expression::Ptr& element : declarator->children) {
      if (!element) continue;
      if (element->type == eDECLLIST) {
        // Recursing with inList set leaves the type node in place for the remaining elements.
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
  // eIN marks a place that is written without being read first.
  target->direction = eIN;
}

}  // namespace vexil
