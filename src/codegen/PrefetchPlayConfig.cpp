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
  // The all-ones channel mask is the mark that isUnknown and globalCwvf test for; every other
  // field keeps its default.
  PlayConfig config;
  config.channelMask = 0xFFFFFFFF;
  return config;
}

// Only the fields named here are compared, each against the unknown mask or zero, so a real play
// configuration with a narrower mask is never taken as unknown.
bool isUnknown(const PlayConfig& config) {
  const PlayConfig unknown = unknownConfig();
  return config.channelMask == unknown.channelMask && config.rate == 0 && config.suppress == 0 &&
         !config.is4Channel && config.markerBits == 0 && config.trigger == 0 &&
         config.precompFlags == 0 && !config.dummy;
}

// What the sequencer holds while a chain is walked.
struct CwvfState {
  // The configuration in force after the last non-empty play or merged branch.
  PlayConfig cfg;
  // The rate that a play with rate -1 takes on.
  int globalRate;
  // The precompensation flags written into each play.
  std::uint32_t dpf;
};

// Whether the flags are set anew before the next play along the chain; a
// chain that ends without a play needs no known flags either.
bool nextPlayIsPrecededByPartialCwvfSetting(const Node* node) {
  // Scans forward only to the first play, branch or loop. Example: SETPRECOMP then PLAY gives
  // true, while PLAY alone gives false.
  bool flagsSet = false;
  for (; node; node = node->next.get()) {
    if (node->type == Node::SETPRECOMP) flagsSet = true;
    if (node->isType(Node::PLAY | Node::BRANCH | Node::LOOP)) return flagsSet;
  }
  return true;
}

}  // namespace

bool Prefetch::isEmptyPlay(const Node& node, int globalRate) const {
  // A hold or dummy play with no effective rate leaves the configuration word untouched, but only
  // on devices whose constants say so. Example: rate -1 with global rate 0 is empty.
  if (node.type != Node::PLAY || !deviceConstants.emptyPlaySkipsCwvf) return false;
  if (!node.details().config.hold && !node.details().config.dummy) return false;
  return node.details().config.rate == 0 || (node.details().config.rate == -1 && globalRate < 1);
}

void Prefetch::globalCwvf(Node& play) {
  if (play.type != Node::PLAY || isEmptyPlay(play, play.details().globalRate)) return;
  // While the stored mask is still all ones, no play has been recorded, so this play becomes the
  // reference and the first play.
  if (globalCwvfConfig.channelMask == 0xFFFFFFFF) {
    globalCwvfConfig = play.details().config;
    firstPlay = play.shared_from_this();
    globalCwvfValid = true;
  } else if (globalCwvfConfig != play.details().config) {
    // Any later play whose configuration differs means one configuration no longer serves the
    // whole program.
    globalCwvfValid = false;
  }
}

void Prefetch::optimizeCwvf(Node* start) {
  if (!start) return;
  // Each chain, whether the root or a body, starts from the details of its first node, which prime
  // or placeLoads set beforehand.
  CwvfState state{start->details().currentCwvf, start->details().globalRate,
                  start->details().defaultPrecompFlags};

  // The first node of a body starts from the state in front of the body.
  const auto prime = [&](Node& body) {
    // A non-empty play brings its own configuration; an empty one keeps what was in force.
    if (body.type == Node::PLAY) {
      body.setDetail(&Node::Details::globalRate, state.globalRate);
      body.setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
      body.setDetail(&Node::Details::currentCwvf,
                     isEmptyPlay(body, state.globalRate) ? state.cfg : body.details().config);
      return;
    }
    body.setDetail(&Node::Details::config, state.cfg);
    // A RATE node keeps its own global rate and a SETPRECOMP node keeps its own flags, because
    // those are the values they set.
    if (body.type == Node::RATE) {
      body.setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
    } else {
      body.setDetail(&Node::Details::globalRate, state.globalRate);
      if (body.type != Node::SETPRECOMP) {
        body.setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
      }
    }
    body.setDetail(&Node::Details::currentCwvf, body.details().config);
  };

  for (Node* node = start; node; node = node->next.get()) {
    switch (node->type) {
      case Node::PLAY:
      case Node::TABLE:
        node->setDetail(&Node::Details::globalRate, state.globalRate);
        // A rate of -1 is resolved here, before isEmptyPlay checks it.
        if (node->details().config.rate == -1) node->editDetails().config.rate = state.globalRate;
        node->setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
        node->editDetails().config.precompFlags = state.dpf;
        if (!isEmptyPlay(*node, state.globalRate)) {
          state.cfg = node->details().config;
          globalCwvf(*node);
        }
        break;
      case Node::RATE:
        node->setDetail(&Node::Details::config, state.cfg);
        state.globalRate = node->details().globalRate;
        node->setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
        break;
      case Node::SETPRECOMP:
        node->setDetail(&Node::Details::config, state.cfg);
        node->setDetail(&Node::Details::globalRate, state.globalRate);
        state.dpf = node->details().defaultPrecompFlags;
        break;
      case Node::BRANCH: {
        node->setDetail(&Node::Details::globalRate, state.globalRate);
        // If the branch can skip every body, the state in front of it is one of the outcomes, so
        // it stays the reference.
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
              reference = end->details().currentCwvf;
              referenceFlags = end->details().defaultPrecompFlags;
            }
            firstBody = false;
          }
          // Example: bodies ending in configurations A and B leave the configuration unknown, so
          // the next play must write its word in full.
          if (end->details().currentCwvf != reference || isUnknown(reference)) sameConfig = false;
          if (end->details().defaultPrecompFlags != referenceFlags) sameFlags = false;
        }
        state.cfg = sameConfig ? reference : unknownConfig();
        state.dpf = referenceFlags;
        node->setDetail(&Node::Details::config, state.cfg);
        // Differing flags are tolerated only if a SETPRECOMP comes before the next play.
        if (!sameFlags && !nextPlayIsPrecededByPartialCwvfSetting(node->next.get())) {
          throw QXAWGCompilerException(ErrorMessages::format(195));
        }
        node->setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
        break;
      }
      case Node::LOOP:
        node->setDetail(&Node::Details::config, state.cfg);
        node->setDetail(&Node::Details::currentCwvf, state.cfg);
        node->setDetail(&Node::Details::globalRate, state.globalRate);
        node->setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
        if (Node* body = node->loop.get()) {
          prime(*body);
          optimizeCwvf(body);
          const Node* end = Node::last(body);
          node->setDetail(&Node::Details::config, end->details().config);
          state.cfg = end->details().config;
          state.globalRate = end->details().globalRate;
          // A later pass starts from the flags at the end of the body, and the code after the loop
          // inherits them too. Both chains must therefore set the flags before playing.
          if (end->details().defaultPrecompFlags != state.dpf) {
            if (!nextPlayIsPrecededByPartialCwvfSetting(body) ||
                !nextPlayIsPrecededByPartialCwvfSetting(node->next.get())) {
              throw QXAWGCompilerException(ErrorMessages::format(196));
            }
            state.dpf = end->details().defaultPrecompFlags;
          }
        }
        break;
      default:
        node->setDetail(&Node::Details::config, state.cfg);
        node->setDetail(&Node::Details::globalRate, state.globalRate);
        node->setDetail(&Node::Details::defaultPrecompFlags, state.dpf);
        break;
    }
    // Every node records the state it leaves behind, which is what prime and the branch and loop
    // merges read from body ends.
    node->setDetail(&Node::Details::currentCwvf, state.cfg);
  }
}

}  // namespace vexil
