// What the store needs of a database client: statements with bound
// parameters, transactions, and a single number read back. One implementation
// over the SQLite C library, one over libpq, one over ODBC (to either of the
// two); the SQL they are given is the same for both databases, with
// parameters written $1, $2, ... What differs between the databases is in
// dialect.h.
#ifndef KORVANE_TOOLS_STORE_CONNECTION_H
#define KORVANE_TOOLS_STORE_CONNECTION_H

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvane::store {

struct Dialect;
using Value = std::variant<std::monostate, std::string, long long, double, bool>;  // monostate: NULL

struct Statement {
  std::string sql;
  std::vector<Value> params;
  // Its plan is the same whatever its values and the tables' sizes (rows
  // inserted from VALUES): PostgreSQL plans it once for the session.
  bool one_plan = false;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // One or more statements without parameters (the schema's steps).
  virtual void execute_script(const std::string &sql) = 0;
  // One statement; returns the number of rows it inserted or changed.
  virtual long long execute(const std::string &sql, const std::vector<Value> &params) = 0;
  // Statements in their order, as execute() each; returns the rows they
  // inserted or changed together. The first that fails throws, and none
  // after it is run. PostgreSQL sends them all before it reads the first
  // result (one round trip for a batch's rows).
  virtual long long execute_all(const std::vector<Statement> &statements) {
    long long changed = 0;
    for (const Statement &statement : statements) changed += execute(statement.sql, statement.params);
    return changed;
  }
  // The first column of the first row; nullopt for NULL or no row.
  virtual std::optional<long long> query_integer(const std::string &sql, const std::vector<Value> &params = {}) = 0;
  // The first column of every row, as texts (UTF-8); NULLs left out.
  virtual std::vector<std::string> query_texts(const std::string &sql, const std::vector<Value> &params) = 0;
  // Starts a write transaction that holds the write lock from its start
  // (SQLite) or takes the schema lock when `schema` is set (PostgreSQL, where
  // writers of rows do not block each other).
  virtual void begin(bool schema) = 0;
  // Within a schema transaction, before a step that reads and writes every
  // run: writers of runs wait until it commits (PostgreSQL: a SHARE lock on
  // runs; SQLite's write lock keeps them out already), and its statements
  // are bounded by no statement timeout.
  virtual void begin_whole_data_step() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // What differs between the databases (dialect.h): among it the type of an
  // integer key that the database numbers itself as rows are inserted, the
  // one place where the two schemas' SQL differs.
  virtual const Dialect &dialect() const = 0;
  // The target, password masked, for messages.
  virtual const std::string &target() const = 0;
};

// Throw StoreError when the database cannot be opened.
std::unique_ptr<Connection> connect_sqlite(const std::string &path);
std::unique_ptr<Connection> connect_postgres(const std::string &uri);
// `target`: "odbc:" and a connection string.
std::unique_ptr<Connection> connect_odbc(const std::string &target);

}  // namespace korvane::store

#endif
