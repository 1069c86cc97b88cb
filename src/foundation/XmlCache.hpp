#pragma once
// A process-wide cache of parsed XML files, refreshed when a file's last-write
// time changes. The first request also parses the other files of the same
// extension in that folder, so requests for its siblings come from the cache.

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

namespace vexil::utils::filesystem {

// The tree of the XML file (whitespace trimmed, comments dropped). The
// reference stays valid for the life of the process; a later refresh of the
// same path replaces its content. Read, stat and parse errors of the requested
// file reach the caller; a failed sibling is logged and skipped.
const boost::property_tree::ptree& readXmlCached(const boost::filesystem::path& path);

}  // namespace vexil::utils::filesystem
