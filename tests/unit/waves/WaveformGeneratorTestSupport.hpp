#pragma once
// A generator over a fresh front wave table that records its warnings, and
// helpers to name input waveforms and to catch the generator's exceptions.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceConstants.hpp"
#include "frontend/ResourcesCounters.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::testing {

class GeneratorTest : public ::testing::Test {
 protected:
  GeneratorTest() { detail::threadRandomEngine().seed(5489u); }

  // Registers a waveform under `name` with the given interleaved samples.
  std::string wave(const std::string& name, Samples samples, uint16_t channels = 1,
                   MarkerBytes markers = {}) {
    if (markers.empty()) markers.assign(samples.size(), 0);
    MarkerBitsPerChannel bits(channels, 0);
    for (std::size_t i = 0; i < markers.size(); ++i) bits[i % channels] |= markers[i];
    const std::size_t length = samples.size() / channels;
    table->newWaveform(
        name,
        Signal(std::move(samples), std::move(markers), std::move(bits), channels, false, length),
        "", {});
    return name;
  }

  std::string reserved(const std::string& name, std::size_t length, uint8_t bits = 0) {
    table->newWaveform(name, Signal(Signal::ReserveOnly{}, length, {bits}), "", {});
    return name;
  }

  const Signal& generate(const std::string& function, const std::vector<Value>& args) {
    return generator.call(function, args)->signal;
  }

  Samples samples(const std::string& function, const std::vector<Value>& args) {
    return generate(function, args).data.get();
  }

  DeviceConstants constants = getDeviceConstants(AwgDeviceType::KELMDI);
  std::shared_ptr<WavetableFront> table = std::make_shared<WavetableFront>(constants, 0, 0, "");
  std::vector<std::string> warnings;
  WaveformGenerator generator{table, [this](const std::string& text) { warnings.push_back(text); }};
};

// The exception `action` throws; a test failure when it throws nothing or another type.
template <typename E>
E thrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    throw;
  }
  ADD_FAILURE() << "nothing thrown";
  throw std::logic_error("nothing thrown");
}

}  // namespace vexil::testing
