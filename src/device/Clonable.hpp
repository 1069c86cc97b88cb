#pragma once
// Interface of a polymorphic value that copies itself through `clone`.

#include <memory>

namespace vexil::utils {

template <typename T>
class Clonable {
 public:
  virtual ~Clonable() = default;
  std::unique_ptr<T> clone() const { return doClone(); }

 protected:
  Clonable() = default;
  Clonable(const Clonable&) = default;
  Clonable& operator=(const Clonable&) = default;

 private:
  virtual std::unique_ptr<T> doClone() const = 0;
};

}  // namespace vexil::utils
