// A folder of this test process's own under the system's temporary folder, so
// that runs side by side (the legs of the suite, other checkouts) never write
// the same file. Made at first use, removed with its files when the process ends.
#ifndef KORVANE_TESTS_SCRATCH_DIR_H
#define KORVANE_TESTS_SCRATCH_DIR_H

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace scratch {

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(("cannot make a scratch folder " + pattern).c_str());
      std::abort();
    }
    path_ = pattern + "/";
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) std::fprintf(stderr, "cannot remove %s: %s\n", path_.c_str(), error.message().c_str());
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;

  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The folder's path, ending in '/'.
inline const std::string &dir() {
  static const Folder folder;
  return folder.path();
}

}  // namespace scratch

#endif
