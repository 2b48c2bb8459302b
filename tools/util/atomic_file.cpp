#include "util/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korvane::util {

namespace fs = std::filesystem;

namespace {

// "run.json" -> ".run.json.1f2e3d4c.tmp" in the same folder, so that the
// rename stays on one file system, and hidden, so that a folder's readers
// (the outbox's) pass it by. The random part keeps two writers of one target
// apart. The generator is seeded once a thread: setting up a random_device
// for each file took 3 % of a station's run with a database.
fs::path temporary_name(const fs::path &target) {
  static thread_local std::mt19937 bits{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08lx.tmp", static_cast<unsigned long>(bits() & 0xFFFFFFFFu));
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

std::string system_reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "unknown reason";
}

// Flushes the C library's buffer and the system's to the disk.
bool flush_to_disk(std::FILE *file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// Renames the flushed temporary file onto the target and makes the rename
// itself durable: until the folder's entry is on the disk, a power cut can
// leave the text under its hidden temporary name, which the folder's readers
// pass by (an outbox's record would be lost). POSIX flushes the folder;
// Windows moves with write-through. Empty when done, else the reason; `moved`
// tells whether the target is in place.
std::string rename_durably(const fs::path &from, const fs::path &to, bool &moved) {
#ifdef _WIN32
  moved = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  return moved ? "" : std::system_category().message(static_cast<int>(GetLastError()));
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  moved = !ec;
  if (ec) return ec.message();
  const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_reason(errno);
  // EINVAL: a file system that has no flush for folders (nothing to flush).
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  const int error_number = errno;
  close(fd);
  return flushed ? "" : system_reason(error_number);
#endif
}

}  // namespace

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)), temporary_(temporary_name(target_)) {
  errno = 0;
  file_ = std::fopen(temporary_.string().c_str(), "wb");
  if (!file_) {
    const int error_number = errno;
    temporary_.clear();
    fail("cannot be written", system_reason(error_number));
  }
}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  remove_temporary();
}

bool AtomicFile::commit(std::string_view text) {
  if (!file_) return false;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() && flush_to_disk(file_);
  const int write_error = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  file_ = nullptr;
  if (!written || !closed) {
    remove_temporary();
    return fail("writing failed", system_reason(!written ? write_error : close_error));
  }
  bool moved = false;
  const std::string why = rename_durably(temporary_, target_, moved);
  if (!moved) {
    remove_temporary();
    return fail("cannot be replaced", why);
  }
  temporary_.clear();
  return why.empty() || fail("cannot be flushed to the disk", why);
}

bool AtomicFile::fail(const std::string &what, const std::string &reason) {
  error_ = what + ": " + reason;
  return false;
}

void AtomicFile::remove_temporary() {
  if (temporary_.empty()) return;
  std::error_code ec;
  fs::remove(temporary_, ec);  // a leftover temporary file is harmless: the target is intact
  temporary_.clear();
}

void write_file_atomically(const fs::path &target, std::string_view text) {
  AtomicFile file(target);
  if (!file.commit(text)) throw std::runtime_error(target.string() + ": " + file.error());
}

}  // namespace korvane::util
