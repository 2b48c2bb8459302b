// Standard output as the program writes it: a stream over the C library's
// stdout that keeps the system's reason of the first write that failed
// (EPIPE when the reader of a pipe has gone, ENOSPC), which a std::ostream
// in a failed state no longer tells.
#ifndef KORVANE_TOOLS_SYS_STANDARD_OUTPUT_H
#define KORVANE_TOOLS_SYS_STANDARD_OUTPUT_H

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace korvane::sys {

class FileOutput : public std::streambuf {
 public:
  explicit FileOutput(std::FILE *file) : file_(file) {}
  // The errno of the first write or flush that failed; 0 while none did.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *text, std::streamsize count) override;
  int sync() override;

 private:
  bool failed();
  std::FILE *file_;
  int error_ = 0;
};

// The reason of the first failed write to the program's standard output, as
// the system says it, or "" (also when it has not failed).
std::string standard_output_failure();

// The stream over stdout that main hands to the program.
std::ostream &standard_output();

}  // namespace korvane::sys

#endif
