// Reading a plan, limits or calibration file whole, before the tester is
// opened: only a regular file of at most kInputFileLimit bytes, so that a device
// (/dev/zero), a named pipe or a runaway file cannot fill the memory or hold
// the program, and with an eye on stop requests while it reads.
#ifndef KORVANE_TOOLS_UTIL_INPUT_FILE_H
#define KORVANE_TOOLS_UTIL_INPUT_FILE_H

#include <cstddef>
#include <functional>
#include <string>

namespace korvane::util {

// 1 MB: a plan or limits file of a few hundred lines is a few kilobytes.
constexpr std::size_t kInputFileLimit = 1024 * 1024;

struct InputFile {
  std::string text;
  std::string error;     // "PATH: why it was not read", or ""
  bool stopped = false;  // `stop_requested` said yes while it was read
};

// Reads the file at `path`. Not a regular file ("PATH: is not a regular
// file"), larger than `limit` ("PATH: is larger than 1 MB, the most a plan
// or limits file holds", with `kind` in it), or not readable ("PATH: cannot
// be opened: the system's reason") is an error; `stop_requested` is asked
// between chunks.
InputFile read_input_file(const std::string &path, const std::function<bool()> &stop_requested,
                          std::size_t limit = kInputFileLimit, const std::string &kind = "a plan or limits file");

}  // namespace korvane::util

#endif
