/*
 * Resolves the base folders an application stores under and builds its per-user folder paths
 * beneath them, with helpers that name session folders and create and check directories. Base
 * folders come from HOME or the password database; Installation prefers the folder two levels
 * above the running executable. Failures throw Exception, file failures with the file error code.
 */
#include "foundation/QxFolder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <sstream>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"
#include "foundation/FileSystemUtils.hpp"
#include "foundation/TimeFormat.hpp"

namespace vexil {
namespace {

constexpr char kCompanyFolder[] = "Korvane";
constexpr char kProductFolder[] = "Tessel";
constexpr std::size_t kSystemBufferSize = 1024;

std::string homeFolder() {
  // A set HOME wins even when its value is empty; only an unset one falls back to the password
  // entry of the real user id.
  if (const char* home = std::getenv("HOME")) return home;
  std::array<char, kSystemBufferSize> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    BOOST_THROW_EXCEPTION(
        Exception("Could not identify the user directory. Explicit definition of the paths is "
                  "needed."));
  }
  return found->pw_dir;
}

// The folder two levels above the running executable, or empty when unknown.
std::string installationFolder() {
  std::array<char, kSystemBufferSize> buffer{};
  // readlink writes no terminator, so the string is built from the returned length.
  const auto length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  // canonical resolves links and throws when the path cannot be resolved. For /opt/app/bin/tool
  // the result is /opt/app.
  const auto executable = boost::filesystem::canonical(std::string(buffer.data(), length));
  const auto parent = executable.parent_path();
  const auto grandparent = parent.parent_path();
  if (parent.empty() || grandparent.empty()) return {};
  return grandparent.string();
}

// The path as the path library streams it: quoted, with '"' and '&' escaped by '&'.
std::string quoted(const boost::filesystem::path& path) {
  std::ostringstream out;
  out << path;
  return out.str();
}

[[noreturn]] void throwFileError(const std::string& message) {
  BOOST_THROW_EXCEPTION(Exception(QX_ERROR_FILE, message));
}

}  // namespace

std::string QxFolder::qxFolder(DirectoryType type) const {
  switch (type) {
    case Installation: {
      auto folder = installationFolder();
      if (!folder.empty()) return folder;
      return homeFolder();
    }
    case UserData:
    case UserSettings: return homeFolder();
  }
  BOOST_THROW_EXCEPTION(Exception("Unknown directory type."));
}

boost::filesystem::path QxFolder::folderPath(const std::string& base,
                                             const std::string& subFolder) const {
  boost::filesystem::path folder(base);
  // For base /home/u, application App and sub-folder logs this gives /home/u, then kCompanyFolder,
  // kProductFolder, App and logs; base "/settings" skips kCompanyFolder.
  if (base != "/settings" && base != "/data") folder /= kCompanyFolder;
  folder /= kProductFolder;
  if (!applicationName_.empty()) folder /= applicationName_;
  if (!subFolder.empty()) folder /= subFolder;
  return folder;
}

std::string QxFolder::sessionSaveDirectoryName(const std::string& index) {
  const auto now = boost::posix_time::second_clock::local_time();
  // Index "3" becomes "03", while "12" and an empty index are used as given.
  return "session_" + formatTime(now, true) + "_" + (index.size() == 1 ? "0" : "") + index;
}

bool isDirectoryWriteable(const boost::filesystem::path& folder) {
  return utils::filesystem::canCreateFileForWriting(folder / "Info.txt");
}

void makeDirectories(const boost::filesystem::path& folder) {
  boost::system::error_code error;
  // The error_code overload reports instead of throwing, and an already existing folder is no
  // error.
  boost::filesystem::create_directories(folder, error);
  if (error)
    throwFileError("Could not create directory '" + quoted(folder) + "'. " + error.message());
  if (!isDirectoryWriteable(folder))
    throwFileError("Could not access directory '" + quoted(folder) + "'.");
}

}  // namespace vexil
