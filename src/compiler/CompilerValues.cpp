// Literals, names (used and declared), indexed waves, argument and declaration lists.

#include <charconv>
#include <cmath>
#include <cstdint>

#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

// Indices into errMsg for the errors evalArray reports; kTypeless instead goes through
// ErrorMessages::format with the offending name.
constexpr int kArrayNotWave = 13;
constexpr int kIndexNotConst = 14;
constexpr int kIndexOutOfRange = 15;
using message_ids::kEmptyList;
constexpr int kTypeless = 223;
using message_ids::kNoSuchWaveform;

// A number as the messages show it: general notation with five significant
// digits, as a stream of precision 5 writes it. Every literal gets one, so the
// common whole numbers skip the floating-point formatter.
std::string numberName(double value) {
  // Room enough for any int32 and for a five-digit general-form double with its sign and exponent.
  char text[32];
  // Whole numbers below 1e5 in magnitude print as integers, e.g. 3.0 gives "3"; negative zero
  // takes the floating-point path so it keeps its "-0", and 123456.0 gives "1.2346e+05" there.
  const bool smallWhole = value == std::trunc(value) && std::fabs(value) < 1e5 &&
                          !(value == 0.0 && std::signbit(value));
  const std::to_chars_result written =
      smallWhole ? std::to_chars(text, text + sizeof text, static_cast<std::int32_t>(value))
                 : std::to_chars(text, text + sizeof text, value, std::chars_format::general, 5);
  return std::string(text, written.ptr);
}

// At least two characters are needed, so a lone quote character does not count as both ends.
bool quotedBy(const std::string& text, char quote) {
  return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

}  // namespace

// Flattens nested list nodes into names in source order: a variable gives its text and any other
// element an empty string, so positions stay aligned with the elements; a null root gives an empty
// vector.
std::vector<std::string> getListElements(const Expression::Ptr& node,
                                         const std::shared_ptr<Resources>& /*scope*/) {
  std::vector<std::string> names;
  if (!node) return names;
  // Lists nest only as deep as the program's brackets; walk them without recursion anyway.
  std::vector<const Expression*> pending{node.get()};
  while (!pending.empty()) {
    const Expression* current = pending.back();
    pending.pop_back();
    // A null child adds no entry, so it shifts the positions of the later names.
    if (!current) continue;
    switch (current->type) {
      case eARGLIST:
      case eDECLLIST:
      case ePARAMLIST:
      case eSTMTLIST:
        // Children go on in reverse so that the last-in, first-out pop visits them left to right.
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
          pending.push_back(it->get());
        }
        break;
      case eVARIABLE: names.push_back(current->text); break;
      default: names.emplace_back(); break;
    }
  }
  return names;
}

Compiler::ResultPtr Compiler::evalValue(const NodePtr& node) {
  auto result = EvalResults::make();
  // A number carries its value and its printed form as the name; a string keeps its text as both.
  if (node->varType != TYPE_STRING) {
    result->setValue(node->value);
    result->name = numberName(node->value);
    return result;
  }
  std::string text = node->text;
  // Strips one pair of matching quotes, e.g. 'ab' gives ab; a text that is only one quote
  // character becomes empty.
  if (quotedBy(text, '"') || quotedBy(text, '\'')) {
    text = text.substr(1, text.size() - 2);
  } else if (text == "\"" || text == "'") {
    text.clear();
  }
  result->setValue(TYPE_STRING, text);
  result->name = text;
  return result;
}

// A node without a type reads a name that exists already; a typed node declares the name in the
// scope with that type. The result carries the name even when an error leaves it without a value.
Compiler::ResultPtr Compiler::evalVariable(const NodePtr& node, const ScopePtr& scope) {
  const std::string& name = node->text;
  auto result = EvalResults::make();
  result->name = name;
  try {
    switch (node->varType) {
      case TYPE_NOTYPE: {
        // One lookup serves the checks and the read.
        Resources::Variable& entry = scope->lookupVariable(name);
        switch (entry.varType) {
          case TYPE_VAR:
            // A dry run reads names that the skipped code would have set.
            if (node->direction != eIN && !scope->dryRun) Resources::checkVar(entry);
            result->setValue(TYPE_VAR, Resources::getRegister(entry));
            break;
          case TYPE_STRING:
          case TYPE_CONST:
          case TYPE_WAVE:
          case TYPE_CVAR: result->setValue(Resources::readEntry(entry, node->direction)); break;
          // Entries of any other kind leave the result without a value.
          default: break;
        }
        break;
      }
      case TYPE_VAR:
        scope->addVar(name, SUBTYPE_NONE);
        result->setValue(TYPE_VAR, scope->getRegister(name));
        break;
      case TYPE_STRING:
        scope->addString(name, SUBTYPE_NONE);
        result->setValue(TYPE_STRING);
        break;
      case TYPE_CONST:
        scope->addConst(name, SUBTYPE_NONE);
        result->setValue(TYPE_CONST);
        break;
      case TYPE_WAVE: {
        // The wave table makes an empty waveform first, and the scope binds the declared name to
        // the name the table gave that record.
        const auto wave = wavetableFront->newEmptyWaveform(name);
        scope->addWave(name, wave->name);
        result->setValue(TYPE_WAVE, wave->name);
        break;
      }
      case TYPE_CVAR:
        scope->addCvar(name, SUBTYPE_NONE);
        result->setValue(TYPE_CVAR);
        break;
      default: errorAtNode(ErrorMessages::format(kTypeless, name), node); break;
    }
  } catch (const ResourcesException& e) {
    errorAtNode(e.what(), node);
  }
  return result;
}

Compiler::ResultPtr Compiler::evalArray(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  // A node without exactly an array child and an index child gives an empty result without any
  // message.
  if (node->children.size() != 2) return result;
  const ResultPtr array = evaluate(node->children[0], scope);
  const ResultPtr index = evaluate(node->children[1], scope);
  if (!array || !flow::holdsOne(*array, {TYPE_WAVE})) {
    errorMessage(errMsg[kArrayNotWave]);
    return result;
  }
  if (!index || !flow::holdsOne(*index, {TYPE_CONST, TYPE_CVAR})) {
    errorMessage(errMsg[kIndexNotConst]);
    return result;
  }
  // A wave value holds the waveform's name, and the table is searched by that name.
  const std::string waveName = array->values[0].value.toString();
  const auto wave = wavetableFront->getWaveformByName(waveName);
  if (!wave) {
    errorMessage(ErrorMessages::format(kNoSuchWaveform, waveName));
    return result;
  }
  const std::int32_t position = index->values[0].value.toInt();
  Signal& signal = wave->signal;
  // Negative positions are rejected before the cast to size_t, which would otherwise wrap them;
  // e.g. for 4 elements, positions 0 to 3 pass.
  if (position < 0 || static_cast<std::size_t>(position) >= signal.elementCount()) {
    errorMessage(errMsg[kIndexOutOfRange]);
    return result;
  }
  auto element = EvalResults::make();
  // The element result remembers the wave and the position for a later write to that sample; the
  // main result's value is the sample itself, as a compile-time number.
  element->setValue(TYPE_WAVE, SUBTYPE_VECT, Value(position));
  element->waveform = wave;
  result->element = element;
  // A reserve-only waveform gets its zero samples on its first indexed read.
  if (signal.reserveOnly && signal.data.size() < signal.elementCount()) {
    signal.materializeReserved();
  }
  result->setValue(TYPE_CVAR, Value(signal.data[static_cast<std::size_t>(position)]));
  return result;
}

namespace {

// Joins the element results of an argument or declaration list; `evaluateElement`
// gives each child's result. Stops with warning 18 at the first element without one.
template <typename ElementEvaluator>
Compiler::ResultPtr joinList(Compiler& compiler, const Compiler::NodePtr& node,
                             const char* listKind, ElementEvaluator evaluateElement) {
  auto result = EvalResults::make();
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    const Compiler::ResultPtr element = evaluateElement(node->children[i]);
    if (!element) {
      compiler.warningMessage(ErrorMessages::format(kEmptyList, listKind));
      return result;
    }
    // An element that only this loop holds gives up its entries instead of having them copied; a
    // shared one is copied.
    const bool owned = element.use_count() == 1;
    appendElements(result->asmEntries, element->asmEntries, owned);
    appendElements(result->values, element->values, owned);
    result->returned = result->returned || element->returned;
    // Names are joined with commas, e.g. elements a and b give "a, b"; the list counts as returned
    // if any element did.
    if (i != 0) result->name += ", ";
    result->name += element->name;
  }
  return result;
}

}  // namespace

Compiler::ResultPtr Compiler::evalArgList(const NodePtr& node, const ScopePtr& scope) {
  return joinList(*this, node, "argument",
                  [&](const NodePtr& child) { return evalArg(child, scope); });
}

// A declaration list accepts only variable and operator nodes; any other child, or a null one,
// stops the list with the empty-list warning.
Compiler::ResultPtr Compiler::evalDeclList(const NodePtr& node, const ScopePtr& scope) {
  return joinList(*this, node, "declaration", [&](const NodePtr& child) -> ResultPtr {
    if (!child) return nullptr;
    if (child->type == eVARIABLE) return evalVariable(child, scope);
    if (child->type == eOPERATOR) return evalOperation(child, scope);
    return nullptr;
  });
}

}  // namespace vexil
