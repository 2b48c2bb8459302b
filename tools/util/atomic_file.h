// A file that appears whole or not at all: its text goes to a temporary file
// in the target's folder, is flushed to the disk, and the temporary file is
// renamed onto the target, which replaces an existing file in one step, and
// the rename is flushed too (rename(2), then fsync of the folder; MoveFileEx
// with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH on Windows). A file
// that is never committed leaves no trace and an existing target as it was.
// The run's output files and the outbox's records are written so.
#ifndef KORVANE_TOOLS_UTIL_ATOMIC_FILE_H
#define KORVANE_TOOLS_UTIL_ATOMIC_FILE_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::util {

class AtomicFile {
 public:
  // Creates the temporary file at once, hidden and of its own name
  // (".NAME.1f2e3d4c.tmp" beside NAME), so that a folder that cannot be
  // written is known before anything is written.
  explicit AtomicFile(std::filesystem::path target);
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;
  // Removes the temporary file of a file that was not committed.
  ~AtomicFile();

  // False when the temporary file could not be created; error() says why.
  bool ok() const { return error_.empty(); }

  // Writes `text`, flushes it to the disk and renames the file into place
  // (once). False, with error() saying why, if a write, the flush, the close
  // or the rename failed: the temporary file is then removed and an existing
  // target left as it was. False too if the folder could not be flushed after
  // the rename: the target is in place then, but may not outlast a power cut.
  bool commit(std::string_view text);

  // What failed and the system's reason, without the path: "cannot be
  // written: No such file or directory", "writing failed: ...", "cannot be
  // replaced: ...", "cannot be flushed to the disk: ...".
  const std::string &error() const { return error_; }

 private:
  bool fail(const std::string &what, const std::string &reason);
  void remove_temporary();

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once committed or removed
  std::FILE *file_ = nullptr;
  std::string error_;
};

// The whole of AtomicFile in one call. Throws std::runtime_error
// ("PATH: cannot be written: ...") when the file could not be written.
void write_file_atomically(const std::filesystem::path &target, std::string_view text);

}  // namespace korvane::util

#endif
