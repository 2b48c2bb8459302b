// The store over libpq. Parameters travel apart from the SQL text, as text
// that the server converts to the column's type. Writers of different runs do
// not wait for each other; only the schema's creation is serialised, by a
// transaction-scoped advisory lock.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/connection.h"
#include "store/dialect.h"
#include "store/libpq.h"
#include "store/store.h"

namespace korvane::store {

namespace {

struct ClearResult {
  void operator()(PGresult *result) const { libpq().PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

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
    db_ = pq_.PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!db_ || pq_.PQstatus(db_) != CONNECTION_OK) {
      const std::string why = db_ ? trimmed(pq_.PQerrorMessage(db_)) : "out of memory";
      pq_.PQfinish(db_);
      throw StoreError("results database " + target_ + " cannot be reached: " + why);
    }
    // Keep the server's notices (e.g. "relation already exists, skipping") off the station's terminal.
    pq_.PQsetNoticeProcessor(db_, [](void *, const char *) {}, nullptr);
    // A prepared statement is planned again at every use, as an unprepared
    // one is: a plan kept from the first runs of an import scans the table
    // that was small then (a server before version 12 cannot be told so,
    // and gets its statements unprepared).
    prepares_ = pq_.PQserverVersion(db_) >= 120000;
    if (prepares_) {
      try {
        execute_script("SET plan_cache_mode = force_custom_plan");
      } catch (...) {
        pq_.PQfinish(db_);
        throw;
      }
    }
  }
  ~PostgresConnection() override { pq_.PQfinish(db_); }

  void execute_script(const std::string &sql) override {
    check(Result(pq_.PQexec(db_, sql.c_str())), PGRES_COMMAND_OK);
  }

  long long execute(const std::string &sql, const std::vector<Value> &params) override {
    const Result result = with_params(sql, params);
    check(result, PGRES_COMMAND_OK);
    const char *changed = pq_.PQcmdTuples(result.get());
    return *changed ? std::stoll(changed) : 0;
  }

  // In pipeline mode: every statement sent, then their results read, the
  // transaction's state as after each one alone (one that fails aborts the
  // rest, and the transaction). Each result is a few bytes, so that the
  // server never waits for this side to read while it is still sending.
  long long execute_all(const std::vector<Statement> &given) override {
    if (given.size() < 2) return Connection::execute_all(given);
    const std::vector<Statement> statements = with_plan_modes(given);
    std::vector<const std::string *> names;  // prepared before the pipeline: PQprepare waits for its answer
    if (prepares_) {
      for (const Statement &statement : statements) {
        names.push_back(&prepared(statement.sql, static_cast<int>(statement.params.size())));
      }
    }
    if (pq_.PQenterPipelineMode(db_) != 1) lost();
    for (size_t i = 0; i < statements.size(); ++i) {
      const Statement &statement = statements[i];
      const Texts texts(statement.params);
      const int count = static_cast<int>(statement.params.size());
      const int queued = prepares_ ? pq_.PQsendQueryPrepared(db_, names[i]->c_str(), count, texts.pointers.data(),
                                                             nullptr, nullptr, 0)
                                   : pq_.PQsendQueryParams(db_, statement.sql.c_str(), count, nullptr,
                                                           texts.pointers.data(), nullptr, nullptr, 0);
      if (queued != 1) lost();
    }
    if (pq_.PQpipelineSync(db_) != 1) lost();
    // A statement after one that failed is not run: its result says so.
    std::optional<StoreError> failure;
    long long changed = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
      const Result result(pq_.PQgetResult(db_));
      if (!result) {
        if (failure) throw *failure;
        lost();
      }
      while (PGresult *end = pq_.PQgetResult(db_)) pq_.PQclear(end);  // the NULL that ends a statement's results
      if (pq_.PQresultStatus(result.get()) == PGRES_PIPELINE_ABORTED) continue;
      try {
        check(result, PGRES_COMMAND_OK);
        const char *count = pq_.PQcmdTuples(result.get());
        if (*count) changed += std::stoll(count);
      } catch (const StoreError &e) {
        if (!failure) failure = e;
      }
    }
    // The sync's own result, after which the connection takes single statements again.
    const Result sync(pq_.PQgetResult(db_));
    const bool synced =
        sync && pq_.PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC && pq_.PQexitPipelineMode(db_) == 1;
    if (failure) throw *failure;
    if (!synced) lost();
    return changed;
  }

  std::optional<long long> query_integer(const std::string &sql, const std::vector<Value> &params) override {
    const Result result = with_params(sql, params);
    check(result, PGRES_TUPLES_OK);
    if (pq_.PQntuples(result.get()) == 0 || pq_.PQgetisnull(result.get(), 0, 0)) return std::nullopt;
    return std::stoll(pq_.PQgetvalue(result.get(), 0, 0));
  }

  std::vector<std::string> query_texts(const std::string &sql, const std::vector<Value> &params) override {
    const Result result = with_params(sql, params);
    check(result, PGRES_TUPLES_OK);
    std::vector<std::string> texts;
    for (int row = 0; row < pq_.PQntuples(result.get()); ++row) {
      if (!pq_.PQgetisnull(result.get(), row, 0)) {
        texts.emplace_back(pq_.PQgetvalue(result.get(), row, 0),
                           static_cast<size_t>(pq_.PQgetlength(result.get(), row, 0)));
      }
    }
    return texts;
  }

  void begin(bool schema) override {
    execute_script(kPostgresDialect.begin);
    in_transaction_ = true;
    if (schema) check(Result(pq_.PQexec(db_, kPostgresDialect.schema_lock)), PGRES_TUPLES_OK);
  }
  void begin_whole_data_step() override { execute_script(kPostgresDialect.whole_data_step); }
  void commit() override {
    in_transaction_ = false;
    execute_script("COMMIT");
  }
  void rollback() noexcept override {
    if (!in_transaction_) return;
    in_transaction_ = false;
    pq_.PQclear(pq_.PQexec(db_, "ROLLBACK"));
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
    const Texts texts(params);
    const int count = static_cast<int>(params.size());
    if (!prepares_) {
      return Result(pq_.PQexecParams(db_, sql.c_str(), count, nullptr, texts.pointers.data(), nullptr, nullptr, 0));
    }
    const std::string &name = prepared(sql, count);
    return Result(pq_.PQexecPrepared(db_, name.c_str(), count, texts.pointers.data(), nullptr, nullptr, 0));
  }

  // `statements`, those of one plan among them run with the plan the server
  // keeps (planning a thousand values again at every use costs the server
  // more than the insert): the setting is the transaction's, and is back to
  // planning for the values after them, or when a statement fails.
  static std::vector<Statement> with_plan_modes(const std::vector<Statement> &statements) {
    std::vector<Statement> moded;
    bool kept = false;
    for (const Statement &statement : statements) {
      if (statement.one_plan != kept) {
        kept = statement.one_plan;
        moded.push_back({kept ? kKeptPlans : kPlansForValues, {}});
      }
      moded.push_back(statement);
    }
    if (kept) moded.push_back({kPlansForValues, {}});
    return moded;
  }
  static constexpr const char *kKeptPlans = "SET LOCAL plan_cache_mode = force_generic_plan";
  static constexpr const char *kPlansForValues = "SET LOCAL plan_cache_mode = force_custom_plan";

  // A statement's parameters as the texts libpq sends (a null pointer: NULL).
  struct Texts {
    explicit Texts(const std::vector<Value> &params) : texts(params.size()), pointers(params.size()) {
      for (size_t i = 0; i < params.size(); ++i) {
        if (std::holds_alternative<std::monostate>(params[i])) continue;
        texts[i] = as_text(params[i]);
        pointers[i] = texts[i].c_str();
      }
    }
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
  };

  const std::string &prepared(const std::string &sql, int parameters) {
    if (const auto found = prepared_.find(sql); found != prepared_.end()) return found->second;
    const std::string name = "korvane_" + std::to_string(prepared_.size() + 1);
    check(Result(pq_.PQprepare(db_, name.c_str(), sql.c_str(), parameters, nullptr)), PGRES_COMMAND_OK);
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

  // The connection failed (it is gone, or out of memory): what libpq says.
  [[noreturn]] void lost() const {
    throw StoreError("results database " + target_ + ": " + trimmed(pq_.PQerrorMessage(db_)));
  }

  static std::string trimmed(const char *message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // Refused for the values written, for good, or cancelled by the statement
  // timeout, by the SQLSTATE (dialect.h); anything else may pass on another try.
  void check(const Result &result, ExecStatusType expected) const {
    if (!result) throw StoreError("results database " + target_ + ": " + trimmed(pq_.PQerrorMessage(db_)));
    if (pq_.PQresultStatus(result.get()) != expected) {
      const char *state = pq_.PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      const StoreError::Kind kind = postgres_refuses(code)     ? StoreError::Kind::kRefused
                                    : postgres_timed_out(code) ? StoreError::Kind::kTimedOut
                                                               : StoreError::Kind::kMoment;
      throw StoreError("results database " + target_ + ": " + trimmed(pq_.PQresultErrorMessage(result.get())), kind);
    }
  }

  const Libpq &pq_ = libpq();  // loaded before the first connection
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
