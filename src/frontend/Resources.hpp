#pragma once
// A scope of the compile-time symbol model: the typed names a block declares,
// the user functions it registers, its sub-scopes and, for a function scope,
// the return slot. Names are looked up from the asking scope outwards and then
// in the scope of predefined constants. Every rule violation throws
// ResourcesException with the complete diagnostic text.
//
// A scope is always made and held through a shared pointer; parent links are
// weak, so releasing the global scope releases the whole tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AsmRegister.hpp"
#include "foundation/Value.hpp"
#include "frontend/EvalResultValue.hpp"
#include "frontend/Expression.hpp"
#include "frontend/ResourcesCounters.hpp"
#include "frontend/ResourcesEntryList.hpp"
#include "frontend/ResourcesException.hpp"
#include "frontend/VarType.hpp"

namespace vexil {

class Resources : public std::enable_shared_from_this<Resources> {
 public:
  using Ptr = std::shared_ptr<Resources>;

  enum State : std::int32_t { Plain = 0, Loop = 1, Branch = 2, LoopedBranch = 3 };

  // One declared name. Its first part is the value it evaluates to.
  struct Variable : EvalResultValue {
    Variable(std::string variableName, VarType type)
        : EvalResultValue(type, SUBTYPE_NONE, Value()), name(std::move(variableName)) {}
    Variable(std::string variableName, VarType type, VarSubType sub, Value initial, bool set,
             int registerNumber = -1)
        : EvalResultValue(type, sub, std::move(initial), registerNumber),
          name(std::move(variableName)),
          isSet(set) {}

    std::string name;
    // The entry holds a value (is initialised).
    bool isSet = false;
    // The last lookup reached the entry through a scope evaluated as a dry run.
    bool dryRun = false;
  };

  // A user-function record (frontend/Function.hpp).
  class Function;
  using FunctionPtr = std::shared_ptr<Function>;

  Resources(std::string scopeName, std::weak_ptr<Resources> parentScope);
  virtual ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // ---- Scope chain ----
  // A plain scope named "<this name>:<subName>" below this one, kept in
  // `subScopes` when `keepsSubScopes`.
  Ptr createSubScope(const std::string& subName);
  void updateParent(const Ptr& newParent) { parent = newParent; }
  // The enclosing scope, empty for the outermost one; one step of the
  // thread's scope work (detail::threadScopeWork).
  Ptr enclosing() const {
    ++detail::threadScopeWork();
    return parent.lock();
  }
  // A first marking takes the new state; any further one gives LoopedBranch.
  void setState(State newState);
  bool hasMain() const;

  // ---- Return slot of the nearest function scope (returnType not notype) ----
  // Outside any function scope these throw message 173.
  void setReturnType(VarType type) { returnType = type; }
  VarType getReturnType() const;
  // Stored in every scope up to the function scope; a dry-run scope stores
  // nothing and passes nothing further up.
  void setReturnValue(const Value& value);
  void setReturnValue(double value) { setReturnValue(Value(value)); }
  Value getReturnValue() const;
  void setReturnReg(std::int32_t reg);
  std::int32_t getReturnReg() const;

  // ---- Lookup ----
  // The entry inside its declaring scope, or nullptr. The pointer stays valid
  // as long as the declaring scope lives, also when it declares further names.
  virtual Variable* getVariable(const std::string& variableName);
  bool variableExists(const std::string& variableName) const;
  // This scope or the predefined constants; the scopes in between do not count.
  bool variableExistsInScope(const std::string& variableName) const;
  // The entry seen from here; message 177 when the name is unknown.
  Variable& lookupVariable(const std::string& variableName);
  VarType getVariableType(const std::string& variableName);
  VarSubType getVariableSubType(const std::string& variableName);
  // Whether a loop or branch scope lies between here and the declaring scope.
  bool variableDependsOnVar(const std::string& variableName) const;

  // ---- Declarations (message 171 when this scope or the constants hold the name) ----
  void addVar(const std::string& variableName, VarSubType sub = SUBTYPE_NONE);
  void addString(const std::string& variableName, const std::string& text);
  void addString(const std::string& variableName, VarSubType sub);
  void addWave(const std::string& variableName, const std::string& waveName);
  void addWave(const std::string& variableName, VarSubType sub);
  void addConst(const std::string& variableName, double value, VarSubType sub = SUBTYPE_NONE);
  void addConst(const std::string& variableName, VarSubType sub);
  void addCvar(const std::string& variableName, double value, VarSubType sub = SUBTYPE_NONE);
  void addCvar(const std::string& variableName, VarSubType sub);

  // ---- Updates ----
  void updateVar(const std::string& variableName);
  void updateString(const std::string& variableName, const std::string& text, VarSubType sub);
  void updateWave(const std::string& variableName, const std::string& waveName, VarSubType sub);
  // `force` allows changing a constant that already holds a value.
  void updateConst(const std::string& variableName, double value, VarSubType sub, bool force);
  void updateCvar(const std::string& variableName, double value, VarSubType sub);

  // ---- Reads: the target of an assignment (eIN) need not be set yet ----
  EvalResultValue readString(const std::string& variableName, EDirection direction);
  EvalResultValue readWave(const std::string& variableName, EDirection direction);
  EvalResultValue readConst(const std::string& variableName, EDirection direction);
  EvalResultValue readCvar(const std::string& variableName, EDirection direction);
  // A var read: the entry must be set and must not be a string.
  void checkVar(const std::string& variableName);
  static void checkVar(const Variable& entry);
  // A read of an entry already looked up, of its own kind (string, wave, const or cvar).
  static EvalResultValue readEntry(const Variable& entry, EDirection direction);
  bool constIsSet(const std::string& variableName);

  // ---- Registers and labels ----
  // The next virtual register number of the compilation on this thread.
  static std::int32_t getRegisterNumber() { return detail::threadRegisterCounter()++; }
  // The entry's register, drawn on first use.
  std::int32_t getRegister(const std::string& variableName);
  static std::int32_t getRegister(Variable& entry);
  // The prefix ("label" when empty) followed by the thread's next label number.
  static std::string newLabel(const std::string& prefix) {
    const std::int32_t index = detail::threadLabelCounter()++;
    return (prefix.empty() ? std::string("label") : prefix) + std::to_string(index);
  }

  // ---- User functions (frontend/Function.hpp) ----
  // Message 171 when this scope registered a function of that name whose
  // argument types fit.
  FunctionPtr addFunction(const std::string& functionName, const std::string& argString,
                          VarType type);
  bool functionExistsInScope(const std::string& functionName, const std::string& argString) const;
  // An empty argString tests the name alone.
  bool functionExists(const std::string& functionName, const std::string& argString) const;
  // The innermost, earliest registered fitting record; empty when none fits.
  FunctionPtr getFunction(const std::string& functionName, const std::string& argString) const;
  // "name(types)" of every visible record of that name, innermost scope first.
  std::vector<std::string> getPossibleFunctions(const std::string& functionName) const;

  // ---- Debug dumps to standard output ----
  std::string toString() const;
  // The enclosing scopes, outermost first, then this one.
  void print() const;
  // Every sub-scope below this one, depth first in creation order.
  void printScopes() const;
  // This scope, then every scope below it.
  void printAll() const;

  Ptr staticScope;
  std::string name;
  std::weak_ptr<Resources> parent;
  State state = Plain;
  VarType returnType = TYPE_NOTYPE;
  Value returnValue{std::int32_t{0}};
  AsmRegister returnReg{0};
  // Evaluated only to be checked: compile-time updates are not committed.
  bool dryRun = false;
  // Owned by the evaluation of switch case bodies.
  bool caseMatched = false;
  // Every handed-out entry stays in place while names are added.
  // Append only: lookups index the entries by name as they come.
  EntryList<Variable> variables;
  std::vector<FunctionPtr> functions;
  std::vector<Ptr> subScopes;
  // Whether made sub-scopes stay in `subScopes` (taken over from the
  // enclosing scope). Only the scope print reads them; otherwise a scope
  // lives while its block is evaluated, so that a long program does not hold
  // the scope of every block it ever had until the compilation ends.
  bool keepsSubScopes = true;

 protected:
  // This scope's own entry of that name, first declared first.
  Variable* findOwnVariable(const std::string& variableName);
  const Variable* findOwnVariable(const std::string& variableName) const;
  // Appends copies of every entry of `source`; this scope must hold none yet.
  // The copies are looked up through the source's name index, shared, whose
  // keys view the source's names: the source must outlive this scope and
  // declare no further names.
  void copyEntriesOf(const Resources& source);
  // Builds the name index now, so that copies of this scope can share it.
  void indexNames();

 private:
  // Scopes up to this many names are searched by a scan, larger ones through the index.
  static constexpr std::size_t kScanLimit = 8;

  bool isFunctionScope() const { return returnType != TYPE_NOTYPE; }
  // The nearest function scope; message 173 when there is none.
  const Resources& functionScope() const;
  // The scopes that store a return value or register: this one up to the
  // function scope, or up to (without) the first dry-run scope when asked.
  std::vector<Resources*> scopesUpToFunction(bool stopAtDryRun, std::vector<Ptr>& keepAlive);
  // One dump line per user function: "f: name(types)".
  std::string functionLines() const;
  // Appends the entry unless this scope or the constants already hold its name.
  void declare(Variable entry);
  // The entry for an update or read; message 176 when unknown.
  Variable& lookupExisting(const std::string& variableName);
  Variable& prepareUpdate(const std::string& variableName, VarType kind);
  const Variable& prepareRead(const std::string& variableName, VarType kind, EDirection direction);

  // Position in `variables` of the first entry of each name, for the entries
  // before `indexedCount_`; made for the few scopes that outgrow a scan.
  // Shared (and then never changed) by the scopes copied from one source.
  struct NameIndex;
  std::shared_ptr<NameIndex> nameIndex_;
  // The positions in `functions` of each name's records, earliest first;
  // made with the first record. A call looks its name up in every scope out
  // to the global one, which may hold thousands of functions.
  struct FunctionIndex;
  std::shared_ptr<FunctionIndex> functionIndex_;
  // This scope's records of that name, earliest first; null when it has none.
  const std::vector<std::size_t>* functionsNamed(const std::string& functionName) const;
  std::size_t indexedCount_ = 0;
  // Position of the entry the index found last; past the end when none.
  std::size_t lastFound_ = SIZE_MAX;
  bool nameIndexShared_ = false;
};

}  // namespace vexil
