#include "store/store.h"

#include <optional>
#include <string>
#include <vector>

#include "record/record_format.h"
#include "store/connection.h"
#include "store/record_check.h"
#include "store/run_facts.h"
#include "store/schema.h"
#include "store/summaries.h"

namespace korvane::store {

namespace {

const char kInsertRun[] =
    "INSERT INTO runs (id, format, tool, tool_version, library_version, station, resource,"
    " dry_run, plan, plan_sha256, band, imei, limits_file, started, ended, duration_s,"
    " bench_estimate_s, verdict, exit_status, record, run_kind, losses, golden_check, serial, attempt,"
    " operator, refused)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17,"
    " $18, $19, $20, $21, $22, $23, $24, $25, $26, $27)"
    " ON CONFLICT (id) DO NOTHING";

const char kInsertRow[] =
    "INSERT INTO rows (run_id, position, step, line, band, name, quantity, pcl, level_dbm,"
    " value, value_text, unit, low, high, result, status, note, started, duration_s, points,"
    " point_limits, arfcn)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17,"
    " $18, $19, $20, $21, $22)";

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

void insert_rows(Connection &db, const RunRecord &run) {
  long long position = 0;
  for (const RecordRow &row : run.rows) {
    db.execute(kInsertRow,
               {run.id, position++, row.step, row.line, row.band, row.name, row.quantity,
                optional_value(row.pcl), optional_value(row.level_dbm),
                optional_value(row.value), row.value_text, row.unit, optional_value(row.low),
                optional_value(row.high), row.result, optional_value(row.status), row.note,
                row.started, row.duration_s, optional_value(row.points),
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
    if (run.serial) db.execute(kLockSerial, {*run.serial});
    const long long inserted = db.execute(
        kInsertRun,
        {run.id, run.format, run.tool, run.tool_version, run.library_version, run.station,
         run.resource, run.dry_run, run.plan, run.plan_sha256, run.band, optional_value(run.imei),
         optional_value(run.limits_file), run.started, run.ended, run.duration_s,
         optional_value(run.bench_estimate_s), run.verdict, run.exit_status, run.text, run.run_kind,
         optional_value(run.losses), optional_value(run.golden_check), optional_value(run.serial),
         optional_value(run.attempt), optional_value(run.operator_name), optional_value(run.refused)});
    if (inserted == 0) {
      const bool same = db.query_integer("SELECT COUNT(*) FROM runs WHERE id = $1 AND record = $2", {run.id, run.text})
                            .value_or(0) > 0;
      db.rollback();
      if (same) return {SaveResult::Outcome::kAlreadyThere, ""};
      return {SaveResult::Outcome::kRefused, "results database " + target_ + ": run " + run.id +
                                                 " is stored already, with another text"};
    }
    if (run.serial) {
      db.execute("DELETE FROM reserved_attempts WHERE serial = $1 AND run_id = $2", {*run.serial, run.id});
    }
    insert_rows(db, run);
    static const std::vector<std::string> kFigures = figures_upkeep("r.id = $1");
    static const std::string kHandsets = handsets_upkeep("r.id = $1");
    for (const std::string &statement : kFigures) db.execute(statement, {run.id});
    db.execute(kHandsets, {run.id});
    db.commit();
    return {SaveResult::Outcome::kStored, ""};
  } catch (const StoreError &e) {
    db.rollback();
    const SaveResult::Outcome outcome = e.refused()     ? SaveResult::Outcome::kRefused
                                        : e.timed_out() ? SaveResult::Outcome::kTimedOut
                                                        : SaveResult::Outcome::kFailed;
    return {outcome, e.what()};
  }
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
