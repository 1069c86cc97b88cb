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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>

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

struct Expression;

// The owning handle of a node. A node counts its owners itself: a long program
// has millions of nodes, and a count block of their own would cost about as
// much as the nodes. So a handle is one pointer, and a node can be shared from
// its address alone.
class ExpressionPtr {
 public:
  constexpr ExpressionPtr() noexcept = default;
  constexpr ExpressionPtr(std::nullptr_t) noexcept {}  // NOLINT: converts like a pointer
  ExpressionPtr(const ExpressionPtr& other) noexcept;
  ExpressionPtr(ExpressionPtr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  ExpressionPtr& operator=(const ExpressionPtr& other) noexcept {
    ExpressionPtr(other).swap(*this);
    return *this;
  }
  ExpressionPtr& operator=(ExpressionPtr&& other) noexcept {
    ExpressionPtr(std::move(other)).swap(*this);
    return *this;
  }
  ~ExpressionPtr();

  // A handle that takes over an owner count the caller holds.
  static ExpressionPtr adopt(Expression* node) noexcept {
    ExpressionPtr handle;
    handle.node_ = node;
    return handle;
  }
  // A further owner of `node` (empty for null).
  static ExpressionPtr share(Expression* node) noexcept;

  Expression* get() const noexcept { return node_; }
  Expression& operator*() const noexcept { return *node_; }
  Expression* operator->() const noexcept { return node_; }
  explicit operator bool() const noexcept { return node_ != nullptr; }
  void reset() noexcept { ExpressionPtr().swap(*this); }
  // Empties the handle without giving up its count, which the caller takes.
  Expression* release() noexcept { return std::exchange(node_, nullptr); }
  void swap(ExpressionPtr& other) noexcept { std::swap(node_, other.node_); }
  // Owners of the node, the parser's hold included; 0 for an empty handle.
  long use_count() const noexcept;

  friend bool operator==(const ExpressionPtr& a, const ExpressionPtr& b) noexcept {
    return a.node_ == b.node_;
  }
  friend bool operator==(const ExpressionPtr& a, std::nullptr_t) noexcept {
    return a.node_ == nullptr;
  }

 private:
  // Frees `node`, whose last owner has gone, and every descendant that
  // only it owned.
  static void destroyUnowned(Expression* node) noexcept;

  Expression* node_ = nullptr;
};

// The text of a node: a name or a string literal. A text never changes once
// made, so copies of a node share it and a parse keeps one of each distinct
// text (VeslParserContext::internText); most nodes have none and pay one
// pointer.
class ExpressionText {
 public:
  ExpressionText() noexcept = default;
  explicit ExpressionText(std::string_view text);
  ExpressionText(const ExpressionText& other) noexcept;
  ExpressionText(ExpressionText&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
  ExpressionText& operator=(const ExpressionText& other) noexcept;
  ExpressionText& operator=(ExpressionText&& other) noexcept;
  ExpressionText& operator=(std::string_view text) { return *this = ExpressionText(text); }
  ~ExpressionText();

  const std::string& str() const noexcept { return shared_ != nullptr ? shared_->text : none(); }
  operator const std::string&() const noexcept { return str(); }  // NOLINT: reads as a string
  bool empty() const noexcept { return str().empty(); }
  std::size_t size() const noexcept { return str().size(); }

  friend bool operator==(const ExpressionText& a, std::string_view b) noexcept {
    return std::string_view(a.str()) == b;
  }
  friend std::ostream& operator<<(std::ostream& out, const ExpressionText& text);

 private:
  struct Shared {
    std::atomic<std::uint32_t> owners{1};
    std::string text;
  };
  static const std::string& none() noexcept;

  Shared* shared_ = nullptr;
};

// The children of a node, in order; an element may be empty: an omitted part.
// Most nodes have at most two, which are kept in the node itself; longer
// lists live on the heap.
class ExpressionChildren {
 public:
  using value_type = ExpressionPtr;
  using size_type = std::size_t;
  using iterator = ExpressionPtr*;
  using const_iterator = const ExpressionPtr*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ExpressionChildren() noexcept {}
  ExpressionChildren(std::initializer_list<ExpressionPtr> children);
  ExpressionChildren(const ExpressionChildren& other);
  ExpressionChildren(ExpressionChildren&& other) noexcept { takeFrom(other); }
  // The replaced children go only after the new ones are in: they may own
  // the list being assigned from.
  ExpressionChildren& operator=(const ExpressionChildren& other);
  ExpressionChildren& operator=(ExpressionChildren&& other) noexcept;
  ExpressionChildren& operator=(std::initializer_list<ExpressionPtr> children);
  ~ExpressionChildren();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  ExpressionPtr* data() noexcept { return onHeap() ? heap_ : inlineData(); }
  const ExpressionPtr* data() const noexcept { return onHeap() ? heap_ : inlineData(); }
  ExpressionPtr& operator[](std::size_t index) noexcept { return data()[index]; }
  const ExpressionPtr& operator[](std::size_t index) const noexcept { return data()[index]; }
  ExpressionPtr& back() noexcept { return data()[size_ - 1]; }
  const ExpressionPtr& back() const noexcept { return data()[size_ - 1]; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  // Takes the child by value, so that an element of this very list may be
  // passed while the list moves to larger room.
  void push_back(ExpressionPtr child);
  ExpressionPtr& emplace_back() {
    push_back(nullptr);
    return back();
  }
  void reserve(std::size_t count);
  void resize(std::size_t count);
  void clear() noexcept;
  void swap(ExpressionChildren& other) noexcept;

  friend bool operator==(const ExpressionChildren& a, const ExpressionChildren& b) noexcept;

 private:
  static constexpr std::uint32_t kInline = 2;

  bool onHeap() const noexcept { return capacity_ > kInline; }
  ExpressionPtr* inlineData() noexcept {
    return std::launder(reinterpret_cast<ExpressionPtr*>(inline_));
  }
  const ExpressionPtr* inlineData() const noexcept {
    return std::launder(reinterpret_cast<const ExpressionPtr*>(inline_));
  }
  // Moves the elements of `other` into this empty list and leaves `other` empty.
  void takeFrom(ExpressionChildren& other) noexcept;
  void moveTo(std::size_t capacity);
  void freeHeap() noexcept;

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
  union {
    alignas(ExpressionPtr) unsigned char inline_[kInline * sizeof(ExpressionPtr)];
    ExpressionPtr* heap_;
  };
};

struct Expression {
  using Ptr = ExpressionPtr;
  using Children = ExpressionChildren;

  explicit Expression(EOperationType kind) : type(kind) {}
  // Member-wise: the copy shares the children and the text of the original,
  // and has no owner yet.
  Expression(const Expression& other);
  Expression& operator=(const Expression& other);
  // Frees the subtree without recursion: a child whose last owner this node
  // is takes its own children apart the same way.
  ~Expression() = default;

  // Kept by Expression::Ptr and the parser's node memory, nothing else: the
  // owner count, and where the node sits in the node memory (0: on the heap).
  // The count comes first, where the node memory reads it.
  std::atomic<std::uint32_t> owners{0};
  std::uint32_t place = 0;

  double value = 0.0;
  ExpressionText text;
  Children children;  // an element may be empty: an omitted part
  std::int32_t line = 0;
  // The kinds share three words: a long program has millions of nodes. Sixteen
  // bits hold every enumerator and any stray value a caller may cast in.
  EOperationType type : 16;
  EValueCategory category : 16 = eNOVALUECATEGORY;
  EOperator op : 16 = eNOOP;
  ECommandType command : 16 = eNOCMD;
  VarType varType : 16 = TYPE_NOTYPE;
  EDirection direction : 16 = eINOUT;
};

inline ExpressionPtr::ExpressionPtr(const ExpressionPtr& other) noexcept : node_(other.node_) {
  if (node_ != nullptr) node_->owners.fetch_add(1, std::memory_order_relaxed);
}

inline ExpressionPtr::~ExpressionPtr() {
  if (node_ != nullptr && node_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    destroyUnowned(node_);
  }
}

inline ExpressionPtr ExpressionPtr::share(Expression* node) noexcept {
  if (node != nullptr) node->owners.fetch_add(1, std::memory_order_relaxed);
  return adopt(node);
}

inline long ExpressionPtr::use_count() const noexcept {
  return node_ != nullptr ? static_cast<long>(node_->owners.load(std::memory_order_relaxed)) : 0;
}

// A node on the heap, with one owner: the handle returned.
Expression::Ptr makeExpression(EOperationType type);
Expression::Ptr makeExpression(const Expression& copyOf);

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
