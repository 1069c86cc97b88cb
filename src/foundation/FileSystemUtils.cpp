#include "foundation/FileSystemUtils.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"
#include "foundation/Logging.hpp"

extern char** environ;

namespace vexil::utils::filesystem {
namespace {

// The desktop's opener of files and folders, looked up on PATH.
constexpr std::string_view kFolderOpener = "xdg-open";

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

// The program's path in the first folder of PATH that holds it as an
// executable file; empty when none does. Empty and relative PATH entries are
// skipped, so nothing is started from the current folder.
std::string findOnPath(std::string_view program) {
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return {};
  std::string_view folders(searchPath);
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = std::string(folder) + "/" + std::string(program);
    boost::system::error_code error;
    if (boost::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

// Starts `program` with `argument` as its one argument and does not wait for
// it: an intermediate child starts it and exits at once, so the program runs
// on without leaving a zombie behind. A pipe closed on exec tells whether the
// start succeeded. Between fork and exec only async-signal-safe calls are
// made, since the host may run other threads.
bool startDetached(const std::string& program, const std::string& argument) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                        nullptr};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    setsid();
    execve(program.c_str(), argv, environ);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = -1;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  int execError = 0;
  ssize_t got = -1;
  if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  return got == 0;  // the pipe closed on exec without a word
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

bool browseTo(std::string path) {
  if (path.empty()) return false;
  boost::filesystem::path folder(std::move(path));
  while (!boost::filesystem::exists(folder) && folder.has_parent_path())
    folder = folder.parent_path();
  if (!boost::filesystem::exists(folder)) return false;
  if (!boost::filesystem::is_directory(folder)) folder = folder.parent_path();
  // Absolute, so that no folder name can read as an option of the opener.
  folder = boost::filesystem::absolute(folder.empty() ? "." : folder);
  const std::string opener = findOnPath(kFolderOpener);
  if (opener.empty()) {
    logging::detail::LogRecord(logging::Severity::warning)
        << "Cannot open '" << folder.string() << "': no desktop file browser (" << kFolderOpener
        << ") is installed.";
    return false;
  }
  return startDetached(opener, folder.string());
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
