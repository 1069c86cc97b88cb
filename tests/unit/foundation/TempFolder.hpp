#pragma once
// A fresh folder below the system's temporary folder, removed with everything
// in it when the test ends.

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

namespace vexil::testing_support {

class TempFolder {
 public:
  TempFolder()
      : path_(boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path("vesl-test-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const boost::filesystem::path& path() const { return path_; }

 private:
  boost::filesystem::path path_;
};

}  // namespace vexil::testing_support
