#pragma once
// What the operator evaluators share: how they look at an operand (by the
// kind of its one value; an operand without a value, or with several, has no
// kind of its own and is of class Other), how they append entries, and the
// rule tables that map a pairing of operand classes to its handling.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/EvalResults.hpp"
#include "frontend/Resources.hpp"
#include "frontend/VarType.hpp"

namespace vexil::operands {

// Register 0, which always reads 0.
inline const AsmRegister R0{0};

// A virtual register of the compilation that nobody else uses.
inline AsmRegister newRegister() { return AsmRegister(Resources::getRegisterNumber()); }

// The classes the operator rules are written in.
enum class Kind { Var, Number, String, Wave, Other };

// The operand's only value, or null when it has none or several.
inline const EvalResultValue* single(const EvalResults& operand) {
  return operand.values.size() == 1 ? &operand.values.front() : nullptr;
}

// The operand's kind as the messages name it.
inline VarType kindOf(const EvalResults& operand) {
  const EvalResultValue* value = single(operand);
  return value ? value->varType : TYPE_NOTYPE;
}

// The sub-kind of the one value; none without exactly one value.
inline VarSubType subKindOf(const EvalResults& operand) {
  const EvalResultValue* value = single(operand);
  return value ? value->subType : SUBTYPE_NONE;
}

// const and cvar: the numbers known at compile time.
inline bool isNumber(VarType type) { return type == TYPE_CONST || type == TYPE_CVAR; }

inline Kind classify(const EvalResults& operand) {
  switch (kindOf(operand)) {
    case TYPE_VAR: return Kind::Var;
    case TYPE_CONST:
    case TYPE_CVAR: return Kind::Number;
    case TYPE_STRING: return Kind::String;
    case TYPE_WAVE: return Kind::Wave;
    default: return Kind::Other;
  }
}

inline bool hasSubKind(const EvalResults& operand, VarSubType subType) {
  const EvalResultValue* value = single(operand);
  return value && value->subType == subType;
}

// A parameter of a user function in its definition pass: the wave operations
// and the multiplication of a register hand it back unchanged.
inline bool isParameter(const EvalResults& operand) { return hasSubKind(operand, SUBTYPE_ARG); }

// The register of the one value (callers have checked there is one).
inline AsmRegister registerOf(const EvalResults& operand) { return single(operand)->reg; }
inline const Value& valueOf(const EvalResults& operand) { return single(operand)->value; }

inline void append(EvalResults& result, const AsmList::Asm& entry) {
  result.asmEntries.push_back(entry);
}
inline void append(EvalResults& result, AsmList::Asm&& entry) {
  result.asmEntries.push_back(std::move(entry));
}
inline void append(EvalResults& result, const AsmList& list) {
  result.asmEntries.insert(result.asmEntries.end(), list.entries.begin(), list.entries.end());
}
// The entries just emitted for this result: nothing else holds them.
inline void append(EvalResults& result, AsmList&& list) {
  appendElements(result.asmEntries, list.entries, true);
}
// The operand's entries after the result's own. Every evaluated operand
// passes its code up to its parent, so copying would copy each entry once per
// nesting level: an operand that only the caller holds gives its entries up
// (the caller must not read them afterwards); a shared one is copied.
inline void appendEntriesOf(EvalResults& result, const std::shared_ptr<EvalResults>& operand) {
  appendElements(result.asmEntries, operand->asmEntries, operand.use_count() == 1);
}

// A rule of an operator for one pairing of operand classes; rules are tried in
// table order and the first whose classes match decides.
template <typename Handler>
struct PairRule {
  Kind left;
  Kind right;
  Handler apply;
};

template <typename Handler, std::size_t N>
const PairRule<Handler>* findRule(const PairRule<Handler> (&rules)[N], const EvalResults& left,
                                  const EvalResults& right) {
  const Kind l = classify(left);
  const Kind r = classify(right);
  for (const PairRule<Handler>& rule : rules) {
    if (rule.left == l && rule.right == r) return &rule;
  }
  return nullptr;
}

}  // namespace vexil::operands
