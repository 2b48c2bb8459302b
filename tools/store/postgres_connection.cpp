// The store over libpq. Parameters travel apart from the SQL text, as text
// that the server converts to the column's type. Writers of different runs do
// not wait for each other; only the schema's creation is serialised, by a
// transaction-scoped advisory lock.
#include <libpq-fe.h>

#include <cstdio>
#include <memory>

#include "store/connection.h"
#include "store/store.h"

namespace korvane::store {

namespace {

// Key of the advisory lock that serialises schema changes ("korvane" in ASCII).
constexpr const char *kSchemaLock = "SELECT pg_advisory_xact_lock(31092165712617061)";
// Seconds to wait for a server that does not answer, unless the target says
// otherwise; the same bound, per statement, for a lock that another session
// holds and for a statement that does not end (SQLite's busy timeout is as
// long). A connection whose server stops answering mid-statement is given up
// after as long (tcp_user_timeout and keepalives).
constexpr const char *kConnectTimeout = "10";
constexpr const char *kServerTimeouts = "-c lock_timeout=10s -c statement_timeout=10s";
constexpr const char *kTcpUserTimeoutMs = "10000";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(const std::string &uri) : target_(mask_target(uri)) {
    // The target comes after the default timeout, so that its own setting
    // wins; records are UTF-8 whatever the database's own encoding.
    const char *keywords[] = {"connect_timeout",  "options",           "tcp_user_timeout", "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "dbname",           "client_encoding",
                              nullptr};
    const char *values[] = {kConnectTimeout, kServerTimeouts, kTcpUserTimeoutMs, "5", "2", "3", uri.c_str(), "UTF8",
                            nullptr};
    db_ = PQconnectdbParams(keywords, values, 1);
    if (!db_ || PQstatus(db_) != CONNECTION_OK) {
      const std::string why = db_ ? trimmed(PQerrorMessage(db_)) : "out of memory";
      PQfinish(db_);
      throw StoreError("results database " + target_ + " cannot be reached: " + why);
    }
    // Keep the server's notices (e.g. "relation already exists, skipping") off the station's terminal.
    PQsetNoticeProcessor(db_, [](void *, const char *) {}, nullptr);
  }
  ~PostgresConnection() override { PQfinish(db_); }

  void execute_script(const std::string &sql) override {
    check(Result(PQexec(db_, sql.c_str()), &PQclear), PGRES_COMMAND_OK);
  }

  long long execute(const std::string &sql, const std::vector<Value> &params) override {
    std::vector<std::string> texts(params.size());
    std::vector<const char *> pointers(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      if (std::holds_alternative<std::monostate>(params[i])) continue;  // NULL
      texts[i] = as_text(params[i]);
      pointers[i] = texts[i].c_str();
    }
    Result result(PQexecParams(db_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0),
                  &PQclear);
    check(result, PGRES_COMMAND_OK);
    const char *changed = PQcmdTuples(result.get());
    return *changed ? std::stoll(changed) : 0;
  }

  std::optional<long long> query_integer(const std::string &sql, const std::vector<Value> &params) override {
    std::vector<std::string> texts(params.size());
    std::vector<const char *> pointers(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      if (std::holds_alternative<std::monostate>(params[i])) continue;  // NULL
      texts[i] = as_text(params[i]);
      pointers[i] = texts[i].c_str();
    }
    Result result(PQexecParams(db_, sql.c_str(), static_cast<int>(params.size()), nullptr, pointers.data(), nullptr,
                               nullptr, 0),
                  &PQclear);
    check(result, PGRES_TUPLES_OK);
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) return std::nullopt;
    return std::stoll(PQgetvalue(result.get(), 0, 0));
  }

  void begin(bool schema) override {
    execute_script("BEGIN");
    in_transaction_ = true;
    if (schema) check(Result(PQexec(db_, kSchemaLock), &PQclear), PGRES_TUPLES_OK);
  }
  void begin_whole_data_step() override {
    execute_script("LOCK TABLE runs IN SHARE MODE; SET LOCAL statement_timeout = 0; SET LOCAL work_mem = '256MB'");
  }
  void commit() override {
    in_transaction_ = false;
    execute_script("COMMIT");
  }
  void rollback() noexcept override {
    if (!in_transaction_) return;
    in_transaction_ = false;
    PQclear(PQexec(db_, "ROLLBACK"));
  }
  const std::string &target() const override { return target_; }

 private:
  static std::string as_text(const Value &value) {
    if (const auto *text = std::get_if<std::string>(&value)) return *text;
    if (const auto *integer = std::get_if<long long>(&value)) return std::to_string(*integer);
    if (const auto *flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    char real[32];
    std::snprintf(real, sizeof real, "%.17g", std::get<double>(value));  // exact round trip
    return real;
  }

  static std::string trimmed(const char *message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // Refused for the values written, for good: a data exception (class 22:
  // a number out of a column's range, a text the encoding cannot hold), an
  // integrity constraint (23), a limit of the server's (54: an index entry
  // too large). Anything else (the connection, a lock or statement timeout,
  // a trigger's exception) may pass on another try.
  void check(const Result &result, ExecStatusType expected) const {
    if (!result) throw StoreError("results database " + target_ + ": " + trimmed(PQerrorMessage(db_)));
    if (PQresultStatus(result.get()) != expected) {
      const char *state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      const bool refused = code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0 || code.rfind("54", 0) == 0;
      throw StoreError("results database " + target_ + ": " + trimmed(PQresultErrorMessage(result.get())),
                       refused);
    }
  }

  PGconn *db_ = nullptr;
  std::string target_;
  bool in_transaction_ = false;
};

}  // namespace

std::unique_ptr<Connection> connect_postgres(const std::string &uri) {
  return std::make_unique<PostgresConnection>(uri);
}

}  // namespace korvane::store
