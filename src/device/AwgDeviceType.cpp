/*
 * Gives the text of a sequencer kind, as used in the unsupported-sequencer message; an
 * out-of-range value gives "unknown".
 */
#include "device/AwgDeviceType.hpp"

namespace vexil {

std::string toString(AwgSequencerType sequencer) {
  switch (sequencer) {
    case AwgSequencerType::Auto: return "auto";
    case AwgSequencerType::QA: return "QA";
    case AwgSequencerType::SG: return "SG";
  }
  return "unknown";
}

}  // namespace vexil
