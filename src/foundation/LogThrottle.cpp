/*
 * Decides, for each log text, whether it may go out now: it goes out when no entry for its hash is
 * remembered or that entry is more than the window old. All throttles share one tracker made once
 * under std::call_once; each check takes the tracker's mutex, prunes entries whose own windows
 * have passed and records the text's time when it goes out. ThrottledLogRecord gathers its text
 * and asks only in its destructor.
 */
#include "foundation/LogThrottle.hpp"

#include <functional>

namespace vexil::logging::detail {

TrackedMessage::TrackedMessage(const std::string& text, std::chrono::seconds window)
    : TrackedMessage(text, window, std::chrono::steady_clock::now()) {}

TrackedMessage::TrackedMessage(const std::string& text, std::chrono::seconds window,
                               std::chrono::steady_clock::time_point when)
    : hash(std::hash<std::string>{}(text)), window(window.count()), time(when) {}

namespace {

bool windowPassed(std::chrono::steady_clock::time_point since, std::int64_t windowSeconds,
                  std::chrono::steady_clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count();
  // Strictly greater: with a 5 s window a repeat exactly 5 s later is still held back, and one a
  // nanosecond later goes out.
  return elapsed > windowSeconds * 1000000000;
}

}  // namespace

bool MessageTracker::isFresh(const std::string& text, std::chrono::seconds window) {
  const TrackedMessage message(text, window);  // the time is taken before the lock
  return isFresh(message);
}

bool MessageTracker::isFresh(const TrackedMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = messages_.find(message);
  const bool fresh =
      known == messages_.end() || windowPassed(known->time, message.window, message.time);
  // Pruning runs on every check; a known entry erased here because its own window passed makes
  // room for the fresh one, which is then inserted with the new time.
  cleanupStale(message.time);
  // A suppressed repeat is not remembered, so it does not move the window.
  if (!fresh) return false;
  messages_.insert(message);  // an entry of a longer window keeps its time
  return true;
}

void MessageTracker::cleanupStale(std::chrono::steady_clock::time_point now) {
  for (auto it = messages_.begin(); it != messages_.end();) {
    if (windowPassed(it->time, it->window, now)) {
      it = messages_.erase(it);
    } else {
      ++it;
    }
  }
}

void MessageTracker::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

std::once_flag MessageTrackerSingleton::initialized_;
std::unique_ptr<MessageTracker> MessageTrackerSingleton::messageTracker_;

MessageTracker* MessageTrackerSingleton::getInstance() {
  // call_once makes a single tracker even when first calls race; it lives until static
  // destruction.
  std::call_once(initialized_, &MessageTrackerSingleton::initialize);
  return messageTracker_.get();
}

void MessageTrackerSingleton::initialize() { messageTracker_ = std::make_unique<MessageTracker>(); }

bool LoggerThrottle::let(const std::string& text) const {
  return MessageTrackerSingleton::getInstance()->isFresh(text, window_);
}

void LoggerThrottle::clear() const { MessageTrackerSingleton::getInstance()->clear(); }

ThrottledLogRecord::~ThrottledLogRecord() {
  try {
    // The whole text is built before the throttle sees it, so only complete texts are compared.
    const std::string text = text_.str();
    if (throttle_.let(text)) LogRecord(severity_) << text;
  } catch (...) {
    // Logging must not end the program from a destructor.
  }
}

}  // namespace vexil::logging::detail
