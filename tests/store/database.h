// A fresh, real database of one back end for one test, and a reader that
// goes straight to the client library, past the store under test. It is
// at the current schema, a copy of one that the store migrated once per
// test program (migrating a PostgreSQL database through every step costs
// more than making it), or empty for the tests of creating and migrating it.
//   sqlite:   a file in a temporary folder of its own
//   postgres: a database of its own on the server in KORVANE_TEST_POSTGRES
//             (tests/store/with_postgres.sh starts one)
//   odbc_sqlite, odbc_postgres: the same, the store reaching them through
//             their ODBC drivers (SQLite ODBC, psqlODBC); the reader does not
#ifndef KORVANE_TESTS_STORE_DATABASE_H
#define KORVANE_TESTS_STORE_DATABASE_H

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The back ends every database test runs on.
inline const std::vector<std::string> kTestBackends{"sqlite", "postgres"
#ifdef KORVANE_TEST_ODBC_DRIVERS
                                                    , "odbc_sqlite", "odbc_postgres"
#endif
};

inline bool is_sqlite(const std::string &backend) { return backend == "sqlite" || backend == "odbc_sqlite"; }

class TestDatabase {
 public:
  enum class Schema { kCurrent, kEmpty };

  virtual ~TestDatabase();
  // nullptr when the back end is not available to this test run (postgres
  // outside with_postgres.sh).
  static std::unique_ptr<TestDatabase> create(const std::string &backend, Schema schema = Schema::kCurrent);

  const std::string &target() const { return target_; }
  // A target of this back end that cannot be reached.
  virtual std::string unreachable_target() const = 0;
  // The database goes away and comes back: the folder that holds the SQLite
  // file (a share that is gone), the PostgreSQL server (stopped, started).
  void take_down();
  void bring_back();
  // A folder for the test's files, removed at the end.
  const std::filesystem::path &folder() const { return folder_; }

  // The first column of the first row as text; nullopt for NULL or no row.
  virtual std::optional<std::string> query(const std::string &sql) = 0;
  virtual void execute(const std::string &sql) = 0;
  long long count(const std::string &sql) { return std::stoll(query(sql).value_or("-1")); }
  // Makes the database refuse inserts into `table` where `condition` holds on NEW.
  virtual void refuse_inserts(const std::string &table, const std::string &condition) = 0;
  // Another session that holds the lock a writer of runs needs, until the
  // result is destroyed: SQLite's write lock (BEGIN EXCLUSIVE), PostgreSQL's
  // `LOCK TABLE runs IN ACCESS EXCLUSIVE MODE`. The schema must exist.
  virtual std::shared_ptr<void> hold_lock() = 0;

 protected:
  TestDatabase();
  virtual void set_down(bool down) = 0;
  std::string target_;
  bool down_ = false;
  std::filesystem::path folder_;
};

#endif
