// The files of a folder of records (an outbox, the collector's folder, a
// folder to import), as the outbox and the collector read them. Such a
// folder may be a share that others write: only its own regular files are
// records. A symbolic link is never followed (to a record outside the
// folder, to /etc/shadow), a named pipe or a device is never opened, and
// rejected/ is used only when it is a folder of its own.
#ifndef KORVANE_TOOLS_STORE_RECORD_FILES_H
#define KORVANE_TOOLS_STORE_RECORD_FILES_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "store/outbox.h"
#include "store/store.h"

namespace korvane::store {

// A path as a message shows it: control characters (a newline, ESC) and
// anything but printable ASCII as \xNN, so that a file's name cannot write
// on the terminal; Windows' separator as itself (util::shown_path).
std::string shown(const std::filesystem::path &path);

struct RecordFolder {
  // The regular files named *.json, in the order of their names. Hidden
  // files (an unfinished write) are not records.
  std::vector<std::filesystem::path> records;
  // What else is named *.json and not hidden, passed by: a symbolic link, a
  // named pipe, a device, a folder; each with what it is ("a symbolic link").
  struct Other {
    std::filesystem::path path;
    std::string kind;
  };
  std::vector<Other> others;
};

// None when the folder does not exist; throws
// std::filesystem::filesystem_error when it cannot be read.
RecordFolder record_folder(const std::filesystem::path &dir);

// A record file read whole, or why not. `vanished`: the file is no longer
// there (another process sent it or set it aside); not an error.
struct FileText {
  std::string text;
  std::string error;
  bool vanished = false;
  bool ok() const { return error.empty() && !vanished; }
};

// Reads no more than kMaxRecordBytes + 1 bytes of a regular file, not
// following a link (the file may have been replaced by one since it was
// listed) and never waiting on a named pipe.
FileText read_record_file(const std::filesystem::path &file);

// The most record text read ahead for one transaction of Store::save_all;
// a batch takes at least one file, whatever its size.
constexpr std::uintmax_t kBatchBytes = 8 << 20;

// The files from `next` on, read for one transaction: up to `most` that
// read, and kBatchBytes of their texts. `next` moves past them.
std::vector<FileText> read_batch(const std::vector<std::filesystem::path> &files, size_t &next,
                                 size_t most = kBatchRuns);

// The texts of those that read, in their order, moved out of `reads` (a
// batch's are megabytes).
std::vector<std::string> texts_of(std::vector<FileText> &reads);

// A list of record files read a batch at a time (read_batch) and their
// records checked (check_records), the next batch on a thread of its own
// while the caller stores one: an import's reading and checking, a sixth of
// its time, overlaps the database's writing.
struct ReadBatch {
  size_t first = 0;             // the place of the batch's first file in the list
  std::vector<FileText> reads;  // one for each file of the batch, their texts moved to `checked`
  CheckedRecords checked;       // of the reads that read, in their order
};
class ReadAhead {
 public:
  // `most(next)`: how many records the batch that starts at `next` takes.
  // The list must outlive the reader.
  explicit ReadAhead(const std::vector<std::filesystem::path> &files,
                     std::function<size_t(size_t)> most = [](size_t) { return kBatchRuns; });
  ~ReadAhead();  // waits for a batch being read
  ReadAhead(const ReadAhead &) = delete;
  ReadAhead &operator=(const ReadAhead &) = delete;
  // The next batch, nullopt after the last; the one after it is read meanwhile.
  std::optional<ReadBatch> next();

 private:
  void read_from(size_t first);
  const std::vector<std::filesystem::path> &files_;
  std::function<size_t(size_t)> most_;
  std::future<ReadBatch> ahead_;
};

// Moves a file of the folder that no database will take into rejected/,
// with its reason beside it (`NAME.reason`); the reason is written first, so
// that a file set aside always has one. False when the file stays: the
// folder cannot be written, or its rejected/ is a link or no folder.
bool set_aside(const std::filesystem::path &file, const std::string &reason, Delivery &delivery);

}  // namespace korvane::store

#endif
