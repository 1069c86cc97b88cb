/*
 * Gives VarType and VarSubType values their display names and derives the kind and sub-kind of a
 * binary operation's result. Kinds are looked up in a 7×7 table indexed by the enum numbers, after
 * a bounds check. Sub-kinds follow a short order of precedence.
 */
#include "frontend/VarType.hpp"

#include <array>

#include "foundation/ErrorMessages.hpp"

namespace vexil {

namespace {

constexpr int kTypeCount = 7;

// Indexed by the VarType number, so the order must follow the enum.
constexpr std::array<const char*, kTypeCount> kTypeNames = {"notype", "void", "var", "string",
                                                            "const",  "wave", "cvar"};

constexpr std::array<const char*, 4> kSubTypeNames = {"none", "bool", "arg", "vect"};

constexpr VarType N = TYPE_NOTYPE;
constexpr VarType V = TYPE_VOID;
constexpr VarType R = TYPE_VAR;
constexpr VarType S = TYPE_STRING;
constexpr VarType C = TYPE_CONST;
constexpr VarType W = TYPE_WAVE;
constexpr VarType CV = TYPE_CVAR;

// kCombineTable[left][right]. The table is deliberately not symmetric: the
// evaluator's operators depend on which side a string, void or var stands.
constexpr std::array<std::array<VarType, kTypeCount>, kTypeCount> kCombineTable = {{
    //        notype void var string const wave cvar
    /*notype*/ {N, V, R, S, C, W, CV},
    /*void  */ {V, V, R, S, R, W, R},
    /*var   */ {R, V, R, S, R, W, R},
    /*string*/ {S, V, R, S, S, W, S},
    /*const */ {C, V, R, W, C, W, CV},
    /*wave  */ {W, V, R, W, W, W, W},
    /*cvar  */ {CV, V, R, W, CV, W, CV},
}};

bool isKnownType(VarType type) { return type >= 0 && type < kTypeCount; }

}  // namespace


std::string str(VarType type) {
  // A value outside 0..6 gets "notype" instead of reading past the array.
  if (!isKnownType(type)) return kTypeNames[TYPE_NOTYPE];
  return kTypeNames[type];
}

std::string str(VarSubType subType) {
  if (subType < 0 || subType >= static_cast<int>(kSubTypeNames.size())) {
    return kSubTypeNames[SUBTYPE_NONE];
  }
  return kSubTypeNames[subType];
}

VarType combine(VarType left, VarType right) {
  if (!isKnownType(left) || !isKnownType(right)) {
    throw VarTypeException(ErrorMessages::format(145, str(left), str(right)));
  }
  // Row is the left kind, column the right. For example, const with string gives wave, but string
  // with const gives string.
  return kCombineTable[left][right];
}

VarSubType combine(VarSubType left, VarSubType right) {
  if (left == SUBTYPE_NONE) return right;
  if (right == SUBTYPE_NONE) return left;
  // Precedence is none < bool < arg. Two vect operands fall through to none: combine(SUBTYPE_BOOL,
  // SUBTYPE_VECT) is bool, combine(SUBTYPE_VECT, SUBTYPE_VECT) is none.
  if (left == SUBTYPE_ARG || right == SUBTYPE_ARG) return SUBTYPE_ARG;
  if (left == SUBTYPE_BOOL || right == SUBTYPE_BOOL) return SUBTYPE_BOOL;
  return SUBTYPE_NONE;
}

}  // namespace vexil
