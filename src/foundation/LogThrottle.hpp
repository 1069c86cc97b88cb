#pragma once
// Lets a log text through at most once per time window, for hosts that log the
// same complaint in a loop. One process-wide tracker remembers, per text hash,
// when the text last went through.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "foundation/Logging.hpp"

namespace vexil::logging::detail {

struct TrackedMessage {
  TrackedMessage(const std::string& text, std::chrono::seconds window);
  TrackedMessage(const std::string& text, std::chrono::seconds window,
                 std::chrono::steady_clock::time_point time);

  std::uint64_t hash;
  std::int64_t window;  // seconds
  std::chrono::steady_clock::time_point time;

  // Two texts with the same hash count as one text.
  bool operator<(const TrackedMessage& other) const { return hash < other.hash; }
};

class MessageTracker {
 public:
  bool isFresh(const std::string& text, std::chrono::seconds window);
  // The freshness rule for a message whose time is already taken.
  bool isFresh(const TrackedMessage& message);
  void clear();

 private:
  // Drops every entry whose own window has passed at `now`; the mutex is held.
  void cleanupStale(std::chrono::steady_clock::time_point now);

  std::mutex mutex_;
  std::set<TrackedMessage> messages_;
};

class MessageTrackerSingleton {
 public:
  static MessageTracker* getInstance();

 private:
  static void initialize();
  static std::once_flag initialized_;
  static std::unique_ptr<MessageTracker> messageTracker_;
};

class LoggerThrottle {
 public:
  explicit LoggerThrottle(std::chrono::seconds window) : window_(window) {}
  bool let(const std::string& text) const;
  // Forgets every text of the process-wide tracker.
  void clear() const;

 private:
  std::chrono::seconds window_;
};

// A log record whose text is emitted only when the throttle lets it through.
// The throttle is asked even while logging is off, so the text is remembered.
class ThrottledLogRecord {
 public:
  ThrottledLogRecord(Severity severity, std::chrono::seconds window)
      : severity_(severity), throttle_(window) {}
  ~ThrottledLogRecord();
  ThrottledLogRecord(const ThrottledLogRecord&) = delete;
  ThrottledLogRecord& operator=(const ThrottledLogRecord&) = delete;

  template <typename T>
  ThrottledLogRecord& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  Severity severity_;
  std::ostringstream text_;
  LoggerThrottle throttle_;
};

}  // namespace vexil::logging::detail
