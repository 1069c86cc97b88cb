#include "foundation/XmlCache.hpp"

#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "foundation/FileSystemUtils.hpp"
#include "foundation/Logging.hpp"

namespace vexil::utils::filesystem {
namespace {

namespace fs = boost::filesystem;
namespace xml = boost::property_tree::xml_parser;

constexpr int kXmlFlags = xml::trim_whitespace | xml::no_comments;

struct CachedXml {
  boost::property_tree::ptree tree;
  // Last-write time of the file when `tree` was stored; none before the first
  // successful parse, so a failed parse is retried on the next request.
  std::time_t lastWrite = -1;
  bool parsed = false;
};

// Keyed by the path as the caller gave it. Entries are refreshed, never evicted,
// so references handed out stay valid.
struct XmlCache {
  std::mutex mutex;
  std::map<fs::path, CachedXml> entries;
};

XmlCache& cache() {
  static XmlCache instance;
  return instance;
}

void parseInto(CachedXml& entry, const fs::path& path, std::time_t lastWrite) {
  entry.tree = readXml(path, kXmlFlags);
  entry.lastWrite = lastWrite;
  entry.parsed = true;
}

void preloadSiblings(std::map<fs::path, CachedXml>& entries, const fs::path& requested) {
  const fs::path folder = requested.has_parent_path() ? requested.parent_path() : fs::current_path();
  for (const auto& item : fs::directory_iterator(folder)) {
    const fs::path& path = item.path();
    if (path.extension() != requested.extension()) continue;
    try {
      CachedXml loaded;
      parseInto(loaded, path, fs::last_write_time(path));
      entries[path] = std::move(loaded);
    } catch (const std::exception& error) {
      std::ostringstream quoted;
      quoted << path;
      logging::detail::LogRecord(logging::Severity::warning)
          << "File '" << quoted.str() << "' was not preloaded due to an error: " << error.what();
    }
  }
}

}  // namespace

const boost::property_tree::ptree& readXmlCached(const fs::path& path) {
  // Callers on several threads are serialised here; the references handed out
  // are only refreshed in place by later calls for the same path.
  XmlCache& xmlCache = cache();
  std::lock_guard<std::mutex> lock(xmlCache.mutex);
  if (xmlCache.entries.empty()) preloadSiblings(xmlCache.entries, path);

  const std::time_t lastWrite = fs::last_write_time(path);
  CachedXml& entry = xmlCache.entries[path];
  if (entry.parsed && entry.lastWrite == lastWrite) return entry.tree;
  parseInto(entry, path, lastWrite);
  return entry.tree;
}

}  // namespace vexil::utils::filesystem
