// Nothing lost: a run's record goes to the results database, or, when the
// database cannot be reached, into an outbox folder as its JSON file
// `<started>-<id>.json` (docs/results.md). A run's record is written there
// first and leaves it once committed. What waits there is sent, oldest first,
// at the next run and by flush_outbox; a record sent twice is stored once, so
// a file that survives its commit is harmless.
#ifndef KORVANE_TOOLS_STORE_OUTBOX_H
#define KORVANE_TOOLS_STORE_OUTBOX_H

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/record_reader.h"
#include "store/store_link.h"

namespace korvane::store {

// The outbox used when none is given: `korvane-outbox` in the working
// directory, on the station's own disk whatever the database target is.
constexpr const char *kDefaultOutbox = "korvane-outbox";

// The folder of the outbox where records that no database will take are set
// aside, each with a side file `<name>.reason` that says why.
constexpr const char *kRejectedFolder = "rejected";

// Asked between records while the outbox is sent: true stops the sending,
// leaving the rest waiting (a stop request to the program).
using StopCheck = std::function<bool()>;

// What happened to the records handed over, with one line per record for the
// station to print.
struct Delivery {
  int stored = 0;         // newly in the database
  int already_there = 0;  // were in the database before
  int kept = 0;           // in the outbox, waiting (including those left there)
  int set_aside = 0;      // files of the outbox that no database will take, moved to rejected/
  int invalid = 0;        // this run's record or an import that is not a run record, or one the database refused
  int failed = 0;         // imports the database did not take: the files stay where they are
  int lost = 0;           // neither in the database nor in the outbox
  std::vector<std::string> messages;
  // Every record handed over is in the database or waiting in the outbox;
  // older files set aside do not count against it.
  bool ok() const { return invalid == 0 && failed == 0 && lost == 0; }
  // ok, and nothing left waiting or set aside: what --flush-outbox asks.
  bool all_sent() const { return ok() && kept == 0 && set_aside == 0; }
};

// Writes the record into `outbox_dir` (created when absent) under its own
// name, atomically (a temporary name, then renamed). Counts it kept or lost.
// The first step of a run's record: it is on the disk before any database
// work starts (and before the run's --json file is put in place).
Delivery keep_in_outbox(const std::string &record_json, const std::string &outbox_dir);
// The same for a record read already (store/record_reader.h).
Delivery keep_in_outbox(const RunRecord &run, const std::string &outbox_dir);

// The second step: sends what waits in the outbox, oldest first, the record
// that keep_in_outbox put there among them; each file is removed once its run
// is committed. `kept` is what keep_in_outbox said: when the record could not
// be written to the outbox, it is sent directly after the others, and is lost
// only if that fails too. The messages of both steps are in the result.
// A session sends through its own link, which a failure of the moment drops.
Delivery send_with_outbox(StoreLink &link, const std::string &record_json, const std::string &outbox_dir,
                          const Delivery &kept, const StopCheck &stop = {});
// The same for a record read already, whose file is not read back. With
// `only_own`, the caller knows without listing the folder that nothing else
// waits there (WaitingCount::known): the folder is not listed, and only
// this record is sent.
Delivery send_with_outbox(StoreLink &link, const RunRecord &run, const std::string &outbox_dir, const Delivery &kept,
                          const StopCheck &stop = {}, bool only_own = false);
Delivery send_with_outbox(const std::string &target, const std::string &record_json,
                          const std::string &outbox_dir, const Delivery &kept, const StopCheck &stop = {});

// Both steps at once.
Delivery save_or_keep(const std::string &target, const std::string &record_json,
                      const std::string &outbox_dir, const StopCheck &stop = {});

// Sends the waiting records in the order of their names (oldest first),
// deleting each file once its run is committed. Sending stops, leaving the
// file and the rest waiting, only when the database fails for the moment
// (it cannot be reached, a lock is not granted in time); a record that ran
// past the statement timeout waits and the others go on. A file that cannot
// be read, is larger than kMaxRecordBytes, is not a run record, holds
// values the database refuses, or has the id of a run stored with another
// text is set aside into rejected/ with its reason, once, and the others go
// on. A file that vanished meanwhile (another station process sent it) is
// no error; what is no regular file (a symbolic link, a named pipe) is
// passed by (store/record_files.h).
Delivery flush_outbox(const std::string &target, const std::string &outbox_dir, const StopCheck &stop = {});

// The records waiting in the outbox, as a station's summary counts them;
// throws std::filesystem::filesystem_error when the folder cannot be read.
int waiting_records(const std::string &outbox_dir);

// The records waiting in an outbox, as a station shows them after every run
// without listing a folder of thousands of files each time: counted from
// the folder at the first look, then kept as this process writes and sends
// records. Another process that changes the folder (the collector, a second
// station sharing it) changes its modification time, and the folder is
// counted again at the next look; a change of theirs made in the same
// clock tick as one of ours is caught by the count the folder gets at least
// every kRecount.
class WaitingCount {
 public:
  static constexpr std::chrono::seconds kRecount{60};
  explicit WaitingCount(std::string outbox_dir) : folder_(std::move(outbox_dir)) {}
  // Throws std::filesystem::filesystem_error when the folder cannot be read.
  int count();
  // The count as count() would give it, when that needs no listing (one
  // look at the folder's time); nullopt when it does.
  std::optional<int> known() const;
  // A change of this process's own: `change` makes it and says by how many
  // records the folder grew (negative: shrank); nullopt when it cannot say,
  // and the folder is counted again.
  void own_change(const std::function<std::optional<int>()> &change);

 private:
  std::optional<std::filesystem::file_time_type> modified() const;
  std::string folder_;
  std::optional<int> count_;  // unset: count the folder at the next look
  std::optional<std::filesystem::file_time_type> seen_;  // the folder's modification time with count_
  std::chrono::steady_clock::time_point counted_at_;
};

// Stores every record file (*.json) of `dir`, e.g. records written by a
// station without a database client, one message per file. The files stay.
Delivery import_dir(const std::string &target, const std::string &dir);

}  // namespace korvane::store

#endif
