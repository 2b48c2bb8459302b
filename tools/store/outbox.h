// Nothing lost: a run's record goes to the results database, or, when the
// database cannot be reached or refuses the write, into an outbox folder as
// its JSON file `<started>-<id>.json` (docs/results.md). What waits there is
// sent, oldest first, before the next record and by flush_outbox; a record
// sent twice is stored once, so a file that survives its commit is harmless.
#ifndef KORVANE_TOOLS_STORE_OUTBOX_H
#define KORVANE_TOOLS_STORE_OUTBOX_H

#include <string>
#include <vector>

namespace korvane::store {

// The outbox used when none is given: `korvane-outbox` in the working
// directory, on the station's own disk whatever the database target is.
constexpr const char *kDefaultOutbox = "korvane-outbox";

// What happened to the records handed over, with one line per record for the
// station to print.
struct Delivery {
  int stored = 0;         // newly in the database
  int already_there = 0;  // were in the database before
  int kept = 0;           // in the outbox, waiting (including those left there)
  int invalid = 0;        // not run records: neither stored nor kept
  int failed = 0;         // imports the database did not take: the files stay where they are
  int lost = 0;           // neither in the database nor in the outbox
  std::vector<std::string> messages;
  // Every record is in the database or waiting in the outbox.
  bool ok() const { return invalid == 0 && failed == 0 && lost == 0; }
};

// Writes the record into `outbox_dir` (created when absent) under its own
// name, atomically (a temporary name, then renamed). Counts it kept or lost.
Delivery keep_in_outbox(const std::string &record_json, const std::string &outbox_dir);

// The end of a run: first sends what waits in the outbox, then the record;
// a record that cannot be stored, or that would overtake a record still
// waiting, is kept in the outbox.
Delivery save_or_keep(const std::string &target, const std::string &record_json,
                      const std::string &outbox_dir);

// Sends the waiting records in the order of their names (oldest first),
// deleting each file once its run is committed; stops at the first one the
// database does not take, leaving it and the rest. A file that is not a run
// record is reported and left in place, and does not stop the others.
Delivery flush_outbox(const std::string &target, const std::string &outbox_dir);

// Stores every record file (*.json) of `dir`, e.g. records written by a
// station without a database client, one message per file. The files stay.
Delivery import_dir(const std::string &target, const std::string &dir);

}  // namespace korvane::store

#endif
