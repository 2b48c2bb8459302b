/*
 * Passes a stream's characters straight to a C FILE, which does the buffering, so a failed write
 * may show only at a later flush; the first failure's errno is kept and later turned into text.
 */
#include "sys/standard_output.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace korvane::sys {

bool FileOutput::failed() {
  // Callers clear errno before the library call, so a stale value is not taken for the reason; EIO
  // stands in when none was set, since 0 means no failure.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

FileOutput::int_type FileOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  errno = 0;
  if (std::fputc(traits_type::to_char_type(c), file_) == EOF) {
    failed();
    return traits_type::eof();
  }
  return c;
}

std::streamsize FileOutput::xsputn(const char *text, std::streamsize count) {
  errno = 0;
  const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(count), file_);
  if (written != static_cast<std::size_t>(count)) failed();
  return static_cast<std::streamsize>(written);
}

int FileOutput::sync() {
  errno = 0;
  if (std::fflush(file_) == 0) return 0;
  failed();
  return -1;
}

namespace {
FileOutput &standard_output_buffer() {
  static FileOutput buffer(stdout);
  return buffer;
}
}  // namespace

std::ostream &standard_output() {
  static std::ostream stream(&standard_output_buffer());
  return stream;
}

std::string standard_output_failure() {
  const int error = standard_output_buffer().error();
  return error ? std::strerror(error) : "";
}

}  // namespace korvane::sys
