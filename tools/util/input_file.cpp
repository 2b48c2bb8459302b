#include "util/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korvane::util {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string limit_text(std::size_t limit) {
  // Whole multiples of 1048576 are given in MB, anything else in bytes: 2097152 gives "2 MB",
  // 1500000 gives "1500000 bytes".
  if (limit % (1024 * 1024) == 0) return std::to_string(limit / (1024 * 1024)) + " MB";
  return std::to_string(limit) + " bytes";
}

#ifdef _WIN32
using Stat = struct _stat64;
// _O_BINARY keeps the bytes as stored; text mode would turn CR LF into LF.
int open_file(const char *path) { return _open(path, _O_RDONLY | _O_BINARY); }
int stat_of(int fd, Stat *st) { return _fstat64(fd, st); }
long long read_some(int fd, char *buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size));
}
int close_file(int fd) { return _close(fd); }
bool is_regular(const Stat &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
#else
using Stat = struct stat;
// Non-blocking, so that a named pipe without a writer does not hold open():
// it is refused once fstat shows what it is.
int open_file(const char *path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
int stat_of(int fd, Stat *st) { return ::fstat(fd, st); }
long long read_some(int fd, char *buffer, std::size_t size) { return ::read(fd, buffer, size); }
int close_file(int fd) { return ::close(fd); }
bool is_regular(const Stat &st) { return S_ISREG(st.st_mode); }
#endif

}  // namespace

InputFile read_input_file(const std::string &path, const std::function<bool()> &stop_requested,
                          std::size_t limit, const std::string &kind) {
  InputFile file;
  auto failed = [&](const std::string &why, int error_number) {
    file.error = path + ": " + why + (error_number ? std::string(": ") + std::strerror(error_number) : "");
    file.text.clear();
    return file;
  };
  errno = 0;
  const int fd = open_file(path.c_str());
  if (fd < 0) return failed("cannot be opened", errno);
  struct Closer {
    int fd;
    ~Closer() { close_file(fd); }
  } closer{fd};
  Stat st{};
  if (stat_of(fd, &st) != 0) return failed("cannot be opened", errno);
  if (!is_regular(st)) return failed("is not a regular file", 0);
  const std::string too_large = "is larger than " + limit_text(limit) + ", the most " + kind + " holds";
  if (static_cast<unsigned long long>(st.st_size) > limit) return failed(too_large, 0);
  char buffer[kChunk];
  for (;;) {
    if (stop_requested && stop_requested()) {
      file.text.clear();
      file.stopped = true;
      return file;
    }
    errno = 0;
    const long long got = read_some(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed("cannot be read", errno);
    if (got == 0) break;
    if (file.text.size() + static_cast<std::size_t>(got) > limit) return failed(too_large, 0);
    file.text.append(buffer, static_cast<std::size_t>(got));
  }
  return file;
}

}  // namespace korvane::util
