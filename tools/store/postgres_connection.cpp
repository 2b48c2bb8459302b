// The store over libpq. Parameters travel apart from the SQL text, as text
// that the server converts to the column's type. Writers of different runs do
// not wait for each other; only the schema's creation is serialised, by a
// transaction-scoped advisory lock.
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/connection.h"
#include "store/dialect.h"
#include "store/store.h"

namespace korvane::store {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(const std::string &uri) : target_(mask_target(uri)) {
    // The target comes after the bounds of the waits, so that its own
    // settings win; records are UTF-8 whatever the database's own encoding.
    const auto settings = postgres_connection_settings();
    std::vector<const char *> keywords, values;
    for (const auto &[keyword, value] : settings) {
      keywords.push_back(keyword.c_str());
      values.push_back(value.c_str());
    }
    keywords.insert(keywords.end(), {"dbname", "client_encoding", nullptr});
    values.insert(values.end(), {uri.c_str(), "UTF8", nullptr});
    db_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!db_ || PQstatus(db_) != CONNECTION_OK) {
      const std::string why = db_ ? trimmed(PQerrorMessage(db_)) : "out of memory";
      PQfinish(db_);
      throw StoreError("results database " + target_ + " cannot be reached: " + why);
    }
    // Keep the server's notices (e.g. "relation already exists, skipping") off the station's terminal.
    PQsetNoticeProcessor(db_, [](void *, const char *) {}, nullptr);
    // A prepared statement is planned again at every use, as an unprepared
    // one is: a plan kept from the first runs of an import scans the table
    // that was small then (a server before version 12 cannot be told so,
    // and gets its statements unprepared).
    prepares_ = PQserverVersion(db_) >= 120000;
    if (prepares_) {
      try {
        execute_script("SET plan_cache_mode = force_custom_plan");
      } catch (...) {
        PQfinish(db_);
        throw;
      }
    }
  }
  ~PostgresConnection() override { PQfinish(db_); }

  void execute_script(const std::string &sql) override {
    check(Result(PQexec(db_, sql.c_str()), &PQclear), PGRES_COMMAND_OK);
  }

  long long execute(const std::string &sql, const std::vector<Value> &params) override {
    const Result result = with_params(sql, params);
    check(result, PGRES_COMMAND_OK);
    const char *changed = PQcmdTuples(result.get());
    return *changed ? std::stoll(changed) : 0;
  }

  std::optional<long long> query_integer(const std::string &sql, const std::vector<Value> &params) override {
    const Result result = with_params(sql, params);
    check(result, PGRES_TUPLES_OK);
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) return std::nullopt;
    return std::stoll(PQgetvalue(result.get(), 0, 0));
  }

  std::vector<std::string> query_texts(const std::string &sql, const std::vector<Value> &params) override {
    const Result result = with_params(sql, params);
    check(result, PGRES_TUPLES_OK);
    std::vector<std::string> texts;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      if (!PQgetisnull(result.get(), row, 0)) {
        texts.emplace_back(PQgetvalue(result.get(), row, 0), static_cast<size_t>(PQgetlength(result.get(), row, 0)));
      }
    }
    return texts;
  }

  void begin(bool schema) override {
    execute_script(kPostgresDialect.begin);
    in_transaction_ = true;
    if (schema) check(Result(PQexec(db_, kPostgresDialect.schema_lock), &PQclear), PGRES_TUPLES_OK);
  }
  void begin_whole_data_step() override { execute_script(kPostgresDialect.whole_data_step); }
  void commit() override {
    in_transaction_ = false;
    execute_script("COMMIT");
  }
  void rollback() noexcept override {
    if (!in_transaction_) return;
    in_transaction_ = false;
    PQclear(PQexec(db_, "ROLLBACK"));
  }
  const Dialect &dialect() const override { return kPostgresDialect; }
  const std::string &target() const override { return target_; }

 private:
  // The statement run with its parameters as texts (a monostate: NULL),
  // prepared on the server at its first use and kept for the session: the
  // store runs the same few statements for every run, and the server then
  // parses each once. The server keeps a statement prepared in a
  // transaction that is rolled back, and analyses it again when the schema
  // changed.
  Result with_params(const std::string &sql, const std::vector<Value> &params) {
    std::vector<std::string> texts(params.size());
    std::vector<const char *> pointers(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      if (std::holds_alternative<std::monostate>(params[i])) continue;
      texts[i] = as_text(params[i]);
      pointers[i] = texts[i].c_str();
    }
    const int count = static_cast<int>(params.size());
    if (!prepares_) {
      return Result(PQexecParams(db_, sql.c_str(), count, nullptr, pointers.data(), nullptr, nullptr, 0), &PQclear);
    }
    const std::string &name = prepared(sql, count);
    return Result(PQexecPrepared(db_, name.c_str(), count, pointers.data(), nullptr, nullptr, 0), &PQclear);
  }

  const std::string &prepared(const std::string &sql, int parameters) {
    if (const auto found = prepared_.find(sql); found != prepared_.end()) return found->second;
    const std::string name = "korvane_" + std::to_string(prepared_.size() + 1);
    check(Result(PQprepare(db_, name.c_str(), sql.c_str(), parameters, nullptr), &PQclear), PGRES_COMMAND_OK);
    return prepared_.emplace(sql, name).first->second;
  }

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

  // Refused for the values written, for good, or cancelled by the statement
  // timeout, by the SQLSTATE (dialect.h); anything else may pass on another try.
  void check(const Result &result, ExecStatusType expected) const {
    if (!result) throw StoreError("results database " + target_ + ": " + trimmed(PQerrorMessage(db_)));
    if (PQresultStatus(result.get()) != expected) {
      const char *state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      const StoreError::Kind kind = postgres_refuses(code)     ? StoreError::Kind::kRefused
                                    : postgres_timed_out(code) ? StoreError::Kind::kTimedOut
                                                               : StoreError::Kind::kMoment;
      throw StoreError("results database " + target_ + ": " + trimmed(PQresultErrorMessage(result.get())), kind);
    }
  }

  PGconn *db_ = nullptr;
  std::string target_;
  bool prepares_ = false;
  std::unordered_map<std::string, std::string> prepared_;  // SQL -> the name it is prepared under
  bool in_transaction_ = false;
};

}  // namespace

std::unique_ptr<Connection> connect_postgres(const std::string &uri) {
  return std::make_unique<PostgresConnection>(uri);
}

}  // namespace korvane::store
