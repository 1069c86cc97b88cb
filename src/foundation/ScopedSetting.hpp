#pragma once
// A setting that holds only while a scope runs: a flag or pointer that a
// stage sets for what it calls, back to what it was on every way out.

namespace vexil {

// Holds `value` in `slot` until the end of the scope, then what it held before.
template <typename T>
class ScopedSetting {
 public:
  ScopedSetting(T& slot, T value) : slot_(slot), before_(slot) { slot_ = value; }
  ~ScopedSetting() { slot_ = before_; }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  T& slot_;
  T before_;
};

}  // namespace vexil
