// The store over the SQLite C library. Many stations may write one file: the
// write-ahead log lets readers go on while one writes, a write transaction
// takes the lock at its start (BEGIN IMMEDIATE) so that two writers never
// deadlock halfway, and a writer that finds the lock taken waits for it.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "store/connection.h"
#include "store/dialect.h"
#include "store/store.h"

namespace korvane::store {

namespace {

static_assert(kSqliteBusy == SQLITE_BUSY && kSqliteTooBig == SQLITE_TOOBIG && kSqliteConstraint == SQLITE_CONSTRAINT &&
                  kSqliteMismatch == SQLITE_MISMATCH && kSqliteConstraintTrigger == SQLITE_CONSTRAINT_TRIGGER,
              "the result codes of dialect.h are SQLite's");

// A statement of the connection's cache, with the position of each of its
// parameters $1, $2, ... (SQLite numbers them in the order they first
// appear; 0 for a number it does not use), found once: looking a name up
// compares it with every other.
struct Prepared {
  sqlite3_stmt *statement = nullptr;
  std::vector<int> positions;
};

// A statement of the cache in use, reset and its parameters cleared when
// done with, whatever the outcome, so that it is ready for its next use.
class InUse {
 public:
  explicit InUse(const Prepared &prepared) : prepared_(prepared) {}
  ~InUse() {
    sqlite3_reset(prepared_.statement);
    sqlite3_clear_bindings(prepared_.statement);
  }
  InUse(const InUse &) = delete;
  InUse &operator=(const InUse &) = delete;
  sqlite3_stmt *get() const { return prepared_.statement; }
  const Prepared &prepared() const { return prepared_; }

 private:
  const Prepared &prepared_;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(const std::string &path) : target_(path) {
    // A device or a folder is no database: SQLite would open /dev/null and
    // create /dev/null-journal beside it.
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) {
      throw StoreError("results database " + target_ + " cannot be opened: " +
                       (error ? error.message() : "not a regular file"));
    }
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError("results database " + target_ + " cannot be opened: " + why);
    }
    sqlite3_busy_timeout(db_, busy_timeout_ms());
    try {
      use_write_ahead_log();
      execute_script(kSqliteForeignKeys);
      execute_script(kSqlitePageCache);
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteConnection() override {
    for (const auto &[sql, statement] : prepared_) sqlite3_finalize(statement.statement);
    sqlite3_close(db_);
  }

  void execute_script(const std::string &sql) override {
    char *message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      fail(why);
    }
  }

  long long execute(const std::string &sql, const std::vector<Value> &params) override {
    const InUse statement(prepared(sql));
    for (size_t i = 0; i < params.size(); ++i) bind(statement.prepared(), i + 1, params[i]);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) fail(sqlite3_errmsg(db_));
    return sqlite3_changes(db_);
  }

  std::optional<long long> query_integer(const std::string &sql, const std::vector<Value> &params) override {
    const InUse statement(prepared(sql));
    for (size_t i = 0; i < params.size(); ++i) bind(statement.prepared(), i + 1, params[i]);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail(sqlite3_errmsg(db_));
    const int type = sqlite3_column_type(statement.get(), 0);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_INTEGER) fail("not an integer where one was expected");
    return sqlite3_column_int64(statement.get(), 0);
  }

  std::vector<std::string> query_texts(const std::string &sql, const std::vector<Value> &params) override {
    const InUse statement(prepared(sql));
    for (size_t i = 0; i < params.size(); ++i) bind(statement.prepared(), i + 1, params[i]);
    std::vector<std::string> texts;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
      if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) continue;
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
      texts.emplace_back(text, static_cast<size_t>(sqlite3_column_bytes(statement.get(), 0)));
    }
    if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
    return texts;
  }

  // BEGIN IMMEDIATE serialises the schema's creation as well as the writes.
  void begin(bool) override { execute_script(kSqliteDialect.begin); }
  // The write lock, taken at BEGIN IMMEDIATE, keeps writers out; no statement is timed.
  void begin_whole_data_step() override {}
  void commit() override { execute_script("COMMIT"); }
  void rollback() noexcept override {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  const Dialect &dialect() const override { return kSqliteDialect; }
  const std::string &target() const override { return target_; }

 private:
  // The statement of `sql`, prepared at its first use and kept: the store
  // runs the same few statements for every run, and preparing the
  // summaries' upkeep took longer than running it over a run's rows. SQLite
  // prepares a kept statement again by itself when the schema changed.
  const Prepared &prepared(const std::string &sql) {
    if (const auto found = prepared_.find(sql); found != prepared_.end()) return found->second;
    Prepared prepared;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &prepared.statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
    if (!prepared.statement) fail("no statement in \"" + sql + "\"");
    for (int position = 1, count = sqlite3_bind_parameter_count(prepared.statement); position <= count; ++position) {
      const char *name = sqlite3_bind_parameter_name(prepared.statement, position);
      const size_t number = name && name[0] == '$' ? std::strtoul(name + 1, nullptr, 10) : 0;
      if (number == 0) {
        sqlite3_finalize(prepared.statement);
        fail(std::string("parameter ") + (name ? name : "?") + " is not written $1, $2, ...");
      }
      if (prepared.positions.size() < number) prepared.positions.resize(number);
      prepared.positions[number - 1] = position;
    }
    return prepared_.emplace(sql, std::move(prepared)).first->second;
  }

  // Parameters are written $1, $2, ...: SQLite names them so.
  void bind(const Prepared &prepared, size_t number, const Value &value) {
    const int index = number <= prepared.positions.size() ? prepared.positions[number - 1] : 0;
    if (index == 0) fail("no parameter $" + std::to_string(number));
    sqlite3_stmt *statement = prepared.statement;
    int rc = SQLITE_OK;
    if (const auto *text = std::get_if<std::string>(&value)) {
      // Not copied: the parameters outlive the statement's step, and InUse
      // clears the bindings before they go.
      rc = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    } else if (const auto *integer = std::get_if<long long>(&value)) {
      rc = sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto *real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(statement, index, *real);
    } else if (const auto *flag = std::get_if<bool>(&value)) {
      rc = sqlite3_bind_int(statement, index, *flag ? 1 : 0);
    } else {
      rc = sqlite3_bind_null(statement, index);
    }
    if (rc != SQLITE_OK) fail(sqlite3_errmsg(db_));
  }

  // Switching a new file to the write-ahead log takes a lock that SQLite does
  // not wait for: stations opening a new file at once retry for as long as
  // they would wait for a write.
  void use_write_ahead_log() {
    constexpr int kRetryMs = 10;
    for (int waited = 0;; waited += kRetryMs) {
      const int rc = sqlite3_exec(db_, kSqliteWriteAheadLog, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if (rc != SQLITE_BUSY || waited >= busy_timeout_ms()) fail(sqlite3_errmsg(db_));
      sqlite3_sleep(kRetryMs);
    }
  }

  // Refused for the values written, for good, by the result code (dialect.h).
  [[noreturn]] void fail(const std::string &why) const {
    throw StoreError("results database " + target_ + ": " + why, sqlite_refuses(sqlite3_extended_errcode(db_)));
  }

  sqlite3 *db_ = nullptr;
  std::string target_;
  std::unordered_map<std::string, Prepared> prepared_;
};

}  // namespace

std::unique_ptr<Connection> connect_sqlite(const std::string &path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace korvane::store
