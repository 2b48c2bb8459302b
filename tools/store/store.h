// The results database: every run of korvane-run with all its rows, in an
// SQLite file or on a PostgreSQL server, one schema for both (docs/results.md).
//
//   auto store = open_store("results.db");                    // or postgresql://...
//   SaveResult r = store->save(record_json_text);
//
// The schema is created and migrated when a store is opened. A run is written
// in one transaction, and a run whose id is already there is left as it is, so
// a record that arrives twice is stored once.
#ifndef KORVANE_TOOLS_STORE_STORE_H
#define KORVANE_TOOLS_STORE_STORE_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "record/record_format.h"
#include "store/approvals.h"

namespace korvane::store {

class Connection;

// The database cannot be opened, is of a schema it does not know, or failed a
// statement. The message names the target with its password masked.
// `refused` is set when the database refused the values of what was written
// (a value out of a column's range, a constraint): sending the same record
// again fails again. `timed_out` is set when a statement ran past the
// database's statement timeout: the database is there, but what was asked
// of it may take as long again. Otherwise the failure is taken to be of the
// moment (the server is down, a lock was not granted in time) and worth
// another try.
class StoreError : public std::runtime_error {
 public:
  enum class Kind { kMoment, kRefused, kTimedOut };
  explicit StoreError(const std::string &what, bool refused = false)
      : StoreError(what, refused ? Kind::kRefused : Kind::kMoment) {}
  StoreError(const std::string &what, Kind kind) : std::runtime_error(what), kind_(kind) {}
  bool refused() const { return kind_ == Kind::kRefused; }
  bool timed_out() const { return kind_ == Kind::kTimedOut; }

 private:
  Kind kind_;
};

struct SaveResult {
  enum class Outcome {
    kStored,        // written and committed
    kAlreadyThere,  // this record was stored before, the same text; nothing written
    kInvalid,       // not a run record, or one no database here can hold; the database was not asked
    kRefused,       // the database refused the record's values, or holds its id with another text:
                    // it will refuse them again
    kTimedOut,      // a statement ran past the database's statement timeout; nothing written
    kFailed,        // the database could not be reached or failed for the moment; nothing written
  };
  Outcome outcome = Outcome::kFailed;
  std::string reason;  // for kInvalid, kRefused, kTimedOut and kFailed
  bool saved() const { return outcome == Outcome::kStored || outcome == Outcome::kAlreadyThere; }
};

// The most runs that Store::save_all writes in one transaction: the
// summaries' upkeep takes their ids as parameters.
constexpr size_t kBatchRuns = 250;

// Records read and checked as Store::save_all reads them, the part of
// storing them that needs no database: an import reads and checks the next
// transaction's records while the database writes one.
struct CheckedRecords {
  std::vector<SaveResult> results;  // of every record, in order: kInvalid for those that are none to store
  std::vector<std::pair<size_t, record::RunRecord>> runs;  // the others, with their places
};
// Those of `records` from `first` to `end`, their results counted from `first`.
CheckedRecords check_records(const std::vector<std::string> &records, size_t first = 0, size_t end = SIZE_MAX);

// The schema version this program creates and knows.
constexpr int kSchemaVersion = 12;

// The largest record taken, in bytes (docs/results.md): the dual-band plan's
// record is 10 kB (25 rows), a plan of a thousand rows some 400 kB; reading
// a record into memory takes several times its size. A file that is larger
// is not read at all.
constexpr long long kMaxRecordBytes = 16LL << 20;

// What the store's tables take, the same on SQLite and PostgreSQL: integers
// that fit the 32-bit INTEGER columns, texts without U+0000 (which a
// PostgreSQL text cannot hold), the texts of indexed columns (station, imei,
// verdict, serial) up to 1000 bytes, and a record of at most kMaxRecordBytes
// whose JSON nests no deeper than 32. "" when `text` is such a record,
// else the reason. The text is first checked by its size and nesting, and
// parsed only then.
std::string why_not_storable(const std::string &text);

class Store {
 public:
  explicit Store(std::unique_ptr<Connection> connection);
  ~Store();
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;

  // A run whose id is there already is not written again: kAlreadyThere
  // when the text stored is this one, kRefused when it is another. Storing a
  // run with a serial ends the reservation of its attempt (reserve_attempt).
  SaveResult save(const std::string &record_json);
  // A record read already (store/record_reader.h: a station's own, which
  // its outbox read): checked and stored as save() does its text.
  SaveResult save(const record::RunRecord &run);
  // Each record as save() stores it, kBatchRuns to a transaction, with the
  // summaries kept once per transaction: an import's, a collector's. A
  // record is stored, already there, refused or timed out on its own, the
  // others stored all the same; a failure of the moment (the database is
  // gone) fails every record of its transaction, of which nothing is then
  // written. The results are in the order of the records.
  std::vector<SaveResult> save_all(const std::vector<std::string> &records);
  // The same for records checked already, at most kBatchRuns of them: one
  // transaction. Their results, in the order of the records.
  std::vector<SaveResult> save_checked(CheckedRecords records);

  // After an import or a collector's pass that stored runs: the planner's
  // statistics of runs and the summaries taken again when the runs have
  // grown by more than a tenth since they were last taken, or never were,
  // so that the report's queries keep the indexes that pay (a handset's runs
  // by its serial). Throws StoreError.
  void keep_statistics();

  // The runs of one handset on the whole line, for the retest rule and the
  // attempt number (docs/station.md): by its serial, or by its IMEI. Rework
  // refusals count as runs, not as failures. Throws StoreError.
  struct History {
    long long runs = 0;        // every run stored, refusals included
    long long failed = 0;      // FAIL: an ERROR says nothing of the handset
    long long passed = 0;
    long long under_test = 0;  // by serial, at reserve_attempt: the serial's other attempts
                               // reserved and not stored, their runs possibly under way
    std::vector<std::string> imeis;  // by serial: the IMEIs its runs read, oldest first
  };
  History history(const std::string &key, bool by_imei);

  // Before a run with a serial: the serial's history and its next attempt
  // number, taken and reserved for the run at once, so that stations
  // testing one serial at the same moment neither share an attempt number
  // nor each see the others' runs missing. The reservation ends when the run
  // is stored; one whose run is never stored (a station killed mid-run, a
  // record waiting in an outbox) keeps its number and counts as under test
  // until `lapses`, the time the run is over at the latest. Times are record
  // times ("2026-12-22T11:16:25.123Z"), compared as texts. Throws StoreError.
  struct AttemptRequest {
    std::string serial;
    std::string run_id;
    std::string station;
    std::string now;
    std::string lapses;
  };
  struct Reservation {
    long long attempt = 0;
    History history;  // its runs before this one, and those under test
  };
  Reservation reserve_attempt(const AttemptRequest &request);

  // The line's figures over a span of hours, for a station's alarms
  // (docs/station.md): the runs of every station that started from `since`
  // to `until` (record times, "2026-12-22T11:16:25.123Z"), of one kind, as
  // korvane-report tells them apart. Refusals are no runs. Throw StoreError.
  enum class RunKind { kBench, kSimulated, kDry };
  struct LineSpan {
    std::string since, until;
    RunKind kind = RunKind::kBench;
  };
  struct FirstPass {
    long long handsets = 0;  // whose first run of the span was a first attempt (attempt 1 or unknown);
                             // a stopped run (ABORTED) is none of a handset's runs
    long long passed = 0;    // of them, passed it
  };
  FirstPass line_first_pass(const LineSpan &span);
  // The nearest-rank median duration of a row (band, name) over the span,
  // or of whole runs when `name` is empty; rows and runs a stop cut short
  // are left out. Nullopt when there is none.
  std::optional<double> line_median_duration(const LineSpan &span, const std::string &band, const std::string &name);
  // The records of one station's production runs of one kind (a dry run's,
  // a simulated tester's, a bench's: korvane-report's kinds) that started
  // at `since` (a record time) or later, in the order they started: a
  // station started again reads the runs of its shift so far
  // (docs/station.md). Throws StoreError.
  std::vector<std::string> station_records(const std::string &station, const std::string &since, RunKind kind);
  // A station's approval (store/approvals.h); one whose id is there already
  // is not written again. Throws StoreError.
  void save_approval(const Approval &approval);
  // The target as it may be printed: the password masked.
  const std::string &target() const { return target_; }

 private:
  SaveResult insert_run(const record::RunRecord &run);
  bool insert_new_runs(const std::vector<const record::RunRecord *> &runs);
  void keep_summaries(const std::vector<std::string> &run_ids);
  // Runs read and checked, each with its place in `results`.
  using Batch = std::vector<std::pair<size_t, const record::RunRecord *>>;
  void write_batch(const Batch &runs, std::vector<SaveResult> &results);

  std::unique_ptr<Connection> connection_;
  std::string target_;
};

// `target`: "postgresql://..." or "postgres://..." (a libpq connection URI)
// for PostgreSQL, "odbc:" and an ODBC connection string for either database
// through its ODBC driver ("odbc:DSN=line"), anything else is the path of an
// SQLite file, created when absent (a path that names something other than
// a file is refused). A database that is busy is waited for up to the busy
// bound per statement (SQLite's busy timeout; PostgreSQL's lock_timeout and
// statement_timeout, which the URI, or psqlODBC's pqopt attribute, may set
// otherwise), a server that does not answer up to 10 s (connect_timeout).
// Throws StoreError when the database cannot
// be opened, when its schema is newer than kSchemaVersion, and in a build
// without the client library for it (the Windows build has ODBC only).
std::unique_ptr<Store> open_store(const std::string &target);

// The busy bound: how long a store opened from now on waits for a lock that
// another session holds, or for a statement, before it gives up (and the
// record waits in the outbox). 10 s unless set (korvane-run --db-wait); kept
// from 1 ms to a day.
constexpr std::chrono::milliseconds kDefaultBusyTimeout{10000};
constexpr std::chrono::milliseconds kMaxBusyTimeout{86400000};
void set_busy_timeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds busy_timeout();

// Why `target` can never be opened, found without opening it: an SQLite
// path whose folder does not exist or that names something other than an
// SQLite file (an empty file is a new database), a PostgreSQL URI that does
// not parse. "" when it may open (a server that is down right now is the
// outbox's business).
std::string check_target(const std::string &target);

bool is_postgres_target(const std::string &target);
bool is_odbc_target(const std::string &target);
constexpr const char *kOdbcPrefix = "odbc:";
// An ODBC target's connection string, after its "odbc:".
std::string odbc_connection_string(const std::string &target);
// "postgresql://line:secret@db/results" -> "postgresql://line:***@db/results";
// a password=... parameter is masked too, and so is the password of text in
// libpq's key=value form ("host=db password=***") and an ODBC string's PWD=
// or PASSWORD= ("odbc:DSN=line;PWD=***"). Paths are returned as they are.
std::string mask_target(const std::string &target);

}  // namespace korvane::store

#endif
