// An output file of a run (the JSON record, the JUnit XML) that is either
// complete or not there: an atomic file (util/atomic_file.h) put in place by
// commit(). An output that is never committed leaves no trace and an existing
// file as it was. "-" is standard output. What is written is held in
// memory until commit() (a run's outputs are small), so that a write error is
// seen, with the system's reason, where it happens.
#ifndef KORVANE_TOOLS_OUTPUT_FILE_H
#define KORVANE_TOOLS_OUTPUT_FILE_H

#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "util/atomic_file.h"

namespace korvane::output {

// The file that writing to `path` writes: its symbolic links followed (also
// a link to a file that is not there yet), made absolute and normal. Two
// outputs that are one file resolve alike.
std::string resolved_output_path(const std::string &path);

// True when `a` and `b` are one file: they resolve alike, or are hard links
// of one file.
bool same_output_file(const std::string &a, const std::string &b);

class OutputFile {
 public:
  // Creates the temporary file at once, so that a folder that cannot be
  // written is known before the run begins. "-" writes to `standard_output`.
  // A target that exists and is not a regular file (a device, a pipe) is
  // written directly: it cannot be replaced.
  OutputFile(std::string path, std::ostream &standard_output);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Removes the temporary file of an output that was not committed.
  ~OutputFile();

  // False when the output could not be opened; error() says why.
  bool ok() const { return error_.empty(); }
  const std::string &path() const { return path_; }
  std::ostream &stream() { return buffer_; }

  // Writes the output and renames it into place (once). False, with
  // error() saying why, if any write, the close or the rename failed: the
  // temporary file is then removed and an existing target left as it was.
  bool commit();
  // "FILE: what failed: the system's reason".
  const std::string &error() const { return error_; }

 private:
  bool write_directly(const std::string &text);
  bool fail(const std::string &what, int error_number);

  std::string path_;
  std::optional<util::AtomicFile> atomic_;  // a file that can be replaced
  std::FILE *file_ = nullptr;               // else the target itself, written directly
  std::ostream &standard_output_;
  std::ostringstream buffer_;
  std::string error_;
};

}  // namespace korvane::output

#endif
