// What differs between the two databases the store writes into, whichever
// client reaches them: their own C libraries (sqlite_connection.cpp,
// postgres_connection.cpp) or an ODBC driver (odbc_connection.cpp). The
// SQL of the store itself is the same for both.
#ifndef KORVANE_TOOLS_STORE_DIALECT_H
#define KORVANE_TOOLS_STORE_DIALECT_H

#include <string>
#include <utility>
#include <vector>

namespace korvane::store {

struct Dialect {
  // Starts a write transaction (Connection::begin).
  const char *begin;
  // Run after `begin` in a schema transaction; nullptr when `begin` holds
  // the lock already.
  const char *schema_lock;
  // The statements of Connection::begin_whole_data_step ("" for none).
  const char *whole_data_step;
  // Connection::identity_column.
  const char *identity_column;
  // The runs counted when the planner's statistics of runs were last taken
  // (NULL or no row when they never were), and the statements that take
  // them again, of the tables that grow with every run stored but rows,
  // whose statistics keep their proportions to the runs'.
  const char *analysed_runs;
  const char *analyse;
};

// The busy bound (store.h, set_busy_timeout) in milliseconds, as the
// connections take it when they open.
int busy_timeout_ms();

// SQLite: the write lock from the start of a write transaction, so that two
// writers never deadlock halfway; its busy timeout (the busy bound) bounds
// the wait for it.
extern const Dialect kSqliteDialect;
// What a new connection runs (the busy timeout is set by the client's own
// means): the write-ahead log, which lets readers go on while one writes
// (taking a lock that SQLite does not wait for: retried for as long as the
// busy timeout), the foreign keys, and a page cache that holds a batch's
// pages (SQLite's own 2 MB of pages is less than a batch of 100 runs
// writes: the pages it let go it reads again from the file, a fifth of an
// import's time; the cache grows only as far as it is used).
constexpr const char *kSqliteWriteAheadLog = "PRAGMA journal_mode=WAL";
constexpr const char *kSqliteForeignKeys = "PRAGMA foreign_keys=ON";
constexpr const char *kSqlitePageCache = "PRAGMA cache_size=-16384";
// Whether a failure of SQLite, by its extended result code, was caused by
// the values written and would be caused again: a constraint of the table
// (not a trigger's, which says nothing about a later try), a text or blob
// too large, a type that does not fit.
bool sqlite_refuses(int extended_code);
// SQLite's result codes that sqlite_refuses tells apart, for a client that
// has no sqlite3.h (the ODBC driver gives the primary code).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteTooBig = 18;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteMismatch = 20;
constexpr int kSqliteConstraintTrigger = kSqliteConstraint | (7 << 8);

// PostgreSQL: writers of rows do not block each other; the schema's creation
// is serialised by a transaction-scoped advisory lock.
extern const Dialect kPostgresDialect;
// libpq's connection settings that bound every wait (keyword, value): a
// server that does not answer, a lock that another session holds or a
// statement that does not end (both the busy bound), a server that stops
// answering mid-statement. They come before the target's own, so that its
// settings win.
std::vector<std::pair<std::string, std::string>> postgres_connection_settings();
// Whether a failure, by its SQLSTATE, was caused by the values written: a
// data exception (class 22: a number out of a column's range, a text the
// encoding cannot hold), an integrity constraint (23), a limit of the
// server's (54: an index entry too large). Anything else (the connection, a
// lock or statement timeout, a trigger's exception) may pass on another try.
bool postgres_refuses(const std::string &sqlstate);
// Whether a statement was cancelled by the statement timeout (57014).
bool postgres_timed_out(const std::string &sqlstate);

}  // namespace korvane::store

#endif
