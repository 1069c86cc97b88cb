#pragma once
// The sink back end that counts log records by severity. Only the logging
// sources include this header: it brings Boost.Log's sink headers with it.

#include <array>
#include <cstdint>

#include <boost/log/core/record_view.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include "foundation/Logging.hpp"

namespace vexil::logging::detail {

class StatisticsLoggerBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
 public:
  // Counts a record whose "Severity" is on the scale; others change nothing.
  void consume(const boost::log::record_view& record);
  std::uint64_t counter(Severity severity) const;

 private:
  std::array<std::uint64_t, 7> counters_{};
};

using StatisticsSink = boost::log::sinks::synchronous_sink<StatisticsLoggerBackend>;

// The counting sink of the newest `initLogs`, while the core still holds it.
boost::shared_ptr<StatisticsSink> statisticsSink();

}  // namespace vexil::logging::detail
