#include "util/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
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
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    remove_temporary();
    return fail("cannot be replaced", ec.message());
  }
  temporary_.clear();
  return true;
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
