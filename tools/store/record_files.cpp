/*
 * Finds the record files of a folder, reads them within a size limit and moves unwanted ones into
 * the outbox's rejected folder. The sorted paths from record_folder can go to ReadAhead, whose
 * task reads and checks one batch on another thread while the caller works on the batch before.
 * The two hand over through a single future: next() takes the finished batch and starts the one
 * after it. A file that cannot be opened or read comes back as a result, not an exception, so it
 * does not stop the others.
 */
#include "store/record_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "store/store.h"
#include "util/atomic_file.h"
#include "util/text.h"

namespace korvane::store {

namespace {

namespace fs = std::filesystem;

std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::symlink: return "a symbolic link";
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

#ifdef _WIN32
using Stat = struct _stat64;
int open_file(const fs::path &file) { return _wopen(file.c_str(), _O_RDONLY | _O_BINARY); }
int stat_of(int fd, Stat *st) { return _fstat64(fd, st); }
long long read_some(int fd, char *buffer, std::size_t size) { return _read(fd, buffer, static_cast<unsigned>(size)); }
int close_file(int fd) { return _close(fd); }
bool is_regular(const Stat &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
bool is_link_refused(int) { return false; }
#else
using Stat = struct stat;
// Not through a link (ELOOP), and non-blocking, so that a named pipe
// without a writer does not hold open(): fstat then shows what it is.
int open_file(const fs::path &file) { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); }
int stat_of(int fd, Stat *st) { return ::fstat(fd, st); }
long long read_some(int fd, char *buffer, std::size_t size) { return ::read(fd, buffer, size); }
int close_file(int fd) { return ::close(fd); }
bool is_regular(const Stat &st) { return S_ISREG(st.st_mode); }
bool is_link_refused(int error_number) { return error_number == ELOOP; }
#endif

}  // namespace

std::string shown(const fs::path &path) { return util::shown_path(path.string()); }

// A folder that does not exist gives an empty result; one that cannot be listed throws
// filesystem_error from the iterator.
RecordFolder record_folder(const fs::path &dir) {
  RecordFolder folder;
  if (!fs::is_directory(dir)) return folder;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json" || name[0] == '.') continue;
    std::error_code error;  // a file that vanishes meanwhile is nothing
    // The status of the entry itself, not of what it points to: a link to a regular file lands in
    // `others`.
    const fs::file_type type = entry.symlink_status(error).type();
    if (error || type == fs::file_type::not_found) continue;
    if (type == fs::file_type::regular) {
      folder.records.push_back(entry.path());
    } else {
      folder.others.push_back({entry.path(), kind_of(type)});
    }
  }
  // The iterator's order is unspecified. Names begin with the run's start, so sorting by path puts
  // the oldest first.
  std::sort(folder.records.begin(), folder.records.end());
  std::sort(folder.others.begin(), folder.others.end(),
            [](const RecordFolder::Other &a, const RecordFolder::Other &b) { return a.path < b.path; });
  return folder;
}

FileText read_record_file(const fs::path &file) {
  FileText result;
  auto failed = [&](const std::string &why) {
    result.error = why;
    return result;
  };
  errno = 0;
  const int fd = open_file(file);
  if (fd < 0) {
    // Copied at once, since the calls that build the message may change errno.
    const int reason = errno;
    if (reason == ENOENT) {
      result.vanished = true;
      return result;
    }
    if (is_link_refused(reason)) return failed(shown(file) + " is a symbolic link: not read");
    return failed("cannot read " + shown(file) + ": " + (reason ? std::strerror(reason) : "cannot be opened"));
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { close_file(fd); }
  } closer{fd};
  Stat st{};
  if (stat_of(fd, &st) != 0) return failed("cannot read " + shown(file) + ": " + std::strerror(errno));
  // Asked of the open descriptor, so the answer holds for the file being read even if its name was
  // replaced since the listing.
  if (!is_regular(st)) return failed(shown(file) + " is not a regular file: not read");
  const std::string too_large =
      shown(file) + " is larger than the " + std::to_string(kMaxRecordBytes) + " bytes a record may have";
  if (static_cast<long long>(st.st_size) > kMaxRecordBytes) return failed(too_large);
  // The size fstat gave decides first; a file that grows is read in pieces
  // up to one byte past the limit.
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char piece[65536];
  // A text of exactly kMaxRecordBytes goes round once more: a read of 0 bytes accepts it, and a
  // further byte makes it too large. The last piece may overshoot by up to its own size before the
  // check after the loop refuses it.
  while (static_cast<long long>(text.size()) <= kMaxRecordBytes) {
    errno = 0;
    const long long got = read_some(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed("cannot read " + shown(file) + ": " + std::strerror(errno ? errno : EIO));
    if (got == 0) break;
    text.append(piece, static_cast<std::size_t>(got));
  }
  if (static_cast<long long>(text.size()) > kMaxRecordBytes) return failed(too_large);
  result.text = std::move(text);
  return result;
}

// True means the file no longer waits under its name, moved here or gone already; only a move made
// here is counted. False leaves it in place, with a message saying why.
bool set_aside(const fs::path &file, const std::string &reason, Delivery &delivery) {
  const fs::path folder = file.parent_path() / kRejectedFolder;
  const fs::path destination = folder / file.filename();
  auto stays = [&](const std::string &why) {
    delivery.messages.push_back("results: " + shown(file) + " cannot be set aside (" + reason + "): " + why);
    return false;
  };
  // rejected/ must be a folder of the outbox's own: a link to elsewhere
  // would have the reason written there, over whatever file it names.
  std::error_code made;
  // An existing folder is no error here. A failure is kept in `made` and reported only if the
  // folder turns out to be absent.
  fs::create_directory(folder, made);
  std::error_code error;
  const fs::file_type type = fs::symlink_status(folder, error).type();
  if (type == fs::file_type::symlink) return stays(shown(folder) + " is a symbolic link, not a folder of its own");
  if (type == fs::file_type::not_found) return stays(shown(folder) + " cannot be made: " + made.message());
  if (type != fs::file_type::directory) return stays(shown(folder) + " is not a folder");
  try {
    // The reason is written before the move, so a record never arrives in the folder without it;
    // if the move then fails, the side file stays behind.
    util::write_file_atomically(folder / (file.filename().string() + ".reason"), reason + "\n");
  } catch (const std::exception &e) {
    return stays(util::shown_word(e.what(), std::string::npos));
  }
  fs::rename(file, destination, error);
  if (error) {
    std::error_code gone;
    if (!fs::exists(fs::symlink_status(file, gone))) return true;  // another process sent or moved it meanwhile
    return stays(error.message());
  }
  ++delivery.set_aside;
  delivery.messages.push_back("results: " + shown(file) + " set aside as " + shown(destination) + ": " + reason);
  return true;
}

// Advances `next` past every file tried. Failed reads keep their place in the result but do not
// count towards `most`: with `most` 2 and files good, bad, good, three entries come back and
// `next` moves by 3. The byte limit is tested before a read, so the last record may exceed it.
std::vector<FileText> read_batch(const std::vector<fs::path> &files, size_t &next, size_t most) {
  std::vector<FileText> reads;
  size_t records = 0;
  std::uintmax_t bytes = 0;
  while (next < files.size() && records < most && bytes < kBatchBytes) {
    reads.push_back(read_record_file(files[next++]));
    if (!reads.back().ok()) continue;
    ++records;
    bytes += reads.back().text.size();
  }
  return reads;
}

std::vector<std::string> texts_of(std::vector<FileText> &reads) {
  std::vector<std::string> texts;
  for (FileText &read : reads) {
    // Failed reads are skipped, so the second text belongs to the second good read, not
    // necessarily to reads[1].
    if (read.ok()) texts.push_back(std::move(read.text));
  }
  return texts;
}

ReadAhead::ReadAhead(const std::vector<fs::path> &files, std::function<size_t(size_t)> most)
    : files_(files), most_(std::move(most)) {
  read_from(0);
}

ReadAhead::~ReadAhead() {
  // The task uses this object's members, so it must end before they go. wait() leaves an exception
  // of the task unthrown, where get() would throw it from a destructor.
  if (ahead_.valid()) ahead_.wait();
}

void ReadAhead::read_from(size_t first) {
  // Past the last file no task starts and ahead_ stays invalid, which next() takes as the end.
  if (first >= files_.size()) return;
  ahead_ = std::async(std::launch::async, [this, first] {
    ReadBatch batch;
    batch.first = first;
    size_t next = first;
    // most_ runs on the task's thread, possibly while the caller is busy with the previous batch.
    // It must give at least 1, or the batch is empty and the next one starts at the same file.
    batch.reads = read_batch(files_, next, most_(first));
    batch.checked = check_records(texts_of(batch.reads));
    return batch;
  });
}

std::optional<ReadBatch> ReadAhead::next() {
  if (!ahead_.valid()) return std::nullopt;
  // Waits for the task, rethrows its exception if it had one, and leaves ahead_ invalid until
  // read_from sets it again.
  ReadBatch batch = ahead_.get();
  // Each file tried has one entry in reads, so a batch from 0 with 3 entries is followed by one
  // from 3.
  read_from(batch.first + batch.reads.size());
  return batch;
}

}  // namespace korvane::store
