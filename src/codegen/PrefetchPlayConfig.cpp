// The play configuration in force at every node of the tree, so that the
// filling writes a configuration word only where it changes, and the check
// that the precompensation flags are known after every branch and loop.

#include "codegen/Prefetch.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"

namespace vexil {
namespace {

using NodePtr = Prefetch::NodePtr;

// The configuration of a point where any configuration may be in force.
PlayConfig unknownConfig() {
  PlayConfig config;
  config.channelMask = 0xFFFFFFFF;
  return config;
}

bool isUnknown(const PlayConfig& config) {
  const PlayConfig unknown = unknownConfig();
  return config.channelMask == unknown.channelMask && config.rate == 0 && config.suppress == 0 &&
         !config.is4Channel && config.markerBits == 0 && config.trigger == 0 &&
         config.precompFlags == 0 && !config.dummy;
}

// What the sequencer holds while a chain is walked.
struct CwvfState {
  PlayConfig cfg;
  int globalRate;
  std::uint32_t dpf;
};

// Whether the flags are set anew before the next play along the chain; a
// chain that ends without a play needs no known flags either.
bool nextPlayIsPrecededByPartialCwvfSetting(const Node* node) {
  bool flagsSet = false;
  for (; node; node = node->next.get()) {
    if (node->type == Node::SETPRECOMP) flagsSet = true;
    if (node->isType(Node::PLAY | Node::BRANCH | Node::LOOP)) return flagsSet;
  }
  return true;
}

}  // namespace

bool Prefetch::isEmptyPlay(const Node& node, int globalRate) const {
  if (node.type != Node::PLAY || !deviceConstants.emptyPlaySkipsCwvf) return false;
  if (!node.config.hold && !node.config.dummy) return false;
  return node.config.rate == 0 || (node.config.rate == -1 && globalRate < 1);
}

void Prefetch::globalCwvf(Node& play) {
  if (play.type != Node::PLAY || isEmptyPlay(play, play.globalRate)) return;
  if (globalCwvfConfig.channelMask == 0xFFFFFFFF) {
    globalCwvfConfig = play.config;
    firstPlay = play.shared_from_this();
    globalCwvfValid = true;
  } else if (globalCwvfConfig != play.config) {
    globalCwvfValid = false;
  }
}

void Prefetch::optimizeCwvf(Node* start) {
  if (!start) return;
  CwvfState state{start->currentCwvf, start->globalRate, start->defaultPrecompFlags};

  // The first node of a body starts from the state in front of the body.
  const auto prime = [&](Node& body) {
    if (body.type == Node::PLAY) {
      body.globalRate = state.globalRate;
      body.defaultPrecompFlags = state.dpf;
      body.currentCwvf = isEmptyPlay(body, state.globalRate) ? state.cfg : body.config;
      return;
    }
    body.config = state.cfg;
    if (body.type == Node::RATE) {
      body.defaultPrecompFlags = state.dpf;
    } else {
      body.globalRate = state.globalRate;
      if (body.type != Node::SETPRECOMP) body.defaultPrecompFlags = state.dpf;
    }
    body.currentCwvf = body.config;
  };

  for (Node* node = start; node; node = node->next.get()) {
    switch (node->type) {
      case Node::PLAY:
      case Node::TABLE:
        node->globalRate = state.globalRate;
        if (node->config.rate == -1) node->config.rate = state.globalRate;
        node->defaultPrecompFlags = state.dpf;
        node->config.precompFlags = state.dpf;
        if (!isEmptyPlay(*node, state.globalRate)) {
          state.cfg = node->config;
          globalCwvf(*node);
        }
        break;
      case Node::RATE:
        node->config = state.cfg;
        state.globalRate = node->globalRate;
        node->defaultPrecompFlags = state.dpf;
        break;
      case Node::SETPRECOMP:
        node->config = state.cfg;
        node->globalRate = state.globalRate;
        state.dpf = node->defaultPrecompFlags;
        break;
      case Node::BRANCH: {
        node->globalRate = state.globalRate;
        PlayConfig reference = state.cfg;
        std::uint32_t referenceFlags = state.dpf;
        bool sameConfig = true;
        bool sameFlags = true;
        bool firstBody = true;
        for (const NodePtr& body : node->branches) {
          if (!body) continue;
          prime(*body);
          optimizeCwvf(body.get());
          const Node* end = Node::last(body.get());
          if (firstBody) {
            if (!node->branchMaySkipAllBodies) {
              reference = end->currentCwvf;
              referenceFlags = end->defaultPrecompFlags;
            }
            firstBody = false;
          }
          if (end->currentCwvf != reference || isUnknown(reference)) sameConfig = false;
          if (end->defaultPrecompFlags != referenceFlags) sameFlags = false;
        }
        state.cfg = sameConfig ? reference : unknownConfig();
        state.dpf = referenceFlags;
        node->config = state.cfg;
        if (!sameFlags && !nextPlayIsPrecededByPartialCwvfSetting(node->next.get())) {
          throw QXAWGCompilerException(ErrorMessages::format(195));
        }
        node->defaultPrecompFlags = state.dpf;
        break;
      }
      case Node::LOOP:
        node->config = state.cfg;
        node->currentCwvf = state.cfg;
        node->globalRate = state.globalRate;
        node->defaultPrecompFlags = state.dpf;
        if (Node* body = node->loop.get()) {
          prime(*body);
          optimizeCwvf(body);
          const Node* end = Node::last(body);
          node->config = end->config;
          state.cfg = end->config;
          state.globalRate = end->globalRate;
          if (end->defaultPrecompFlags != state.dpf) {
            if (!nextPlayIsPrecededByPartialCwvfSetting(body) ||
                !nextPlayIsPrecededByPartialCwvfSetting(node->next.get())) {
              throw QXAWGCompilerException(ErrorMessages::format(196));
            }
            state.dpf = end->defaultPrecompFlags;
          }
        }
        break;
      default:
        node->config = state.cfg;
        node->globalRate = state.globalRate;
        node->defaultPrecompFlags = state.dpf;
        break;
    }
    node->currentCwvf = state.cfg;
  }
}

}  // namespace vexil
