#include "foundation/FileSystemUtils.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"

namespace vexil::utils::filesystem {
namespace {

[[noreturn]] void throwCannotOpen(const boost::filesystem::path& path, const char* purpose) {
  BOOST_THROW_EXCEPTION(
      Exception("Failed to open file '" + path.string() + "' for " + purpose + "."));
}

std::ifstream openForReading(const boost::filesystem::path& path) {
  std::ifstream in(path.string());
  if (!in.is_open()) throwCannotOpen(path, "reading");
  return in;
}

// An existing file (or whatever else stands there) is judged by its
// permissions alone, so that probing never changes it.
bool canWriteExisting(const boost::filesystem::path& path) {
  boost::system::error_code error;
  const auto status = boost::filesystem::status(path, error);
  if (error || boost::filesystem::is_directory(status)) return false;
  return access(path.c_str(), W_OK) == 0;
}

}  // namespace

bool isMountPoint(const std::string&) { return false; }
bool hasMediaDevNode(const std::string&) { return false; }
void markFileHidden(const boost::filesystem::path&) {}
void initBoostFilesystemForUnicode() {}

bool canCreateFileForWriting(const boost::filesystem::path& path) {
  // O_EXCL creates the file only if nothing (not even a dangling link) is
  // there, so the probe removes nothing but what it has just made.
  const int probe = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (probe < 0) return errno == EEXIST && canWriteExisting(path);
  close(probe);
  boost::filesystem::remove(path);
  return true;
}

boost::property_tree::ptree readJson(const boost::filesystem::path& path) {
  auto in = openForReading(path);
  boost::property_tree::ptree tree;
  boost::property_tree::read_json(in, tree);
  return tree;
}

void writeJson(const boost::filesystem::path& path, const boost::property_tree::ptree& tree) {
  std::ofstream out(path.string(), std::ios::trunc);
  if (!out.is_open()) throwCannotOpen(path, "writing");
  boost::property_tree::write_json(out, tree, true);
}

boost::property_tree::ptree readXml(const boost::filesystem::path& path, int flags) {
  auto in = openForReading(path);
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(in, tree, flags);
  return tree;
}

std::vector<unsigned char> readWholeFile(const std::string& fileName) {
  // A folder opens like a file here, but its end position is no size.
  boost::system::error_code error;
  const bool isFolder = boost::filesystem::is_directory(fileName, error);
  std::ifstream in;
  if (!isFolder) in.open(fileName, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.is_open() ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0)
    BOOST_THROW_EXCEPTION(Exception("Error loading file '" + fileName + "' or the file is empty."));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  return bytes;
}

}  // namespace vexil::utils::filesystem
