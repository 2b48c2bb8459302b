#include "store/store.h"

#include <ctime>

#include "store/connection.h"
#include "store/record_reader.h"

namespace korvane::store {

namespace {

// The schema, one step per version. A database at version n gets the steps
// after n, each in the transaction that records it; version 2 adds a step
// here and raises kSchemaVersion. The SQL is understood alike by SQLite and
// PostgreSQL.
struct Migration {
  int version;
  const char *sql;
};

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
};

static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion,
              "one migration step per schema version");

const char kInsertRun[] =
    "INSERT INTO runs (id, format, tool, tool_version, library_version, station, resource,"
    " dry_run, plan, plan_sha256, band, imei, limits_file, started, ended, duration_s,"
    " bench_estimate_s, verdict, exit_status, record)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17,"
    " $18, $19, $20)"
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

// Creates the schema or brings it to kSchemaVersion, under the write lock so
// that stations opening a new database at once do it once.
void migrate(Connection &db) {
  db.begin(true);
  try {
    db.execute_script(
        "CREATE TABLE IF NOT EXISTS schema_version ("
        " version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
    const int current = static_cast<int>(
        db.query_integer("SELECT MAX(version) FROM schema_version").value_or(0));
    if (current > kSchemaVersion) {
      throw StoreError("results database " + db.target() + " has schema version " +
                       std::to_string(current) + "; this korvane-run knows versions up to " +
                       std::to_string(kSchemaVersion) + ": use a newer korvane-run");
    }
    for (const Migration &step : kMigrations) {
      if (step.version <= current) continue;
      db.execute_script(step.sql);
      db.execute("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                 {Value(static_cast<long long>(step.version)), Value(utc_now())});
    }
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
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
    run = parse_record(record_json);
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
         optional_value(run.bench_estimate_s), run.verdict, run.exit_status, run.text});
    if (inserted == 0) {
      db.rollback();
      return {SaveResult::Outcome::kAlreadyThere, ""};
    }
    insert_rows(db, run);
    db.commit();
    return {SaveResult::Outcome::kStored, ""};
  } catch (const StoreError &e) {
    db.rollback();
    return {SaveResult::Outcome::kFailed, e.what()};
  }
}

bool is_postgres_target(const std::string &target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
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

}  // namespace korvane::store
