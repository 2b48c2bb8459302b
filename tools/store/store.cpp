#include "store/store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#ifdef KORVANE_STORE_POSTGRES
#include <libpq-fe.h>
#endif

#include "store/connection.h"
#include "store/record_reader.h"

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
// simulated: korvane_report/history.py tells them apart the same way), so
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
//                       the report's first-pass and final yields
// A run the retest rule refused (REWORK) is no run of the figures. Every
// column of a key is NOT NULL, since NULL never conflicts: a missing limit is
// has_low = 0 (has_high = 0) with 0 for the limit. A bin of -1 is a duration
// that is negative or of 10^7 s or more, which the step times leave out.
// The report's first-pass yield reads the runs by handset (runs_handset, on
// the report's expression of a handset) and each station's latest runs
// (runs_station_started).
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
CREATE TABLE summary_quantities (
  id )sql" + identity + R"sql(,
  station TEXT NOT NULL, day TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, kind TEXT NOT NULL,
  row_band TEXT NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL,
  has_low INTEGER NOT NULL, low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,
  n INTEGER NOT NULL, quantity TEXT NOT NULL, first_started TEXT NOT NULL,
  lowest DOUBLE PRECISION NOT NULL, highest DOUBLE PRECISION NOT NULL,
  near_low DOUBLE PRECISION, near_high DOUBLE PRECISION,
  UNIQUE (station, day, band, plan, kind, row_band, name, unit, has_low, low, has_high, high));
CREATE TABLE summary_values (
  quantity_id BIGINT NOT NULL REFERENCES summary_quantities (id), value DOUBLE PRECISION NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (quantity_id, value));
CREATE TABLE summary_handsets (
  handset TEXT NOT NULL, day TEXT NOT NULL, kind TEXT NOT NULL, first_run TEXT NOT NULL,
  station TEXT NOT NULL, band TEXT NOT NULL, plan TEXT NOT NULL, verdict TEXT NOT NULL, attempt INTEGER,
  passed INTEGER NOT NULL,
  PRIMARY KEY (handset, day, kind));
CREATE INDEX runs_handset ON runs ((COALESCE(NULLIF(serial, ''), NULLIF(imei, ''), id)), started, id);
CREATE INDEX runs_station_started ON runs (station, started, id);
)sql";
}

const char *const kSummaryTableNames[] = {"summary_runs",   "summary_failing", "summary_steps",
                                          "summary_quantities", "summary_values", "summary_handsets"};

// The 10-ms bin of a duration in seconds: its whole part of hundredths,
// written so that both databases floor it (SQLite's CAST truncates,
// PostgreSQL's rounds); -1 outside [0, 10^7) s.
std::string time_slot(const std::string &seconds) {
  const std::string scaled = seconds + " * 100.0";
  return "CASE WHEN " + seconds + " >= 0 AND " + seconds + " < 1e7 THEN CAST(" + scaled + " AS INTEGER) -" +
         " CASE WHEN CAST(" + scaled + " AS INTEGER) > " + scaled + " THEN 1 ELSE 0 END ELSE -1 END";
}

// A measured row's value when it lies within twice its tolerance of its
// limits (any value of a one-sided quantity, or of limits beyond 1e300),
// else NULL: the window of the quantity's histogram in the report
// (NEAR_VALUE in korvane_report/history.py).
constexpr const char *kNearValue =
    "CASE WHEN w.low IS NULL OR w.high IS NULL OR ABS(w.low) > 1e300 OR ABS(w.high) > 1e300 THEN w.value"
    " WHEN w.value >= w.low - 2 * (w.high - w.low) AND w.value <= w.high + 2 * (w.high - w.low) THEN w.value END";

// A summary table's upkeep: its key after the group, its other columns, the
// SELECT list of both after the group, where its rows come from, and how a
// row already there takes a new one's columns.
struct SummaryTable {
  std::string name;
  std::string key;
  std::string columns;
  std::string select;
  std::string from;
  std::string updates;
};

// How `column` keeps the least (the greatest) of its old and new values; a
// NULL is no value.
std::string keep_least(const std::string &table, const std::string &column, const char *compare = "<") {
  return column + " = CASE WHEN excluded." + column + " " + compare + " " + table + "." + column + " OR " + table +
         "." + column + " IS NULL THEN excluded." + column + " ELSE " + table + "." + column + " END";
}

// The summaries' upkeep, one statement per table: the runs r that
// `runs_chosen` chooses added to the counts. The same statements keep the
// summaries as each run is stored ("r.id = $1") and fill them from the runs
// already there, so that the two can never disagree. Each inserts in key
// order, so that stations that write the same summary rows at once take
// their locks in one order and never deadlock.
std::vector<std::string> summary_upkeep(const std::string &runs_chosen) {
  const std::string runs = " FROM runs r WHERE (" + runs_chosen + ") AND r.verdict <> 'REWORK'";
  const std::string rows = " FROM runs r JOIN rows w ON w.run_id = r.id WHERE (" + runs_chosen +
                           ") AND r.verdict <> 'REWORK'";
  const std::string measured_rows = " AND w.value IS NOT NULL AND (w.low IS NOT NULL OR w.high IS NOT NULL)";
  const std::string measured = rows + measured_rows;
  const std::string quantity =
      "w.band, w.name, w.unit, CASE WHEN w.low IS NULL THEN 0 ELSE 1 END, COALESCE(w.low, 0),"
      " CASE WHEN w.high IS NULL THEN 0 ELSE 1 END, COALESCE(w.high, 0)";
  const std::string quantity_key = "row_band, name, unit, has_low, low, has_high, high";
  const std::string q = "summary_quantities";
  const std::string kind =
      "CASE WHEN r.dry_run THEN 'dry' WHEN UPPER(SUBSTR(r.resource, 1, 3)) = 'SIM' THEN 'simulated' ELSE 'bench' END";
  const std::string group = "r.station, SUBSTR(r.started, 1, 10), r.band, r.plan, " + kind;
  const SummaryTable tables[] = {
      {"summary_runs", "verdict, time_slot", "n", "r.verdict, " + time_slot("r.duration_s") + ", COUNT(*)", runs,
       ""},
      {"summary_failing", "row_band, name", "n", "w.band, w.name, COUNT(*)",
       rows + " AND w.result IN ('FAIL', 'ERROR')", ""},
      {"summary_steps", "row_band, name, time_slot", "n", "w.band, w.name, " + time_slot("w.duration_s") + ", COUNT(*)",
       rows + " AND w.result <> 'ABORTED' AND w.duration_s >= 0 AND w.duration_s < 1e7", ""},
      {q, quantity_key, "n, quantity, first_started, lowest, highest, near_low, near_high",
       quantity + ", COUNT(*), MIN(w.quantity), MIN(r.started), MIN(w.value), MAX(w.value), MIN(" + kNearValue +
           "), MAX(" + kNearValue + ")",
       measured,
       ", " + keep_least(q, "quantity") + ", " + keep_least(q, "first_started") + ", " + keep_least(q, "lowest") +
           ", " + keep_least(q, "highest", ">") + ", " + keep_least(q, "near_low") + ", " +
           keep_least(q, "near_high", ">")},
  };
  std::vector<std::string> statements;
  for (const SummaryTable &table : tables) {
    const std::string key = "station, day, band, plan, kind, " + table.key;
    std::string positions;
    for (int i = 1, size = static_cast<int>(std::count(key.begin(), key.end(), ',')) + 1; i <= size; ++i) {
      positions += (i > 1 ? ", " : "") + std::to_string(i);
    }
    statements.push_back("INSERT INTO " + table.name + " (" + key + ", " + table.columns + ") SELECT " + group +
                         ", " + table.select + table.from + " GROUP BY " + positions + " ORDER BY " + positions +
                         " ON CONFLICT (" + key + ") DO UPDATE SET n = " + table.name + ".n + excluded.n" +
                         table.updates);
  }
  // After summary_quantities, whose rows it counts the values of, each
  // found by its key from a row: CROSS JOIN keeps SQLite from choosing the
  // summary's rows as the outer loop (PostgreSQL joins as it sees fit).
  statements.push_back(
      "INSERT INTO summary_values (quantity_id, value, n) SELECT q.id, w.value, COUNT(*)"
      " FROM runs r JOIN rows w ON w.run_id = r.id CROSS JOIN summary_quantities q"
      " WHERE (" + runs_chosen + ") AND r.verdict <> 'REWORK'" + measured_rows +
      " AND q.station = r.station AND q.day = SUBSTR(r.started, 1, 10) AND q.band = r.band AND q.plan = r.plan"
      " AND q.kind = " + kind + " AND q.row_band = w.band AND q.name = w.name AND q.unit = w.unit"
      " AND q.has_low = CASE WHEN w.low IS NULL THEN 0 ELSE 1 END AND q.low = COALESCE(w.low, 0)"
      " AND q.has_high = CASE WHEN w.high IS NULL THEN 0 ELSE 1 END AND q.high = COALESCE(w.high, 0)" +
      " GROUP BY q.id, w.value ORDER BY 1, 2"
      " ON CONFLICT (quantity_id, value) DO UPDATE SET n = summary_values.n + excluded.n");
  // A handset is its serial, else its IMEI, else the run (the report's
  // handset); its first run is the least of start and id, whose texts are of
  // one length each. Of several runs of one key the window keeps the first,
  // since an upsert may not meet its row twice in a statement.
  const std::string handset = "COALESCE(NULLIF(r.serial, ''), NULLIF(r.imei, ''), r.id)";
  const std::string day = "SUBSTR(r.started, 1, 10)";
  std::string first_wins;
  for (const char *column : {"station", "band", "plan", "verdict", "attempt", "first_run"}) {
    first_wins += std::string(", ") + column + " = CASE WHEN excluded.first_run < summary_handsets.first_run" +
                  " THEN excluded." + column + " ELSE summary_handsets." + column + " END";
  }
  statements.push_back(
      "INSERT INTO summary_handsets (handset, day, kind, first_run, station, band, plan, verdict, attempt, passed)"
      " SELECT handset, day, kind, first_run, station, band, plan, verdict, attempt, passed FROM"
      " (SELECT " + handset + " AS handset, " + day + " AS day, " + kind + " AS kind, r.started || r.id AS first_run,"
      " r.station, r.band, r.plan, r.verdict, r.attempt,"
      " SUM(CASE WHEN r.verdict = 'PASS' THEN 1 ELSE 0 END) OVER handset_day AS passed,"
      " ROW_NUMBER() OVER (handset_day ORDER BY r.started, r.id) AS nth" + runs +
      " WINDOW handset_day AS (PARTITION BY " + handset + ", " + day + ", " + kind + ")) f"
      " WHERE nth = 1 ORDER BY 1, 2, 3"
      " ON CONFLICT (handset, day, kind) DO UPDATE SET passed = summary_handsets.passed + excluded.passed" +
      first_wins);
  return statements;
}

// The summary tables, and the summaries of the runs already stored by the
// statements that keep them.
void add_summaries(Connection &db) {
  db.execute_script(summary_tables(db.identity_column()));
  db.begin_whole_data_step();
  for (const std::string &statement : summary_upkeep("1 = 1")) db.execute(statement, {});
  // The planner's figures of the tables just filled and of the new indexes,
  // which the report's queries go by from the start.
  db.execute_script("ANALYZE runs");
  for (const char *table : kSummaryTableNames) db.execute_script(std::string("ANALYZE ") + table);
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
};

static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion,
              "one migration step per schema version");

const char kInsertRun[] =
    "INSERT INTO runs (id, format, tool, tool_version, library_version, station, resource,"
    " dry_run, plan, plan_sha256, band, imei, limits_file, started, ended, duration_s,"
    " bench_estimate_s, verdict, exit_status, record, run_kind, losses, golden_check, serial, attempt)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17,"
    " $18, $19, $20, $21, $22, $23, $24, $25)"
    " ON CONFLICT (id) DO NOTHING";

const char kInsertRow[] =
    "INSERT INTO rows (run_id, position, step, line, band, name, quantity, pcl, level_dbm,"
    " value, value_text, unit, low, high, result, status, note, started, duration_s, points,"
    " point_limits)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17,"
    " $18, $19, $20, $21)";

template <typename T>
Value optional_value(const std::optional<T> &v) {
  return v ? Value(*v) : Value();
}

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

constexpr int kMaxNesting = 32;
constexpr size_t kMaxIndexedText = 1000;

// Size and nesting, before the text is parsed: a parser's memory and stack
// are bounded by them.
std::string why_not_readable(const std::string &text) {
  if (static_cast<long long>(text.size()) > kMaxRecordBytes) {
    return "record: " + std::to_string(text.size()) + " bytes, more than the " +
           std::to_string(kMaxRecordBytes) + " a record may have";
  }
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return "record: nested deeper than " + std::to_string(kMaxNesting);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return "";
}

// What one database would take and the other would not.
class ValueCheck {
 public:
  void integer(const std::string &field, long long value) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      fail(field, std::to_string(value) + " is out of the range of a 32-bit integer column");
    }
  }
  void integer(const std::string &field, const std::optional<long long> &value) {
    if (value) integer(field, *value);
  }
  void text(const std::string &field, const std::string &value, bool indexed = false) {
    if (value.find('\0') != std::string::npos) fail(field, "holds U+0000, which a PostgreSQL text cannot hold");
    if (indexed && value.size() > kMaxIndexedText) {
      fail(field, std::to_string(value.size()) + " bytes, more than the " + std::to_string(kMaxIndexedText) +
                      " of an indexed column");
    }
  }
  void text(const std::string &field, const std::optional<std::string> &value, bool indexed = false) {
    if (value) text(field, *value, indexed);
  }
  const std::string &reason() const { return reason_; }

 private:
  void fail(const std::string &field, const std::string &why) {
    if (reason_.empty()) reason_ = field + ": " + why;
  }
  std::string reason_;
};

std::string why_not_held(const RunRecord &run) {
  ValueCheck check;
  check.integer("format", run.format);
  check.integer("exit_status", run.exit_status);
  for (const auto &[field, value] :
       {std::pair<const char *, const std::string *>{"tool", &run.tool}, {"tool_version", &run.tool_version},
        {"library_version", &run.library_version}, {"resource", &run.resource}, {"plan", &run.plan},
        {"plan_sha256", &run.plan_sha256}, {"band", &run.band}, {"ended", &run.ended}}) {
    check.text(field, *value);
  }
  check.text("station", run.station, true);
  check.text("verdict", run.verdict, true);
  check.text("imei", run.imei, true);
  check.text("serial", run.serial, true);
  check.integer("attempt", run.attempt);
  check.text("limits_file", run.limits_file);
  check.text("run_kind", run.run_kind, true);
  check.text("golden_check", run.golden_check);
  for (size_t i = 0; i < run.rows.size(); ++i) {
    const RecordRow &row = run.rows[i];
    const std::string at = "rows[" + std::to_string(i) + "].";
    check.integer(at + "line", row.line);
    check.integer(at + "pcl", row.pcl);
    check.integer(at + "status", row.status);
    for (const auto &[field, value] :
         {std::pair<const char *, const std::string *>{"step", &row.step}, {"band", &row.band},
          {"name", &row.name}, {"quantity", &row.quantity}, {"value_text", &row.value_text},
          {"unit", &row.unit}, {"result", &row.result}, {"note", &row.note}, {"started", &row.started}}) {
      check.text(at + field, *value);
    }
  }
  return check.reason();
}

// The record read and checked; RecordError with the reason when it is not
// one the database can take.
RunRecord storable_record(const std::string &text) {
  if (const std::string why = why_not_readable(text); !why.empty()) throw RecordError(why);
  RunRecord run = parse_record(text);
  if (const std::string why = why_not_held(run); !why.empty()) throw RecordError(why);
  return run;
}

void insert_rows(Connection &db, const RunRecord &run) {
  long long position = 0;
  for (const RecordRow &row : run.rows) {
    db.execute(kInsertRow,
               {run.id, position++, row.step, row.line, row.band, row.name, row.quantity,
                optional_value(row.pcl), optional_value(row.level_dbm),
                optional_value(row.value), row.value_text, row.unit, optional_value(row.low),
                optional_value(row.high), row.result, optional_value(row.status), row.note,
                row.started, row.duration_s, optional_value(row.points),
                optional_value(row.point_limits)});
  }
}

}  // namespace

Store::Store(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), target_(connection_->target()) {
  migrate(*connection_);
}

Store::~Store() = default;

SaveResult Store::save(const std::string &record_json) {
  RunRecord run;
  try {
    run = storable_record(record_json);
  } catch (const RecordError &e) {
    return {SaveResult::Outcome::kInvalid, e.what()};
  }
  Connection &db = *connection_;
  try {
    db.begin(false);
    const long long inserted = db.execute(
        kInsertRun,
        {run.id, run.format, run.tool, run.tool_version, run.library_version, run.station,
         run.resource, run.dry_run, run.plan, run.plan_sha256, run.band, optional_value(run.imei),
         optional_value(run.limits_file), run.started, run.ended, run.duration_s,
         optional_value(run.bench_estimate_s), run.verdict, run.exit_status, run.text, run.run_kind,
         optional_value(run.losses), optional_value(run.golden_check), optional_value(run.serial),
         optional_value(run.attempt)});
    if (inserted == 0) {
      db.rollback();
      return {SaveResult::Outcome::kAlreadyThere, ""};
    }
    insert_rows(db, run);
    static const std::vector<std::string> kUpkeep = summary_upkeep("r.id = $1");
    for (const std::string &statement : kUpkeep) db.execute(statement, {run.id});
    db.commit();
    return {SaveResult::Outcome::kStored, ""};
  } catch (const StoreError &e) {
    db.rollback();
    return {e.refused() ? SaveResult::Outcome::kRefused : SaveResult::Outcome::kFailed, e.what()};
  }
}

Store::History Store::history(const std::string &key, bool by_imei) {
  const std::string column = by_imei ? "imei" : "serial";
  auto count = [&](const std::string &condition) {
    return connection_->query_integer("SELECT COUNT(*) FROM runs WHERE " + column + " = $1" + condition, {key})
        .value_or(0);
  };
  History history;
  history.runs = count("");
  history.failed = count(" AND verdict = 'FAIL'");
  history.passed = count(" AND verdict = 'PASS'");
  return history;
}

std::string why_not_storable(const std::string &text) {
  try {
    storable_record(text);
    return "";
  } catch (const RecordError &e) {
    return e.what();
  }
}

bool is_postgres_target(const std::string &target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string check_target(const std::string &target) {
  const std::string named = "results database " + mask_target(target) + " cannot be opened: ";
  if (is_postgres_target(target)) {
#ifdef KORVANE_STORE_POSTGRES
    char *error = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(target.c_str(), &error);
    if (parsed) PQconninfoFree(parsed);
    if (parsed) return "";
    std::string why = error ? error : "the URI does not parse";
    if (error) PQfreemem(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return named + why;
#else
    return "";
#endif
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(target);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(folder, ec)) return named + "the folder " + folder.string() + " does not exist";
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "";
  if (!fs::is_regular_file(status)) return named + "not a regular file";
  std::ifstream file(path, std::ios::binary);
  char header[16] = {};
  file.read(header, sizeof header);
  if (file.gcount() == 0) return "";  // an empty file: SQLite makes it a new database
  if (file.gcount() < 16 || std::memcmp(header, "SQLite format 3", 16) != 0) return named + "not an SQLite database";
  return "";
}

std::string mask_target(const std::string &target) {
  if (!is_postgres_target(target)) return target;
  std::string masked = target;
  // user:password@ in the authority part, before the first '/' after "//".
  const size_t authority = masked.find("//") + 2;
  const size_t path = masked.find_first_of("/?", authority);
  const size_t at = masked.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at != std::string::npos && at >= authority) {
    const size_t colon = masked.find(':', authority);
    if (colon != std::string::npos && colon < at) masked.replace(colon + 1, at - colon - 1, "***");
  }
  // password=... among the query parameters.
  for (size_t p = masked.find("password=", authority); p != std::string::npos;
       p = masked.find("password=", p + 1)) {
    if (masked[p - 1] != '?' && masked[p - 1] != '&') continue;
    const size_t value = p + 9;
    const size_t end = masked.find('&', value);
    masked.replace(value, (end == std::string::npos ? masked.size() : end) - value, "***");
  }
  return masked;
}

std::unique_ptr<Store> open_store(const std::string &target) {
  if (is_postgres_target(target)) {
#ifdef KORVANE_STORE_POSTGRES
    return std::make_unique<Store>(connect_postgres(target));
#else
    throw StoreError("this korvane-run was built without the PostgreSQL client: cannot open " +
                     mask_target(target));
#endif
  }
#ifdef KORVANE_STORE_SQLITE
  return std::make_unique<Store>(connect_sqlite(target));
#else
  throw StoreError("this korvane-run was built without SQLite: cannot open " + target);
#endif
}

// The runs of a line span; parameters $1 and $2 are its bounds. A handset is
// its serial, else its IMEI, else the run, as korvane-report counts them.
namespace {
std::string span_runs(const Store::LineSpan &span) {
  const char *kind = span.kind == Store::RunKind::kDry         ? "r.dry_run"
                     : span.kind == Store::RunKind::kSimulated ? "NOT r.dry_run AND UPPER(SUBSTR(r.resource, 1, 3)) = 'SIM'"
                                                               : "NOT r.dry_run AND UPPER(SUBSTR(r.resource, 1, 3)) <> 'SIM'";
  return std::string("r.verdict <> 'REWORK' AND r.started >= $1 AND r.started <= $2 AND ") + kind;
}
}  // namespace

Store::FirstPass Store::line_first_pass(const LineSpan &span) {
  const std::string first_runs =
      "SELECT r.verdict, r.attempt, ROW_NUMBER() OVER (PARTITION BY COALESCE(NULLIF(r.serial, ''),"
      " NULLIF(r.imei, ''), r.id) ORDER BY r.started, r.id) AS nth FROM runs r WHERE " + span_runs(span);
  const std::string first_attempts = " FROM (" + first_runs + ") f WHERE nth = 1 AND (attempt IS NULL OR attempt = 1)";
  const std::vector<Value> bounds{span.since, span.until};
  FirstPass figures;
  figures.handsets = connection_->query_integer("SELECT COUNT(*)" + first_attempts, bounds).value_or(0);
  figures.passed = connection_->query_integer("SELECT COUNT(*)" + first_attempts + " AND verdict = 'PASS'", bounds)
                       .value_or(0);
  return figures;
}

std::optional<double> Store::line_median_duration(const LineSpan &span, const std::string &band,
                                                  const std::string &name) {
  // In microseconds: the connection reads integers back.
  const std::string durations =
      name.empty() ? "SELECT r.duration_s AS d FROM runs r WHERE " + span_runs(span) +
                         " AND r.verdict <> 'ABORTED' AND r.duration_s >= 0"
                   : "SELECT w.duration_s AS d FROM runs r JOIN rows w ON w.run_id = r.id WHERE " + span_runs(span) +
                         " AND w.result <> 'ABORTED' AND w.duration_s >= 0 AND w.band = $3 AND w.name = $4";
  std::vector<Value> parameters{span.since, span.until};
  if (!name.empty()) parameters.insert(parameters.end(), {band, name});
  const std::optional<long long> micro = connection_->query_integer(
      "SELECT CAST(ROUND(d * 1000000) AS BIGINT) FROM (SELECT d, ROW_NUMBER() OVER (ORDER BY d) AS k,"
      " COUNT(*) OVER () AS n FROM (" + durations + ") t) m WHERE k = (n + 1) / 2",
      parameters);
  if (!micro) return std::nullopt;
  return static_cast<double>(*micro) / 1e6;
}

}  // namespace korvane::store
