#pragma once
// The result of evaluating one node of the syntax tree: its values, the
// instruction entries emitted for it and its children in program order, and
// the few facts its parent needs. Always held by shared pointer; an evaluator
// may return an empty pointer for "no result".

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/Node.hpp"
#include "foundation/OwnedBlockAllocator.hpp"
#include "frontend/EvalResultValue.hpp"
#include "frontend/EvalValues.hpp"
#include "waves/Waveform.hpp"

namespace vexil {

class EvalResults {
 public:
  using Ptr = std::shared_ptr<EvalResults>;

  // A new result. The evaluator makes and drops one for nearly every node it
  // visits, a few at a time: the compilation's arena keeps their blocks for
  // the next ones.
  template <typename... Args>
  static Ptr make(Args&&... args) {
    return std::allocate_shared<EvalResults>(OwnedBlockAllocator<EvalResults>(),
                                             std::forward<Args>(args)...);
  }

  EvalResults() = default;
  // One value of the kind, without sub-kind, value or register.
  explicit EvalResults(VarType type) { setValue(type); }

  void addAssembler(AsmList::Asm entry) { asmEntries.push_back(std::move(entry)); }

  // Each overload replaces all of `values` by exactly one value and touches
  // nothing else. Without a register argument the value has none (-1).
  void setValue(EvalResultValue result) { values.assign(1, std::move(result)); }
  void setValue(VarType type) { setValue(EvalResultValue(type, SUBTYPE_NONE, Value())); }
  void setValue(VarType type, int reg) {
    setValue(EvalResultValue(type, SUBTYPE_NONE, Value(), reg));
  }
  void setValue(VarType type, Value value) {
    setValue(EvalResultValue(type, SUBTYPE_NONE, std::move(value)));
  }
  void setValue(VarType type, Value value, int reg) {
    setValue(EvalResultValue(type, SUBTYPE_NONE, std::move(value), reg));
  }
  void setValue(VarType type, VarSubType sub, Value value) {
    setValue(EvalResultValue(type, sub, std::move(value)));
  }
  void setValue(VarType type, VarSubType sub, Value value, int reg) {
    setValue(EvalResultValue(type, sub, std::move(value), reg));
  }
  void setValue(VarType type, const std::string& text) { setValue(EvalResultValue(type, text)); }
  void setValue(VarType type, const char* text) { setValue(type, std::string(text)); }
  // A compile-time number: const, no register.
  void setValue(double number) { setValue(TYPE_CONST, Value(number)); }
  void setValue(Value value) { setValue(TYPE_CONST, std::move(value)); }
  // A number or bool after a kind would silently pick the register overload;
  // wrap it in a Value to mean a compile-time value.
  void setValue(VarType, double) = delete;
  void setValue(VarType, bool) = delete;

  EvalValues values;
  AsmList::Entries asmEntries;
  // A `return` was reached; ends the enclosing statement list.
  bool returned = false;
  // Head of the play/load node chain of the evaluated code.
  std::shared_ptr<Node> node;
  // The wave a value refers to; for an indexed wave's element record, the indexed wave.
  std::shared_ptr<WaveformFront> waveform;
  // A source-like text of the expression, for messages.
  std::string name;
  // For an indexed wave `w[i]`: the element record an assignment writes through.
  Ptr element;
};

}  // namespace vexil
