#pragma once
// File helpers shared by the product: property trees as JSON and XML files,
// whole files as bytes, and a probe whether a file can be created.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

namespace vexil::utils::filesystem {

// Always false on this platform.
bool isMountPoint(const std::string& path);
bool hasMediaDevNode(const std::string& path);

// Whether `path` can be written as a file. A missing file is probed by an
// exclusive create and removed again; an existing file is only checked for
// write permission, never opened, truncated or removed.
bool canCreateFileForWriting(const boost::filesystem::path& path);

// Nothing to do on this platform.
void markFileHidden(const boost::filesystem::path& path);

// Opens the folder of `path` in the desktop's file browser: the path itself
// when it is a folder, the folder holding it when it is a file, the nearest
// existing folder above it when it does not exist. The browser is started on
// its own (no shell, the folder as its one argument) and not waited for. True
// when it could be started; false for an empty path, a path with no existing
// folder, or no file browser installed (logged as a warning). File-system
// errors other than a missing path pass through.
bool browseTo(std::string path);
void initBoostFilesystemForUnicode();

// Throw Exception when the file cannot be opened; parse errors come as the
// property-tree parser's own errors.
boost::property_tree::ptree readJson(const boost::filesystem::path& path);
void writeJson(const boost::filesystem::path& path, const boost::property_tree::ptree& tree);
boost::property_tree::ptree readXml(const boost::filesystem::path& path, int flags);

// The bytes of a file; throws Exception when it cannot be opened or is empty.
std::vector<unsigned char> readWholeFile(const std::string& fileName);

}  // namespace vexil::utils::filesystem
