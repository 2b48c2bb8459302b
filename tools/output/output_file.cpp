#include "output/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvane::output {

namespace fs = std::filesystem;

namespace {

bool is_standard_output(const std::string &path) { return path == "-"; }

}  // namespace

std::string resolved_output_path(const std::string &path) {
  std::error_code ec;
  fs::path resolved = fs::absolute(path, ec);
  if (ec) return path;
  // A link is followed even when what it points to does not exist (yet):
  // writing creates that file, the link stays. 40 links at most, as the
  // system follows them.
  for (int links = 0; links < 40 && fs::is_symlink(resolved, ec); ++links) {
    const fs::path to = fs::read_symlink(resolved, ec);
    if (ec) break;
    // A relative link counts from the link's own folder: /out/last.xml pointing to run7.xml
    // becomes /out/run7.xml.
    resolved = to.is_absolute() ? to : resolved.parent_path() / to;
  }
  // The last parts of the path may not exist yet. If the file system reports an error, the path is
  // normalized as text alone.
  const fs::path normal = fs::weakly_canonical(resolved, ec);
  return (ec ? resolved.lexically_normal() : normal).string();
}

bool same_output_file(const std::string &a, const std::string &b) {
  if (resolved_output_path(a) == resolved_output_path(b)) return true;
  std::error_code ec;
  // Hard links have different paths, so the file system is asked. An error, as when neither file
  // exists, counts as different.
  return fs::equivalent(a, b, ec) && !ec;
}

OutputFile::OutputFile(std::string path, std::ostream &standard_output)
    : path_(std::move(path)), standard_output_(standard_output) {
  // Neither atomic_ nor file_ is set on this route, so commit() must test for standard output
  // first.
  if (is_standard_output(path_)) return;
  // A link, even one to a file not there yet, is written where it points.
  const fs::path target = resolved_output_path(path_);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status) || fs::is_regular_file(status)) {
    atomic_.emplace(target);
    if (!atomic_->ok()) error_ = path_ + ": " + atomic_->error();
    return;
  }
  errno = 0;
  file_ = std::fopen(target.string().c_str(), "wb");
  if (!file_) fail("cannot be written", errno);
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::commit() {
  if (!ok()) return false;
  const std::string text = buffer_.str();
  if (is_standard_output(path_)) {
    errno = 0;
    standard_output_.write(text.data(), static_cast<std::streamsize>(text.size()));
    standard_output_.flush();
    return standard_output_ ? true : fail("writing failed", errno);
  }
  if (!atomic_) return write_directly(text);
  if (atomic_->commit(text)) return true;
  error_ = path_ + ": " + atomic_->error();
  return false;
}

bool OutputFile::write_directly(const std::string &text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
  // Saved before fclose, which can overwrite errno.
  const int write_error = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  // Keeps the destructor from closing the file a second time.
  file_ = nullptr;
  if (!written) return fail("writing failed", write_error);
  if (!closed) return fail("writing failed", errno);
  return true;
}

bool OutputFile::fail(const std::string &what, int error_number) {
  error_ = (is_standard_output(path_) ? std::string("standard output") : path_) + ": " + what;
  if (error_number != 0) error_ += std::string(": ") + std::strerror(error_number);
  return false;
}

}  // namespace korvane::output
