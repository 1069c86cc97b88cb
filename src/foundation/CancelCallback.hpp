#pragma once
// The two hooks through which a caller steers a running compilation. Both are
// held by weak reference: an empty or expired reference means "not cancelled"
// and "nobody listens to progress".

namespace vexil {

class CancelCallback {
 public:
  virtual ~CancelCallback() = default;
  // True once the compilation is to stop.
  virtual bool isCancelled() = 0;
};

class ProgressCallback {
 public:
  virtual ~ProgressCallback() = default;
  // `progress` lies in [0, 1]. Listening is optional, so the default ignores it.
  virtual void setProgress(double progress) { (void)progress; }
};

}  // namespace vexil
