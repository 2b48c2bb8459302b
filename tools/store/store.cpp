#include "store/store.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "record/record_format.h"
#include "store/connection.h"
#include "store/dialect.h"
#include "store/record_check.h"
#include "store/record_reader.h"
#include "store/run_facts.h"
#include "store/schema.h"
#include "store/summaries.h"

namespace korvane::store {

namespace {

const char kInsertRuns[] =
    "INSERT INTO runs (id, format, tool, tool_version, library_version, station, resource,"
    " dry_run, plan, plan_sha256, band, imei, limits_file, started, ended, duration_s,"
    " bench_estimate_s, verdict, exit_status, record, run_kind, losses, golden_check, serial, attempt,"
    " earlier_imeis, seed, operator, refused) VALUES ";
constexpr size_t kRunColumns = 29;
const char kInsertRows[] =
    "INSERT INTO rows (run_id, position, step, line, band, name, quantity, pcl, level_dbm,"
    " value, value_text, unit, low, high, result, status, note, started, duration_s, points,"
    " point_limits, arfcn) VALUES ";
constexpr size_t kRowColumns = 22;

// A statement writes up to this many rows of values, and no more than its
// parameters allow: a few round trips of the database's for a batch, and at
// most 800 parameters (an older SQLite behind an ODBC driver takes 999).
constexpr size_t kRowsPerStatement = 32;
constexpr size_t kParametersPerStatement = 800;

// "$first, ..." for `count` parameters.
std::string parameters(size_t first, size_t count) {
  std::string list;
  for (size_t i = first; i < first + count; ++i) list += (i > first ? ", $" : "$") + std::to_string(i);
  return list;
}

// `head` followed by the rows of `values` (`columns` to a row) as
// "($1, $2), ($3, $4)", and by `tail`, as many rows to a statement as
// kRowsPerStatement and kParametersPerStatement allow, all sent at once: the
// number of rows they inserted or changed. `inserts`: the statements insert
// their rows, whatever the tables hold.
long long with_rows(Connection &db, const std::string &head, size_t columns, std::vector<Value> &&values,
                    const std::string &tail = "", bool inserts = true) {
  const size_t rows = values.size() / columns;
  std::vector<Statement> statements;
  const size_t per_statement = std::min(kRowsPerStatement, kParametersPerStatement / columns);
  for (size_t first = 0; first < rows; first += per_statement) {
    const size_t count = std::min(per_statement, rows - first);
    Statement &statement = statements.emplace_back();
    statement.sql = head;
    for (size_t row = 0; row < count; ++row) {
      statement.sql += (row > 0 ? ", (" : "(") + parameters(row * columns + 1, columns) + ")";
    }
    statement.sql += tail;
    statement.one_plan = inserts;
    statement.params.assign(std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(first * columns)),
                            std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>((first + count) * columns)));
  }
  return db.execute_all(statements);
}

// Every write about a serial (a reservation, a run stored) first takes its
// row here: on PostgreSQL the row's lock keeps one serial's writers apart
// for the rest of their transactions, so that a reservation's reads all see
// the same runs of the serial (SQLite's write lock does so already).
const char kLockSerial[] =
    "INSERT INTO serials (serial, writes) VALUES ($1, 1)"
    " ON CONFLICT (serial) DO UPDATE SET writes = serials.writes + 1";

// The serial's next attempt is one more than this: its runs (but those a
// station refused to test: no attempt of the handset), and every attempt
// number stored or reserved (a run that was never stored leaves its number
// unused, and runs stored without a reservation may have counted otherwise).
const std::string kLastAttempt =
    "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM runs WHERE serial = $1 AND verdict <> " +
    facts::quoted(record::verdict::kRefused) +
    " UNION ALL SELECT MAX(attempt) FROM runs WHERE serial = $1"
    " UNION ALL SELECT MAX(attempt) FROM reserved_attempts WHERE serial = $1) t";

template <typename T>
Value optional_value(const std::optional<T> &v) {
  return v ? Value(*v) : Value();
}

void add_run(std::vector<Value> &values, const RunRecord &run) {
  values.insert(values.end(),
                {run.id, run.format, run.tool, run.tool_version, run.library_version, run.station, run.resource,
                 run.dry_run, run.plan, run.plan_sha256, run.band, optional_value(run.imei),
                 optional_value(run.limits_file), run.started, run.ended, run.duration_s,
                 optional_value(run.bench_estimate_s), run.verdict, run.exit_status, run.text, run.run_kind,
                 optional_value(run.losses), optional_value(run.golden_check), optional_value(run.serial),
                 optional_value(run.attempt), json_array(run.earlier_imeis), optional_value(run.seed),
                 optional_value(run.operator_name), optional_value(run.refused)});
}

void add_rows(std::vector<Value> &values, const RunRecord &run) {
  long long position = 0;
  for (const RecordRow &row : run.rows) {
    values.insert(values.end(),
                  {run.id, position++, row.step, row.line, row.band, row.name, row.quantity, optional_value(row.pcl),
                   optional_value(row.level_dbm), optional_value(row.value), row.value_text, row.unit,
                   optional_value(row.low), optional_value(row.high), row.result, optional_value(row.status),
                   row.note, row.started, row.duration_s, optional_value(row.points),
                   optional_value(row.point_limits), optional_value(row.arfcn)});
  }
}

// The runs r of a line span in `from`; parameters $1 and $2 are its bounds.
std::string span_runs(const std::string &from, const Store::LineSpan &span) {
  const char *kind = span.kind == Store::RunKind::kDry         ? facts::kDry
                     : span.kind == Store::RunKind::kSimulated ? facts::kSimulated
                                                               : facts::kBench;
  return " FROM " + from + " WHERE r.started >= $1 AND r.started <= $2 AND r.kind = " +
         facts::quoted(kind);
}

}  // namespace

Store::Store(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), target_(connection_->target()) {
  migrate(*connection_);
}

Store::~Store() = default;

SaveResult Store::save(const std::string &record_json) { return save_all({record_json}).front(); }

SaveResult Store::save(const RunRecord &run) {
  try {
    check_storable(run);
  } catch (const RecordError &e) {
    return {SaveResult::Outcome::kInvalid, e.what()};
  }
  std::vector<SaveResult> results(1);
  write_batch({{0, &run}}, results);
  return results.front();
}

// A run's own statements, in the batch's transaction. One that fails for
// the run's values fails the batch, whose runs are then stored each alone.
SaveResult Store::insert_run(const RunRecord &run) {
  Connection &db = *connection_;
  if (run.serial) db.execute(kLockSerial, {*run.serial});
  std::vector<Value> run_values;
  add_run(run_values, run);
  if (with_rows(db, kInsertRuns, kRunColumns, std::move(run_values), " ON CONFLICT (id) DO NOTHING") == 0) {
    const bool same =
        db.query_integer("SELECT COUNT(*) FROM runs WHERE id = $1 AND record = $2", {run.id, run.text}).value_or(0) > 0;
    if (same) return {SaveResult::Outcome::kAlreadyThere, ""};
    return {SaveResult::Outcome::kRefused,
            "results database " + target_ + ": run " + run.id + " is stored already, with another text"};
  }
  if (run.serial) db.execute("DELETE FROM reserved_attempts WHERE serial = $1 AND run_id = $2", {*run.serial, run.id});
  std::vector<Value> row_values;
  add_rows(row_values, run);
  with_rows(db, kInsertRows, kRowColumns, std::move(row_values));
  return {SaveResult::Outcome::kStored, ""};
}

// Several runs, when none of them is stored: the same statements as
// insert_run's, each over all the runs, a few round trips for the batch.
// The serials' locks are taken in order, each once (an upsert may not meet
// its row twice in a statement). False, with nothing written, when a run is
// there already, or was stored by another meanwhile: then each goes alone.
bool Store::insert_new_runs(const std::vector<const RunRecord *> &runs) {
  Connection &db = *connection_;
  std::vector<Value> ids, serials, reserved, run_values, row_values;
  std::vector<std::string> serial_texts;
  for (const RunRecord *run : runs) {
    ids.emplace_back(run->id);
    if (!run->serial) continue;
    serial_texts.push_back(*run->serial);
    reserved.insert(reserved.end(), {*run->serial, run->id});
  }
  if (db.query_integer("SELECT COUNT(*) FROM runs WHERE id IN (" + parameters(1, ids.size()) + ")", ids).value_or(0) > 0) {
    return false;
  }
  std::sort(serial_texts.begin(), serial_texts.end());
  serial_texts.erase(std::unique(serial_texts.begin(), serial_texts.end()), serial_texts.end());
  for (const std::string &serial : serial_texts) serials.insert(serials.end(), {serial, 1LL});
  with_rows(db, "INSERT INTO serials (serial, writes) VALUES ", 2, std::move(serials),
            " ON CONFLICT (serial) DO UPDATE SET writes = serials.writes + 1");
  for (const RunRecord *run : runs) add_run(run_values, *run);
  if (with_rows(db, kInsertRuns, kRunColumns, std::move(run_values), " ON CONFLICT (id) DO NOTHING") !=
      static_cast<long long>(runs.size())) {
    db.rollback();
    db.begin(false);
    return false;
  }
  with_rows(db, "DELETE FROM reserved_attempts WHERE (serial, run_id) IN (VALUES ", 2, std::move(reserved), ")",
            false);
  for (const RunRecord *run : runs) add_rows(row_values, *run);
  with_rows(db, kInsertRows, kRowColumns, std::move(row_values));
  return true;
}

// The summaries of the runs stored in a batch, in one statement per table
// over all of them: in key order, as a single run's are. The statements
// take the runs' ids as parameters, in as many places as the power of two
// at or above their number (the rest NULL, which no id is): a few forms of
// each, prepared once, of which a single run's binds one id.
void Store::keep_summaries(const std::vector<std::string> &run_ids) {
  struct Upkeep {
    size_t ids;
    std::vector<std::string> statements;
  };
  static const std::vector<Upkeep> kUpkeeps = [] {
    std::vector<Upkeep> upkeeps;
    for (size_t ids = 1;; ids *= 2) {
      const std::string chosen = "r.id IN (" + parameters(1, ids) + ")";
      Upkeep upkeep{ids, figures_upkeep(chosen)};
      upkeep.statements.push_back(handsets_upkeep(chosen));
      upkeeps.push_back(std::move(upkeep));
      if (ids >= kBatchRuns) return upkeeps;
    }
  }();
  const Upkeep &upkeep =
      *std::find_if(kUpkeeps.begin(), kUpkeeps.end(), [&](const Upkeep &u) { return u.ids >= run_ids.size(); });
  std::vector<Value> ids(run_ids.begin(), run_ids.end());
  ids.resize(upkeep.ids);
  std::vector<Statement> statements;
  for (const std::string &statement : upkeep.statements) statements.push_back({statement, ids});
  connection_->execute_all(statements);
}

CheckedRecords check_records(const std::vector<std::string> &records, size_t first, size_t end) {
  end = std::min(end, records.size());
  CheckedRecords checked;
  checked.results.resize(end - std::min(first, end));
  for (size_t i = first; i < end; ++i) {
    try {
      checked.runs.emplace_back(i - first, storable_record(records[i]));
    } catch (const RecordError &e) {
      checked.results[i - first] = {SaveResult::Outcome::kInvalid, e.what()};
    }
  }
  return checked;
}

std::vector<SaveResult> Store::save_all(const std::vector<std::string> &records) {
  std::vector<SaveResult> results;
  for (size_t first = 0; first < records.size(); first += kBatchRuns) {
    const size_t end = std::min(records.size(), first + kBatchRuns);
    const std::vector<SaveResult> batch = save_checked(check_records(records, first, end));
    results.insert(results.end(), batch.begin(), batch.end());
  }
  return results;
}

std::vector<SaveResult> Store::save_checked(CheckedRecords records) {
  Batch batch;
  for (const auto &[i, run] : records.runs) batch.emplace_back(i, &run);
  if (!batch.empty()) write_batch(batch, records.results);
  return std::move(records.results);
}

void Store::write_batch(const Batch &runs, std::vector<SaveResult> &results) {
  Connection &db = *connection_;
  try {
    db.begin(false);
    std::vector<const RunRecord *> batch;
    for (const auto &[i, run] : runs) batch.push_back(run);
    std::vector<std::string> stored;
    if (batch.size() > 1 && insert_new_runs(batch)) {
      for (const auto &[i, run] : runs) {
        results[i] = {SaveResult::Outcome::kStored, ""};
        stored.push_back(run->id);
      }
    } else {
      for (const auto &[i, run] : runs) {
        results[i] = insert_run(*run);
        if (results[i].outcome == SaveResult::Outcome::kStored) stored.push_back(run->id);
      }
    }
    if (stored.empty()) {
      db.rollback();  // nothing stored: nor is a serial's lock kept
      return;
    }
    keep_summaries(stored);
    db.commit();
  } catch (const StoreError &e) {
    db.rollback();
    // One of the runs, or its summaries, was refused or ran past the
    // timeout: each run alone says which, and the others are stored.
    if (runs.size() > 1 && (e.refused() || e.timed_out())) {
      for (const auto &run : runs) write_batch({run}, results);
      return;
    }
    const SaveResult::Outcome outcome = e.refused()     ? SaveResult::Outcome::kRefused
                                        : e.timed_out() ? SaveResult::Outcome::kTimedOut
                                                        : SaveResult::Outcome::kFailed;
    for (const auto &[i, run] : runs) results[i] = {outcome, e.what()};
  }
}

void Store::keep_statistics() {
  Connection &db = *connection_;
  const long long analysed = db.query_integer(db.dialect().analysed_runs).value_or(0);
  const long long runs = db.query_integer("SELECT COUNT(*) FROM runs").value_or(0);
  if (runs > analysed + analysed / 10) db.execute_script(db.dialect().analyse);
}

void Store::save_approval(const Approval &a) {
  Connection &db = *connection_;
  try {
    db.begin(false);
    db.execute("INSERT INTO approvals (id, station, engineer, approved, file, path, sha256_before, sha256)"
               " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (id) DO NOTHING",
               {a.id, a.station, a.engineer, a.approved, a.kind, a.path, optional_value(a.sha256_before),
                optional_value(a.sha256)});
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

Store::History Store::history(const std::string &key, bool by_imei) {
  const std::string column = by_imei ? "imei" : "serial";
  auto count = [&](const std::string &condition) {
    return connection_->query_integer("SELECT COUNT(*) FROM runs WHERE " + column + " = $1" + condition, {key})
        .value_or(0);
  };
  History history;
  // A station that refused to test the handset made no attempt of it.
  history.runs = count(" AND verdict <> " + facts::quoted(record::verdict::kRefused));
  history.failed = count(" AND verdict = " + facts::quoted(record::verdict::kFail));
  history.passed = count(" AND verdict = " + facts::quoted(record::verdict::kPass));
  if (!by_imei) {
    history.imeis = connection_->query_texts(
        "SELECT imei FROM runs WHERE serial = $1 AND imei IS NOT NULL GROUP BY imei ORDER BY MIN(started), imei", {key});
  }
  return history;
}

Store::Reservation Store::reserve_attempt(const AttemptRequest &request) {
  Connection &db = *connection_;
  try {
    db.begin(false);
    db.execute(kLockSerial, {request.serial});
    Reservation reservation;
    reservation.history = history(request.serial, false);
    reservation.history.under_test =
        db.query_integer("SELECT COUNT(*) FROM reserved_attempts WHERE serial = $1 AND lapses > $2",
                         {request.serial, request.now})
            .value_or(0);
    reservation.attempt = db.query_integer(kLastAttempt, {request.serial}).value_or(0) + 1;
    db.execute("INSERT INTO reserved_attempts (serial, attempt, run_id, station, reserved, lapses)"
               " VALUES ($1, $2, $3, $4, $5, $6)",
               {request.serial, reservation.attempt, request.run_id, request.station, request.now, request.lapses});
    db.commit();
    return reservation;
  } catch (...) {
    db.rollback();
    throw;
  }
}

Store::FirstPass Store::line_first_pass(const LineSpan &span) {
  const std::string first_runs = "SELECT r.verdict, r.attempt, ROW_NUMBER() OVER (PARTITION BY r.handset"
                                 " ORDER BY r.started, r.id) AS nth" + span_runs("yield_runs r", span);
  const std::string first_attempts = " FROM (" + first_runs + ") f WHERE nth = 1 AND (attempt IS NULL OR attempt = 1)";
  const std::vector<Value> bounds{span.since, span.until};
  FirstPass figures;
  figures.handsets = connection_->query_integer("SELECT COUNT(*)" + first_attempts, bounds).value_or(0);
  figures.passed = connection_->query_integer("SELECT COUNT(*)" + first_attempts + " AND verdict = " +
                                                  facts::quoted(record::verdict::kPass), bounds)
                       .value_or(0);
  return figures;
}

std::vector<std::string> Store::station_records(const std::string &station, const std::string &since, RunKind kind) {
  const char *kind_name = kind == RunKind::kDry ? facts::kDry : kind == RunKind::kSimulated ? facts::kSimulated : facts::kBench;
  return connection_->query_texts("SELECT r.record FROM run_facts r WHERE r.station = $1"
                                  " AND r.started >= $2 AND r.kind = $3 AND " + facts::production("r") +
                                  " ORDER BY r.started, r.id",
                                  {station, since, std::string(kind_name)});
}

std::optional<double> Store::line_median_duration(const LineSpan &span, const std::string &band,
                                                  const std::string &name) {
  // In microseconds: the connection reads integers back.
  const std::string tested = " AND " + facts::tested("r");
  const std::string aborted = facts::quoted(record::verdict::kAborted);
  const std::string durations =
      name.empty() ? "SELECT r.duration_s AS d" + span_runs("run_facts r", span) + tested + " AND r.verdict <> " +
                         aborted + " AND r.duration_s >= 0"
                   : "SELECT w.duration_s AS d" + span_runs("run_facts r JOIN rows w ON w.run_id = r.id", span) +
                         tested + " AND w.result <> " + aborted + " AND w.duration_s >= 0 AND w.band = $3 AND w.name = $4";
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
