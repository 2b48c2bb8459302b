#include "store/schema.h"

#include <ctime>
#include <string>

#include "store/connection.h"
#include "store/dialect.h"
#include "store/run_facts.h"
#include "store/store.h"
#include "store/summaries.h"

namespace korvane::store {

namespace {

// The schema, one step per version. A database at version n gets the steps
// after n, each in the transaction that records it; a new version adds a step
// here and raises kSchemaVersion. A step is SQL that SQLite and PostgreSQL
// both understand, or a function for a step that is more than one script.
struct Migration {
  int version;
  const char *sql;
  void (*apply)(Connection &db) = nullptr;
};

// Version 4: what korvane-report's queries over a long history need
// (korvane_report/history.py). Its aggregates read a period of runs by start
// time and the failing rows of those runs; the first-pass yield takes each
// handset's first run by IMEI and start. Partial indexes are understood by
// both databases.
void add_history_indexes(Connection &db) {
  db.execute_script(R"sql(
CREATE INDEX runs_started_station ON runs (started, station, band, plan);
CREATE INDEX runs_imei_started ON runs (imei, started);
CREATE INDEX rows_failing ON rows (run_id, band, name) WHERE result IN ('FAIL', 'ERROR');
)sql");
}

// Version 5: the report's figures over a long history, kept per station,
// day (the start's date), band, plan and kind of run (bench, dry or
// simulated: run_facts.kind), so
// that a report of whole days reads a few summary rows per group instead of
// every row of its runs:
//   summary_runs        the runs per verdict and 10-ms bin of the run's duration
//   summary_failing     the failing rows (FAIL, ERROR) per row band and name
//   summary_steps       the steps that ran (not ABORTED) per row band, name and
//                       10-ms bin of their duration
//   summary_quantities  the measured rows (a value and a limit) per quantity
//                       (row band, name, unit, limits): their count, the least
//                       of their quantity names and starts, their least and
//                       greatest value, and those of their values near the
//                       limits (the histogram's window); an id of its own
//   summary_values      the count of each measured value per summary_quantities
//                       row, by its id: the report reads these rows by the
//                       hundred thousand, and numbers are read faster than
//                       the texts of a key
//   summary_handsets    each handset's first run (by start and id) of each
//                       day and kind of run, with its group, verdict and
//                       attempt, and the handset's passed runs of that day:
//                       the report's first-pass and final yields; filled
//                       by version 6's step, of the runs that count in them
// A run the retest rule refused (REWORK) is no run of the figures, nor (from
// version 9 on) a calibration or a golden check. Every
// column of a key is NOT NULL, since NULL never conflicts: a missing limit is
// has_low = 0 (has_high = 0) with 0 for the limit. A bin of -1 is a duration
// that is negative or of 10^7 s or more, which the step times leave out.
// The report's first-pass yield reads the runs by handset (runs_handset, on
// run_facts.handset's expression) and each station's latest runs
// (runs_station_started).
// summary_quantities and summary_values as version 5 made them, or, with
// the ARFCN's key column of version 8, as they are now.
std::string quantity_tables(const std::string &identity, const std::string &arfcn) {
  const std::string key_arfcn = arfcn.empty() ? "" : ", arfcn";
  return R"sql((
  id )sql" + identity + R"sql(,
  station TEXT NOT NULL, day TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, kind TEXT NOT NULL,
  row_band TEXT NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL,
  has_low INTEGER NOT NULL, low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,
  n INTEGER NOT NULL, quantity TEXT NOT NULL, first_started TEXT NOT NULL,
  lowest DOUBLE PRECISION NOT NULL, highest DOUBLE PRECISION NOT NULL,
  near_low DOUBLE PRECISION, near_high DOUBLE PRECISION)sql" + arfcn + R"sql(,
  UNIQUE (station, day, band, plan, kind, row_band, name, unit, has_low, low, has_high, high)sql" + key_arfcn + R"sql());
CREATE TABLE summary_values (
  quantity_id BIGINT NOT NULL REFERENCES summary_quantities (id), value DOUBLE PRECISION NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (quantity_id, value));)sql";
}

std::string summary_tables(const std::string &identity) {
  return R"sql(
CREATE TABLE summary_runs (
  station TEXT NOT NULL, day TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, kind TEXT NOT NULL,
  verdict TEXT NOT NULL, time_slot INTEGER NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (station, day, band, plan, kind, verdict, time_slot));
CREATE TABLE summary_failing (
  station TEXT NOT NULL, day TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, kind TEXT NOT NULL,
  row_band TEXT NOT NULL, name TEXT NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (station, day, band, plan, kind, row_band, name));
CREATE TABLE summary_steps (
  station TEXT NOT NULL, day TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, kind TEXT NOT NULL,
  row_band TEXT NOT NULL, name TEXT NOT NULL, time_slot INTEGER NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (station, day, band, plan, kind, row_band, name, time_slot));
CREATE TABLE summary_quantities )sql" + quantity_tables(identity, "") + R"sql(
CREATE TABLE summary_handsets (
  handset TEXT NOT NULL, day TEXT NOT NULL, kind TEXT NOT NULL, first_run TEXT NOT NULL,
  station TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, verdict TEXT NOT NULL, attempt INTEGER,
  passed INTEGER NOT NULL,
  PRIMARY KEY (handset, day, kind));
CREATE INDEX runs_handset ON runs (()sql" + facts::handset("") + R"sql(), started, id);
CREATE INDEX runs_station_started ON runs (station, started, id);
)sql";
}

const char *const kSummaryTableNames[] = {"summary_runs",   "summary_failing", "summary_steps",
                                          "summary_quantities", "summary_values", "summary_handsets"};

// The summary tables, and the figures of the runs already stored by the
// statements that keep them; the quantities' are filled by version 8's step,
// which makes their tables again.
void add_summaries(Connection &db) {
  db.execute_script(summary_tables(db.dialect().identity_column));
  db.begin_whole_data_step();
  for (const std::string &statement : counts_upkeep("1 = 1")) db.execute(statement, {});
  // The planner's figures of the tables just filled and of the new indexes,
  // which the report's queries go by from the start.
  db.execute_script("ANALYZE runs");
  for (const char *table : kSummaryTableNames) db.execute_script(std::string("ANALYZE ") + table);
}

// Version 6: what a run is to the figures, defined once (store/run_facts.h)
// for the store's queries and the report's, and summary_handsets filled
// again of the runs that count in the yields, as the station counts them: a
// stopped run (ABORTED) had counted as a failed first attempt. A view is
// inlined by both databases, so that the report's queries keep their plans
// (runs_handset is on run_facts.handset's expression). The views name the
// columns of runs and rows as they are now: a step that adds a column
// makes them again.
std::string row_facts_view() {
  return "CREATE VIEW row_facts AS SELECT w.*, " + facts::time_slot("w.duration_s") + " AS time_slot, " +
         facts::near_value("w") + " AS near_value FROM rows w;\n";
}

std::string run_facts_view() {
  return "CREATE VIEW run_facts AS SELECT r.*, " + facts::handset("r") + " AS handset, " + facts::day("r") +
         " AS day, " + facts::kind("r") + " AS kind, " + facts::bench("r") + " AS bench, " +
         facts::time_slot("r.duration_s") + " AS time_slot FROM runs r;\n";
}

std::string yield_runs_view() {
  return "CREATE VIEW yield_runs AS SELECT * FROM run_facts r WHERE " + facts::counts_in_yields("r") + ";\n";
}

void add_facts(Connection &db) {
  db.execute_script(run_facts_view() + row_facts_view() + yield_runs_view() +
                    "CREATE VIEW time_slot_width AS SELECT CAST(1.0 / " + std::to_string(facts::kTimeSlotsPerSecond) +
                    " AS DOUBLE PRECISION) AS seconds;\n");
  db.begin_whole_data_step();
  db.execute_script("DELETE FROM summary_handsets");
  db.execute(handsets_upkeep("1 = 1"), {});
  db.execute_script("ANALYZE summary_handsets");
}

// Version 8: every row's traffic channel (ARFCN), and the report's
// quantities told apart by it: one plan measures "power PCL 5" on channels
// 1, 62 and 124. summary_quantities, whose key gains the ARFCN, and
// summary_values, which names its ids, are made again and filled from the
// rows stored, whose ARFCN is NULL (-1 in the key): the records did not
// carry it. row_facts is made again with the new column.
void add_arfcn(Connection &db) {
  db.execute_script("ALTER TABLE rows ADD COLUMN arfcn INTEGER;\n"
                    "DROP VIEW row_facts;\n" + row_facts_view() +
                    "DROP TABLE summary_values;\n"
                    "DROP TABLE summary_quantities;\n"
                    "CREATE TABLE summary_quantities " +
                    quantity_tables(db.dialect().identity_column, ",\n  arfcn INTEGER NOT NULL") + "\n");
  db.begin_whole_data_step();
  for (const std::string &statement : quantities_upkeep("1 = 1")) db.execute(statement, {});
  db.execute_script("ANALYZE summary_quantities");
  db.execute_script("ANALYZE summary_values");
}

// Version 9: the station's own runs (a calibration, a golden check) are no
// runs of the figures: they measure the station's losses with the golden
// handset, which is no handset of the line. yield_runs is made again of
// production runs only, and where the database holds such runs the
// summaries are filled again without them (under version 5's lock; a
// database without them keeps its summaries as they are).
void leave_out_station_runs(Connection &db) {
  db.execute_script("DROP VIEW yield_runs;\n" + yield_runs_view());
  if (db.query_integer("SELECT COUNT(*) FROM runs r WHERE NOT (" + facts::production("r") + ")").value_or(0) == 0) {
    return;
  }
  db.begin_whole_data_step();
  // summary_values first: it refers to summary_quantities.
  for (const char *table : {"summary_values", "summary_quantities", "summary_runs", "summary_failing", "summary_steps",
                            "summary_handsets"}) {
    db.execute_script(std::string("DELETE FROM ") + table);
  }
  for (const std::string &statement : figures_upkeep("1 = 1")) db.execute(statement, {});
  db.execute(handsets_upkeep("1 = 1"), {});
  for (const char *table : kSummaryTableNames) db.execute_script(std::string("ANALYZE ") + table);
}

// Version 10: the IMEIs a serial's earlier runs read, when a run read
// another one (the record's earlier_imeis as its JSON text, '[]' when
// none), for the report's run list, and the simulated tester's seed of the
// run. run_facts and yield_runs, which name the columns of runs as they
// were, are made again with them.
void add_identity_and_seed(Connection &db) {
  db.execute_script("ALTER TABLE runs ADD COLUMN earlier_imeis TEXT NOT NULL DEFAULT '[]';\n"
                    "ALTER TABLE runs ADD COLUMN seed INTEGER;\n"
                    "DROP VIEW yield_runs;\n"
                    "DROP VIEW run_facts;\n" + run_facts_view() + yield_runs_view());
}

// Version 11: who tested it and what the station ran with: the operator
// signed in for the run, why a station refused to test a handset, and the
// engineer's approvals of a station's plan, limits and loss file, each with
// the file's SHA-256 before and after (docs/station.md). run_facts and
// yield_runs are made again with the runs' new columns.
void add_operator_and_approvals(Connection &db) {
  db.execute_script("DROP VIEW yield_runs;\n"
                    "DROP VIEW run_facts;\n"
                    "ALTER TABLE runs ADD COLUMN operator TEXT;\n"
                    "ALTER TABLE runs ADD COLUMN refused TEXT;\n"
                    "CREATE INDEX runs_operator ON runs (operator);\n" +
                    run_facts_view() + yield_runs_view() + R"sql(
CREATE TABLE approvals (
  id TEXT PRIMARY KEY,
  station TEXT NOT NULL,
  engineer TEXT NOT NULL,
  approved TEXT NOT NULL,
  file TEXT NOT NULL,
  path TEXT NOT NULL,
  sha256_before TEXT,
  sha256 TEXT
);
CREATE INDEX approvals_station ON approvals (station, approved);
)sql");
}

// Version 12: the planner's statistics of every table taken again. The
// only ones of runs had been taken at version 5, before runs had serials:
// SQLite took the serial index for one that finds every run, and read a
// handset's runs by scanning a station's. From here on the store takes them
// again as the runs grow (Store::keep_statistics).
void analyse_all(Connection &db) {
  db.begin_whole_data_step();
  db.execute_script("ANALYZE");
}

const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE runs (
  id TEXT PRIMARY KEY,
  format INTEGER NOT NULL,
  tool TEXT NOT NULL,
  tool_version TEXT NOT NULL,
  library_version TEXT NOT NULL,
  station TEXT NOT NULL,
  resource TEXT NOT NULL,
  dry_run BOOLEAN NOT NULL,
  plan TEXT NOT NULL,
  plan_sha256 TEXT NOT NULL,
  band TEXT NOT NULL,
  imei TEXT,
  limits_file TEXT,
  started TEXT NOT NULL,
  ended TEXT NOT NULL,
  duration_s DOUBLE PRECISION NOT NULL,
  bench_estimate_s DOUBLE PRECISION,
  verdict TEXT NOT NULL,
  exit_status INTEGER NOT NULL,
  record TEXT NOT NULL
);
CREATE INDEX runs_station ON runs (station);
CREATE INDEX runs_imei ON runs (imei);
CREATE INDEX runs_started ON runs (started);
CREATE INDEX runs_verdict ON runs (verdict);
CREATE TABLE rows (
  run_id TEXT NOT NULL REFERENCES runs (id),
  position INTEGER NOT NULL,
  step TEXT NOT NULL,
  line INTEGER NOT NULL,
  band TEXT NOT NULL,
  name TEXT NOT NULL,
  quantity TEXT NOT NULL,
  pcl INTEGER,
  level_dbm DOUBLE PRECISION,
  value DOUBLE PRECISION,
  value_text TEXT NOT NULL,
  unit TEXT NOT NULL,
  low DOUBLE PRECISION,
  high DOUBLE PRECISION,
  result TEXT NOT NULL,
  status INTEGER,
  note TEXT NOT NULL,
  started TEXT NOT NULL,
  duration_s DOUBLE PRECISION NOT NULL,
  points TEXT,
  point_limits TEXT,
  PRIMARY KEY (run_id, position)
);
)sql"},
    // The station's calibration: the kind of run, the loss file in force and
    // the golden check the run went by (docs/calibration.md).
    {2, R"sql(
ALTER TABLE runs ADD COLUMN run_kind TEXT NOT NULL DEFAULT 'production';
ALTER TABLE runs ADD COLUMN losses TEXT;
ALTER TABLE runs ADD COLUMN golden_check TEXT;
CREATE INDEX runs_run_kind ON runs (run_kind);
)sql"},
    // The operator's station: the handset's serial, searched by the retest
    // rule and the report, and the run's attempt number for it.
    {3, R"sql(
ALTER TABLE runs ADD COLUMN serial TEXT;
ALTER TABLE runs ADD COLUMN attempt INTEGER;
CREATE INDEX runs_serial ON runs (serial);
)sql"},
    // The history's figures: the report's queries by time and station, by
    // IMEI, and over the failing rows (docs/report.md).
    {4, nullptr, add_history_indexes},
    {5, nullptr, add_summaries},
    {6, nullptr, add_facts},
    // The attempts of a serial reserved before their runs (Store::reserve_attempt):
    // `serials` holds the row whose lock keeps one serial's writers apart,
    // `reserved_attempts` the attempts whose runs are not stored (yet, or ever:
    // a station killed mid-run), each with the station and time that reserved
    // it and the time it lapses, once its run is over at the latest.
    {7, R"sql(
CREATE TABLE serials (
  serial TEXT PRIMARY KEY,
  writes INTEGER NOT NULL
);
CREATE TABLE reserved_attempts (
  serial TEXT NOT NULL,
  attempt INTEGER NOT NULL,
  run_id TEXT NOT NULL,
  station TEXT NOT NULL,
  reserved TEXT NOT NULL,
  lapses TEXT NOT NULL,
  PRIMARY KEY (serial, attempt)
);
)sql"},
    {8, nullptr, add_arfcn},
    {9, nullptr, leave_out_station_runs},
    {10, nullptr, add_identity_and_seed},
    {11, nullptr, add_operator_and_approvals},
    {12, nullptr, analyse_all},
};

static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion,
              "one migration step per schema version");

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The versions recorded in schema_version must be 1, 2, ... n without a gap
// for a known n; anything else (a version from a newer program, a number that
// no version is) is refused before anything is written. Versions are read as
// 64-bit numbers: 2^32 + 1 is not version 1.
long long known_version(Connection &db) {
  const long long count = db.query_integer("SELECT COUNT(*) FROM schema_version").value_or(0);
  if (count == 0) return 0;
  const long long lowest = db.query_integer("SELECT MIN(version) FROM schema_version").value_or(0);
  const long long current = db.query_integer("SELECT MAX(version) FROM schema_version").value_or(0);
  if (current > kSchemaVersion && lowest >= 1) {
    throw StoreError("results database " + db.target() + " has schema version " + std::to_string(current) +
                     "; this korvane-run knows versions up to " + std::to_string(kSchemaVersion) +
                     ": use a newer korvane-run");
  }
  if (lowest != 1 || current != count) {
    throw StoreError("results database " + db.target() + " has schema versions " + std::to_string(lowest) +
                     " to " + std::to_string(current) + " in " + std::to_string(count) +
                     " step(s), which no korvane-run wrote: not written into");
  }
  return current;
}

}  // namespace

// As version 6 made them, yield_runs as version 9 did.
std::string run_facts_views() { return run_facts_view() + yield_runs_view(); }

// Creates the schema or brings it to kSchemaVersion, under the write lock so
// that stations opening a new database at once do it once.
void migrate(Connection &db) {
  db.begin(true);
  try {
    db.execute_script(
        "CREATE TABLE IF NOT EXISTS schema_version ("
        " version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
    const long long current = known_version(db);
    for (const Migration &step : kMigrations) {
      if (step.version <= current) continue;
      if (step.sql) db.execute_script(step.sql);
      if (step.apply) step.apply(db);
      db.execute("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                 {Value(static_cast<long long>(step.version)), Value(utc_now())});
    }
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

}  // namespace korvane::store
