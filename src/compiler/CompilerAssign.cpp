// Assignment, increment and decrement: compile-time targets are updated in
// their scope (or in the samples of a wave), a var gets the instructions that
// load or copy its value.

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

// Message ids handed to ErrorMessages::format. stepVariable picks between the first two by the
// sign of delta, and the third reports every type mismatch in an assignment.
constexpr int kCannotIncrement = 111;
constexpr int kCannotDecrement = 112;
constexpr int kCannotAssign = 139;
using message_ids::kNoSuchWaveform;

using flow::append;
using operands::isNumber;

// The name an assignment writes: the target's own text, or for an element the
// wave's name (the array node's first child).
std::string targetName(const Compiler::NodePtr& node) {
  // Returns an empty name when the node, its child list or its first child is missing, so no
  // caller dereferences null. For a plain target, the first child's text is the variable that gets
  // written.
  if (!node || node->children.empty() || !node->children[0]) return {};
  return node->children[0]->text;
}

// This is the element form of targetName, one level deeper. The node's first child is the array
// node, and that node's first child names the wave. A null at either level gives an empty name.
std::string elementWaveName(const Compiler::NodePtr& node) {
  const Compiler::NodePtr target =
      node && !node->children.empty() ? node->children[0] : Compiler::NodePtr();
  if (!target || target->children.empty() || !target->children[0]) return {};
  return target->children[0]->text;
}

// A second variable now names `wave`: an element write through either of them
// must copy it first.
void countAlias(const WavetableFront& table, const EvalResults& value, const std::string& name) {
  if (value.waveform) return;  // a fresh hand-out is counted by whoever made it
  // The count changes only when the name resolves to a waveform in the table. An unknown name
  // leaves every count as it was.
  if (const auto wave = table.getWaveformByName(name)) ++wave->useCount;
}

}  // namespace

// Writes one sample of a wave at compile time. element.waveform is the wave that the indexed
// expression resolved to. prepareForWrite hands back the wave to write into. When that is a
// different object, the variable named by the array node is rebound to it, so the other names keep
// the samples they had.
void Compiler::writeWaveElement(const EvalResults& element, const EvalResultValue& value,
                                const NodePtr& node, const ScopePtr& scope) {
  const std::shared_ptr<WaveformFront>& shared = element.waveform;
  const std::shared_ptr<WaveformFront> wave = wavetableFront->prepareForWrite(shared);
  if (wave != shared) scope->updateWave(elementWaveName(node), wave->name, value.subType);
  // The index is the element's first value. at() throws std::out_of_range for an index past the
  // end. A negative int cast to size_t becomes very large, so it throws too instead of writing.
  const auto index = static_cast<std::size_t>(element.values[0].value.toInt());
  wave->signal.data.mutate().at(index) = value.value.toDouble();
  // The marker at the same index is reset to 0 together with the sample.
  wave->signal.marker.mutate().at(index) = 0;
  checkWaveMemory(wave);
}

// Chooses the work by the destination's type. Compile-time kinds are updated in the scope. A var
// gets instructions. Waves go to assignToWave.
Compiler::ResultPtr Compiler::evalAssign(const ResultPtr& target, const ResultPtr& value,
                                         const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  // For an element target, the element's own result supplies the type, the subtype and the index
  // value.
  const EvalResults& destination = target->element ? *target->element : *target;
  // A destination without exactly one value gives an empty result and reports no error.
  if (destination.values.size() != 1) return result;
  const EvalResultValue& t = destination.values[0];
  // v is null unless the value has exactly one entry. valueType is then TYPE_NOTYPE, so every
  // typed case breaks, and the check further down stays silent.
  const EvalResultValue* v = value && value->values.size() == 1 ? &value->values[0] : nullptr;
  const VarType valueType = v ? v->varType : TYPE_NOTYPE;
  const std::string name = targetName(node);
  try {
    switch (t.varType) {
      case TYPE_VAR:
        if (isNumber(valueType) || valueType == TYPE_VAR) {
          scope->updateVar(name);
          if (valueType == TYPE_VAR) {
            // For a var source, the source's instructions come first so its register is computed
            // before the copy. addi with immediate 0 copies one register into another.
            flow::appendEntriesOf(*result, value);
            append(*result, asmCommands->addi(t.reg, v->reg, Immediate(0)));
          } else {
            // A number is loaded by adding its 32-bit value to register 0.
            append(*result, asmCommands->addi(t.reg, AsmRegister(0),
                                              Immediate(asmCommands->toInt32(v->value))));
          }
          // A set-var placeholder for the target register ends the sequence, and its node becomes
          // the result's node.
          AsmList::Asm setVar = asmCommands->asmSetVarPlaceholder(t.reg);
          result->node = setVar.node;
          result->addAssembler(std::move(setVar));
          return result;
        }
        break;
      case TYPE_CONST:
        if (isNumber(valueType)) {
          // The scope stores the number as a double. The result carries the assigned value, so the
          // assignment itself has that value.
          scope->updateConst(name, v->value.toDouble(), v->subType, false);
          result->setValue(TYPE_CONST, v->subType, v->value);
          return result;
        }
        break;
      case TYPE_CVAR:
        if (isNumber(valueType)) {
          scope->updateCvar(name, v->value.toDouble(), v->subType);
          result->setValue(TYPE_CVAR, v->subType, v->value);
          return result;
        }
        break;
      case TYPE_STRING:
        if (valueType == TYPE_STRING) {
          scope->updateString(name, v->value.toString(), v->subType);
          result->setValue(TYPE_STRING, v->subType, v->value);
          return result;
        }
        break;
      // assignToWave reports its own errors, so wave targets never reach the mismatch message
      // below.
      case TYPE_WAVE: assignToWave(*result, destination, value, node, scope); return result;
      case TYPE_NOTYPE: return result;
      default: break;
    }
    // Every case that breaks ends here. The message gets the value's type first and then the
    // target's. An untyped value reports nothing.
    if (valueType != TYPE_NOTYPE) {
      errorMessage(ErrorMessages::format(kCannotAssign, str(valueType), str(t.varType)));
    }
  } catch (const ResourcesException& e) {
    // A failing scope update is reported by its message. The result still carries the value that
    // was being assigned (or NOTYPE), so evaluation can go on.
    errorMessage(e.what());
    if (v) {
      result->setValue(v->varType, v->subType, v->value);
    } else {
      result->setValue(TYPE_NOTYPE);
    }
  }
  return result;
}

void Compiler::assignToWave(EvalResults& result, const EvalResults& destination,
                            const ResultPtr& value, const NodePtr& node, const ScopePtr& scope) {
  const EvalResultValue& t = destination.values[0];
  const EvalResultValue* v = value && value->values.size() == 1 ? &value->values[0] : nullptr;
  if (!v) return;
  // SUBTYPE_VECT on the target marks an element write. Its name is then the wave's name, taken
  // from the array node.
  const std::string name = t.subType == SUBTYPE_VECT ? elementWaveName(node) : targetName(node);
  switch (v->varType) {
    case TYPE_WAVE:
      // A whole wave cannot go into an element, and a vector-subtype wave cannot be bound to a
      // whole wave variable. Only the remaining case rebinds the name.
      if (t.subType == SUBTYPE_VECT) {
        errorMessage(ErrorMessages::format(kCannotAssign, "wave", "const"));
      } else if (v->subType == SUBTYPE_VECT) {
        errorMessage(ErrorMessages::format(kCannotAssign, "const", "wave"));
      } else {
        // The scope is rebound first. Then the alias is counted, which happens only when the value
        // carries no fresh waveform. Then the table marks the name as bound.
        scope->updateWave(name, v->value.toString(), v->subType);
        countAlias(*wavetableFront, *value, v->value.toString());
        wavetableFront->markBound(v->value.toString());
        result.setValue(TYPE_WAVE, v->subType, v->value);
      }
      return;
    case TYPE_STRING:
      if (t.subType == SUBTYPE_VECT) {
        errorMessage(ErrorMessages::format(kCannotAssign, "string", "const"));
      } else if (v->subType == SUBTYPE_ARG) {
        const auto wave = wavetableFront->newEmptyWaveform(name);
        scope->updateWave(name, wave->name, SUBTYPE_NONE);
        result.setValue(TYPE_WAVE, SUBTYPE_ARG, Value(wave->name));
      } else if (wavetableFront->waveformExists(v->value.toString())) {
        scope->updateWave(name, v->value.toString(), v->subType);
        countAlias(*wavetableFront, *value, v->value.toString());
        wavetableFront->markBound(v->value.toString());
        result.setValue(TYPE_WAVE, v->subType, v->value);
      } else {
        errorMessage(ErrorMessages::format(kNoSuchWaveform, v->value.toString()));
      }
      return;
    case TYPE_CONST:
    case TYPE_CVAR:
      // A number can only go into an element. Given to a whole wave, it is a mismatch.
      if (t.subType == SUBTYPE_VECT) {
        writeWaveElement(destination, *v, node, scope);
      } else {
        errorMessage(ErrorMessages::format(kCannotAssign, str(v->varType), "wave"));
      }
      return;
    case TYPE_NOTYPE: return;
    default:
      errorMessage(ErrorMessages::format(kCannotAssign, str(v->varType), str(t.varType)));
      return;
  }
}

// Shared by ++ and --, with delta +1 or -1. An operand on the left means postfix (x++), on the
// right prefix (++x). Var is tested before cvar, and the left side wins when both sides qualify.
Compiler::ResultPtr Compiler::stepVariable(const ResultPtr& left, const ResultPtr& right,
                                           const ScopePtr& scope, int delta) {
  auto result = EvalResults::make();
  const int errorId = delta > 0 ? kCannotIncrement : kCannotDecrement;
  auto single = [](const ResultPtr& operand, VarType type) {
    return operand && operand->values.size() == 1 && operand->values[0].varType == type;
  };
  if (single(left, TYPE_VAR) || single(right, TYPE_VAR)) {
    const bool postfix = single(left, TYPE_VAR);
    const ResultPtr& operand = postfix ? left : right;
    const AsmRegister x = operand->values[0].reg;
    flow::appendEntriesOf(*result, operand);
    // Example: x++ with x in r5 copies r5 into a new register h, then adds 1 to r5, and the result
    // is h, which holds the old value. ++x skips the copy, and the result is r5 itself.
    AsmRegister holder = x;
    if (postfix) {
      holder = AsmRegister(Resources::getRegisterNumber());
      append(*result, asmCommands->addi(holder, x, Immediate(0)));
    }
    append(*result, asmCommands->addi(x, x, Immediate(delta)));
    result->setValue(TYPE_VAR, int(holder));
    return result;
  }
  if (single(left, TYPE_CVAR) || single(right, TYPE_CVAR)) {
    const bool postfix = single(left, TYPE_CVAR);
    const ResultPtr& operand = postfix ? left : right;
    // A cvar is stepped at compile time. With c = 4, c-- yields 4 and stores 3, while --c yields
    // 3.
    const double old = operand->values[0].value.toDouble();
    const double updated = old + delta;
    // The result is set before the scope update, so a failing update still leaves the expression
    // its value. The error names the operand.
    result->setValue(TYPE_CVAR, Value(postfix ? old : updated));
    try {
      scope->updateCvar(operand->name, updated, SUBTYPE_NONE);
    } catch (const ResourcesException&) {
      errorMessage(ErrorMessages::format(errorId, "cvar", operand->name));
    }
    return result;
  }
  // Any other single typed operand is an error naming its type, and the left one is checked first.
  // Missing or untyped operands give an empty result with no message.
  for (const ResultPtr& operand : {left, right}) {
    if (operand && operand->values.size() == 1 && operand->values[0].varType != TYPE_NOTYPE) {
      errorMessage(
          ErrorMessages::format(errorId, str(operand->values[0].varType), operand->name));
      return result;
    }
  }
  return result;
}

Compiler::ResultPtr Compiler::evalInc(const ResultPtr& left, const ResultPtr& right,
                                      const ScopePtr& scope) {
  return stepVariable(left, right, scope, +1);
}

Compiler::ResultPtr Compiler::evalDec(const ResultPtr& left, const ResultPtr& right,
                                      const ScopePtr& scope) {
  return stepVariable(left, right, scope, -1);
}

}  // namespace vexil
