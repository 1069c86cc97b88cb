#include "frontend/Resources.hpp"

#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

namespace {

constexpr int kAlreadyDefined = 171;
constexpr int kReturnOutsideFunction = 173;
constexpr int kCannotRead = 174;
constexpr int kCannotWrite = 175;
constexpr int kUninitialized = 176;
constexpr int kUnknownVariable = 177;
constexpr int kModifyConst = 32;
constexpr int kDependsOnVar = 227;

// Indexed by Resources::State; a plain scope shows no state.
constexpr const char* kStateTexts[] = {"", "Loop", "Branch", "LoopedBranch"};

const char* stateText(Resources::State state) {
  if (state < Resources::Plain || state > Resources::LoopedBranch) return "";
  return kStateTexts[state];
}

// The prefix of an entry's dump line, by kind, and whether its value follows
// as text or as a number.
struct EntryFormat {
  VarType type;
  const char* prefix;
  bool numeric;
};

constexpr EntryFormat kEntryFormats[] = {
    {TYPE_STRING, "s: ", false},
    {TYPE_CONST, "c: ", true},
    {TYPE_WAVE, "w: ", false},
    {TYPE_CVAR, "cv:", true},
};

std::string entryLine(const Resources::Variable& entry) {
  std::ostringstream line;
  if (entry.varType == TYPE_VAR) {
    line << "v: " << entry.name << "(Reg: " << int(entry.reg) << ")";
    return line.str();
  }
  for (const EntryFormat& format : kEntryFormats) {
    if (format.type != entry.varType) continue;
    line << format.prefix << entry.name << " -> ";
    // A parameter of a fresh function scope has no value until the call binds it.
    if (entry.value.valueType == Value::None) return line.str();
    if (format.numeric) {
      line << entry.value.toDouble();
    } else {
      line << entry.value.toString();
    }
    return line.str();
  }
  line << "?: " << entry.name;
  return line.str();
}

// Stores an update known at compile time. A dry run only checks the program,
// so it marks the entry as set and keeps the value and sub-kind it had.
void commitUpdate(Resources::Variable& entry, Value value, VarSubType sub) {
  if (!entry.dryRun) {
    entry.value = std::move(value);
    entry.subType = sub;
  }
  entry.isSet = true;
}

}  // namespace

// One flat table: a large scope is looked up by every name the program
// reads, and released with one deallocation. The keys view the entries' own
// names, which never move, or those of the scope the entries were copied from.
struct Resources::NameIndex {
  boost::unordered_flat_map<std::string_view, std::size_t, boost::hash<std::string_view>,
                            std::equal_to<std::string_view>,
                            OwnedBlockAllocator<std::pair<const std::string_view, std::size_t>>>
      positions;
};

Resources::Resources(std::string scopeName, std::weak_ptr<Resources> parentScope)
    : name(std::move(scopeName)), parent(std::move(parentScope)) {
  // Making a scope costs about as much as two dozen steps of a lookup; its
  // name repeats its enclosing scopes' names, and copying a long one is work too.
  constexpr std::uint64_t kStepsPerScope = 24;
  constexpr std::size_t kNameBytesPerStep = 16;
  detail::threadScopeWork() += kStepsPerScope + name.size() / kNameBytesPerStep;
  if (auto enclosing = parent.lock()) {
    staticScope = enclosing->staticScope;
    keepsSubScopes = enclosing->keepsSubScopes;
  }
}

Resources::~Resources() {
  // Release the sub-scope tree level by level: a scope this one alone owns
  // hands its own sub-scopes over first, so no destructor recurses deeply.
  std::vector<Ptr> pending = std::move(subScopes);
  while (!pending.empty()) {
    Ptr scope = std::move(pending.back());
    pending.pop_back();
    if (scope.use_count() != 1) continue;
    for (Ptr& child : scope->subScopes) pending.push_back(std::move(child));
    scope->subScopes.clear();
  }
}

// ---- Scope chain ----

Resources::Ptr Resources::createSubScope(const std::string& subName) {
  std::weak_ptr<Resources> self = weak_from_this();
  // A scope without a shared owner cannot be anybody's parent.
  if (self.expired()) throw std::bad_weak_ptr();
  auto scope = std::make_shared<Resources>(name + ":" + subName, std::move(self));
  if (keepsSubScopes) subScopes.push_back(scope);
  return scope;
}

void Resources::setState(State newState) { state = state == Plain ? newState : LoopedBranch; }

// ---- Return slot ----

const Resources& Resources::functionScope() const {
  const Resources* scope = this;
  Ptr hold;
  while (!scope->isFunctionScope()) {
    hold = scope->enclosing();
    if (!hold) throw ResourcesException(errMsg[kReturnOutsideFunction]);
    scope = hold.get();
  }
  return *scope;
}

VarType Resources::getReturnType() const { return functionScope().returnType; }

Value Resources::getReturnValue() const { return functionScope().returnValue; }

std::int32_t Resources::getReturnReg() const { return int(functionScope().returnReg); }

std::vector<Resources*> Resources::scopesUpToFunction(bool stopAtDryRun,
                                                      std::vector<Ptr>& keepAlive) {
  std::vector<Resources*> scopes;
  for (Resources* scope = this; !(stopAtDryRun && scope->dryRun);) {
    scopes.push_back(scope);
    if (scope->isFunctionScope()) break;
    Ptr enclosing = scope->enclosing();
    if (!enclosing) throw ResourcesException(errMsg[kReturnOutsideFunction]);
    scope = enclosing.get();
    keepAlive.push_back(std::move(enclosing));
  }
  return scopes;
}

void Resources::setReturnValue(const Value& value) {
  // Collected before anything is stored: without a function scope nothing changes.
  std::vector<Ptr> keepAlive;
  for (Resources* scope : scopesUpToFunction(true, keepAlive)) scope->returnValue = value;
}

void Resources::setReturnReg(std::int32_t reg) {
  std::vector<Ptr> keepAlive;
  for (Resources* scope : scopesUpToFunction(false, keepAlive)) scope->returnReg = AsmRegister(reg);
}

// ---- Lookup ----

Resources::Variable* Resources::findOwnVariable(const std::string& variableName) {
  // Most scopes hold a handful of names; a scan beats hashing them.
  if (variables.size() <= kScanLimit) {
    for (Variable& entry : variables) {
      if (entry.name == variableName) return &entry;
    }
    return nullptr;
  }
  // Entries are only ever appended (also from outside this class), so the
  // index catches up with the ones added since the last lookup. The first
  // entry of a name keeps the name, as the scan would find it first.
  if (!nameIndex_ || indexedCount_ > variables.size()) {
    nameIndex_ = std::make_shared<NameIndex>();
    nameIndexShared_ = false;
    indexedCount_ = 0;
    lastFound_ = SIZE_MAX;
  }
  if (nameIndexShared_ && indexedCount_ < variables.size()) {
    nameIndex_ = std::make_shared<NameIndex>(*nameIndex_);
    nameIndexShared_ = false;
  }
  auto& positions = nameIndex_->positions;
  for (; indexedCount_ < variables.size(); ++indexedCount_) {
    positions.try_emplace(variables[indexedCount_].name, indexedCount_);
  }
  // A statement names the same few variables again and again: the last one
  // found is compared first, which is cheaper than hashing the name.
  if (lastFound_ < indexedCount_ && variables[lastFound_].name == variableName) {
    return &variables[lastFound_];
  }
  const auto found = positions.find(std::string_view(variableName));
  if (found == positions.end()) return nullptr;
  lastFound_ = found->second;
  return &variables[found->second];
}

const Resources::Variable* Resources::findOwnVariable(const std::string& variableName) const {
  return const_cast<Resources*>(this)->findOwnVariable(variableName);
}

void Resources::indexNames() {
  if (variables.size() > kScanLimit) findOwnVariable(std::string());
}

void Resources::copyEntriesOf(const Resources& source) {
  if (!variables.empty()) throw std::logic_error("entries are copied into an empty scope only");
  for (const Variable& entry : source.variables) variables.push_back(entry);
  if (!source.nameIndex_ || source.indexedCount_ != variables.size()) return;
  nameIndex_ = source.nameIndex_;
  indexedCount_ = source.indexedCount_;
  nameIndexShared_ = true;
}

Resources::Variable* Resources::getVariable(const std::string& variableName) {
  // The entry's dryRun ends up set when any scope from here to the declaring
  // one is a dry run; for a predefined constant the outermost scope does not count.
  bool dryRunBelow = false;
  Resources* scope = this;
  Ptr keepAlive;
  while (true) {
    if (Variable* entry = scope->findOwnVariable(variableName)) {
      entry->dryRun = scope->dryRun || dryRunBelow;
      return entry;
    }
    Ptr enclosing = scope->enclosing();
    if (!enclosing) break;
    dryRunBelow = dryRunBelow || scope->dryRun;
    keepAlive = std::move(enclosing);
    scope = keepAlive.get();
  }
  if (!scope->staticScope) return nullptr;
  Variable* entry = scope->staticScope->getVariable(variableName);
  if (entry && dryRunBelow) entry->dryRun = true;
  return entry;
}

bool Resources::variableExists(const std::string& variableName) const {
  const Resources* scope = this;
  Ptr keepAlive;
  while (true) {
    if (scope->findOwnVariable(variableName)) return true;
    Ptr enclosing = scope->enclosing();
    if (!enclosing) break;
    keepAlive = std::move(enclosing);
    scope = keepAlive.get();
  }
  return scope->staticScope && scope->staticScope->variableExists(variableName);
}

bool Resources::variableExistsInScope(const std::string& variableName) const {
  if (findOwnVariable(variableName)) return true;
  return staticScope && staticScope->variableExists(variableName);
}

Resources::Variable& Resources::lookupVariable(const std::string& variableName) {
  Variable* entry = getVariable(variableName);
  if (!entry) throw ResourcesException(ErrorMessages::format(kUnknownVariable, variableName));
  return *entry;
}

VarType Resources::getVariableType(const std::string& variableName) {
  return lookupVariable(variableName).varType;
}

VarSubType Resources::getVariableSubType(const std::string& variableName) {
  const Variable* entry = getVariable(variableName);
  if (!entry) throw ResourcesException(ErrorMessages::format(kUnknownVariable, variableName));
  return entry->subType;
}

bool Resources::variableDependsOnVar(const std::string& variableName) const {
  bool markedOnTheWay = false;
  const Resources* scope = this;
  Ptr keepAlive;
  while (true) {
    const bool marked = scope->state != Plain;
    if (scope->findOwnVariable(variableName)) return markedOnTheWay || marked;
    Ptr enclosing = scope->enclosing();
    // The outermost scope's own state counts only for names it declares.
    if (!enclosing) return markedOnTheWay;
    markedOnTheWay = markedOnTheWay || marked;
    keepAlive = std::move(enclosing);
    scope = keepAlive.get();
  }
}

// ---- Declarations ----

void Resources::declare(Variable entry) {
  if (variableExistsInScope(entry.name)) {
    throw ResourcesException(ErrorMessages::format(kAlreadyDefined, entry.name));
  }
  // A var's register is drawn only once the declaration is known to succeed.
  if (entry.varType == TYPE_VAR) entry.reg = AsmRegister(getRegisterNumber());
  variables.push_back(std::move(entry));
}

// A parameter of a user function (sub-kind arg) counts as set: the call binds it.
void Resources::addVar(const std::string& variableName, VarSubType sub) {
  declare(
      Variable(variableName, TYPE_VAR, SUBTYPE_NONE, Value(std::int32_t{0}), sub == SUBTYPE_ARG));
}

void Resources::addString(const std::string& variableName, const std::string& text) {
  declare(Variable(variableName, TYPE_STRING, SUBTYPE_NONE, Value(text), true));
}

void Resources::addString(const std::string& variableName, VarSubType sub) {
  declare(Variable(variableName, TYPE_STRING, sub, Value(std::string()), sub == SUBTYPE_ARG));
}

void Resources::addWave(const std::string& variableName, const std::string& waveName) {
  declare(Variable(variableName, TYPE_WAVE, SUBTYPE_NONE, Value(waveName), true));
}

void Resources::addWave(const std::string& variableName, VarSubType sub) {
  declare(Variable(variableName, TYPE_WAVE, sub, Value(std::string()), true));
}

void Resources::addConst(const std::string& variableName, double value, VarSubType sub) {
  declare(Variable(variableName, TYPE_CONST, sub, Value(value), true));
}

void Resources::addConst(const std::string& variableName, VarSubType sub) {
  declare(Variable(variableName, TYPE_CONST, sub, Value(std::int32_t{0}), sub == SUBTYPE_ARG));
}

void Resources::addCvar(const std::string& variableName, double value, VarSubType sub) {
  declare(Variable(variableName, TYPE_CVAR, sub, Value(value), true));
}

void Resources::addCvar(const std::string& variableName, VarSubType sub) {
  declare(Variable(variableName, TYPE_CVAR, sub, Value(std::int32_t{0}), sub == SUBTYPE_ARG));
}

// ---- Updates ----

Resources::Variable& Resources::lookupExisting(const std::string& variableName) {
  Variable* entry = getVariable(variableName);
  if (!entry) throw ResourcesException(ErrorMessages::format(kUninitialized, variableName));
  return *entry;
}

Resources::Variable& Resources::prepareUpdate(const std::string& variableName, VarType kind) {
  Variable& entry = lookupExisting(variableName);
  if (entry.varType != kind) {
    throw ResourcesException(ErrorMessages::format(kCannotWrite, str(kind), str(entry.varType)));
  }
  if (variableDependsOnVar(variableName)) {
    throw ResourcesException(ErrorMessages::format(kDependsOnVar, str(kind)));
  }
  return entry;
}

void Resources::updateVar(const std::string& variableName) {
  // A var changes at run time: neither loops nor dry runs restrict it.
  Variable& entry = lookupExisting(variableName);
  if (entry.varType != TYPE_VAR) {
    throw ResourcesException(
        ErrorMessages::format(kCannotWrite, str(TYPE_VAR), str(entry.varType)));
  }
  entry.isSet = true;
}

void Resources::updateString(const std::string& variableName, const std::string& text,
                             VarSubType sub) {
  commitUpdate(prepareUpdate(variableName, TYPE_STRING), Value(text), sub);
}

void Resources::updateWave(const std::string& variableName, const std::string& waveName,
                           VarSubType sub) {
  commitUpdate(prepareUpdate(variableName, TYPE_WAVE), Value(waveName), sub);
}

void Resources::updateConst(const std::string& variableName, double value, VarSubType sub,
                            bool force) {
  Variable& entry = prepareUpdate(variableName, TYPE_CONST);
  if (entry.isSet && !force) throw ResourcesException(errMsg[kModifyConst]);
  commitUpdate(entry, Value(value), sub);
}

void Resources::updateCvar(const std::string& variableName, double value, VarSubType sub) {
  commitUpdate(prepareUpdate(variableName, TYPE_CVAR), Value(value), sub);
}

// ---- Reads ----

namespace {

void checkReadable(const Resources::Variable& entry, EDirection direction) {
  if (direction != eIN && !entry.isSet) {
    throw ResourcesException(ErrorMessages::format(kUninitialized, entry.name));
  }
}

// A string or wave reads as its text, a number as its value.
EvalResultValue readValue(const Resources::Variable& entry) {
  const bool text = entry.varType == TYPE_STRING || entry.varType == TYPE_WAVE;
  return EvalResultValue(entry.varType, entry.subType,
                         text ? Value(entry.value.toString()) : entry.value);
}

}  // namespace

const Resources::Variable& Resources::prepareRead(const std::string& variableName, VarType kind,
                                                  EDirection direction) {
  const Variable& entry = lookupExisting(variableName);
  checkReadable(entry, direction);
  // Callers read only names whose kind they know; refuse another kind
  // rather than hand out a value of the wrong kind.
  if (entry.varType != kind) {
    throw ResourcesException(ErrorMessages::format(kCannotWrite, str(entry.varType), str(kind)));
  }
  return entry;
}

EvalResultValue Resources::readString(const std::string& variableName, EDirection direction) {
  return readValue(prepareRead(variableName, TYPE_STRING, direction));
}

EvalResultValue Resources::readWave(const std::string& variableName, EDirection direction) {
  return readValue(prepareRead(variableName, TYPE_WAVE, direction));
}

EvalResultValue Resources::readConst(const std::string& variableName, EDirection direction) {
  return readValue(prepareRead(variableName, TYPE_CONST, direction));
}

EvalResultValue Resources::readCvar(const std::string& variableName, EDirection direction) {
  return readValue(prepareRead(variableName, TYPE_CVAR, direction));
}

EvalResultValue Resources::readEntry(const Variable& entry, EDirection direction) {
  checkReadable(entry, direction);
  return readValue(entry);
}

void Resources::checkVar(const std::string& variableName) {
  const Variable* entry = getVariable(variableName);
  if (!entry) throw ResourcesException(ErrorMessages::format(kUninitialized, variableName));
  checkVar(*entry);
}

void Resources::checkVar(const Variable& entry) {
  if (!entry.isSet) throw ResourcesException(ErrorMessages::format(kUninitialized, entry.name));
  if (entry.varType == TYPE_STRING) {
    throw ResourcesException(ErrorMessages::format(kCannotRead, str(TYPE_STRING), str(TYPE_VAR)));
  }
}

bool Resources::constIsSet(const std::string& variableName) {
  return lookupExisting(variableName).isSet;
}

// ---- Registers ----

std::int32_t Resources::getRegister(const std::string& variableName) {
  return getRegister(lookupExisting(variableName));
}

std::int32_t Resources::getRegister(Variable& entry) {
  // Register 0 always reads zero, so it never identifies an entry.
  if (!entry.reg.isValid() || int(entry.reg) == 0) entry.reg = AsmRegister(getRegisterNumber());
  return int(entry.reg);
}

// ---- Debug dumps ----

std::string Resources::toString() const {
  std::ostringstream dump;
  dump << "scope " << name << " (" << static_cast<const void*>(this) << ", " << stateText(state)
       << (dryRun ? " L" : "") << ")\n";
  dump << std::string(36, '-') << "\n";
  for (const Variable& entry : variables) dump << entryLine(entry) << "\n";
  dump << functionLines() << "\n";
  return dump.str();
}

void Resources::print() const {
  std::vector<const Resources*> chain;
  std::vector<Ptr> keepAlive;
  for (const Resources* scope = this; scope;) {
    chain.push_back(scope);
    Ptr enclosing = scope->parent.lock();
    scope = enclosing.get();
    if (enclosing) keepAlive.push_back(std::move(enclosing));
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) std::cout << (*it)->toString();
}

void Resources::printScopes() const {
  // Depth first in creation order, without recursion: nesting has no fixed bound.
  std::vector<const Resources*> pending;
  for (auto it = subScopes.rbegin(); it != subScopes.rend(); ++it) pending.push_back(it->get());
  while (!pending.empty()) {
    const Resources* scope = pending.back();
    pending.pop_back();
    std::cout << scope->toString();
    for (auto it = scope->subScopes.rbegin(); it != scope->subScopes.rend(); ++it) {
      pending.push_back(it->get());
    }
  }
}

void Resources::printAll() const {
  std::cout << toString();
  printScopes();
}

}  // namespace vexil
