#pragma once
// Where an application keeps its per-user data: the home folder, then
// "Korvane", "Tessel", the application name and a sub-folder.

#include <string>

#include <boost/filesystem/path.hpp>

namespace vexil {

class QxFolder {
 public:
  enum DirectoryType { UserData = 0, UserSettings = 1, Installation = 2 };

  explicit QxFolder(std::string applicationName) : applicationName_(std::move(applicationName)) {}

  // The base folder of a kind: the home folder for both user kinds; for
  // Installation the folder two levels above the running executable (the home
  // folder when that cannot be found). Throws Exception for an unknown kind or
  // when no home folder can be found.
  std::string qxFolder(DirectoryType type) const;

  // The application's folder below `base`, with `subFolder` appended when not
  // empty. The company folder is left out below the exact bases "/settings"
  // and "/data".
  boost::filesystem::path folderPath(const std::string& base, const std::string& subFolder) const;

  // "session_" + local time (compact) + "_" + the index, padded to two digits
  // when it is a single character.
  static std::string sessionSaveDirectoryName(const std::string& index);

 private:
  std::string applicationName_;
};

// Whether a file "Info.txt" could be created in `folder`; an existing one is
// left untouched.
bool isDirectoryWriteable(const boost::filesystem::path& folder);

// Creates `folder` with every missing folder above it and checks that it can be
// written; throws Exception (code 0x8011) otherwise.
void makeDirectories(const boost::filesystem::path& folder);

}  // namespace vexil
