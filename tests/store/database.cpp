#include "database.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "store/store.h"

namespace fs = std::filesystem;

namespace {

std::string unique_name() {
  static std::atomic<int> counter{0};
  return "korvane_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// The target of the store under test: the database itself, or the same
// database through its ODBC driver (a library of KORVANE_TEST_ODBC_DRIVERS).
std::string through_odbc(const char *driver, const std::string &attributes) {
#ifdef KORVANE_TEST_ODBC_DRIVERS
  return std::string("odbc:Driver=") + KORVANE_TEST_ODBC_DRIVERS + "/" + driver + ";" + attributes;
#else
  (void)driver;
  (void)attributes;
  throw std::runtime_error("this test build has no ODBC drivers");
#endif
}

class SqliteDatabase : public TestDatabase {
 public:
  // Empty, or a copy of `original`'s file.
  SqliteDatabase(bool odbc, const SqliteDatabase *original)
      : share_(folder_ / "share"), path_((share_ / "results.db").string()), odbc_(odbc) {
    fs::create_directories(share_);
    if (original) fs::copy_file(original->path_, path_);
    target_ = odbc ? through_odbc("libsqlite3odbc.so", "Database=" + path_) : path_;
  }
  std::string unreachable_target() const override {
    const std::string absent = (folder_ / "absent" / "results.db").string();
    return odbc_ ? through_odbc("libsqlite3odbc.so", "Database=" + absent) : absent;
  }

  std::optional<std::string> query(const std::string &sql) override {
    sqlite3 *db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt *statement = nullptr;
    std::optional<std::string> value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw std::runtime_error(why);
    }
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
      value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
  void execute(const std::string &sql) override {
    sqlite3 *db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string why = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(why);
  }
  void set_down(bool down) override {
    const fs::path away = folder_ / "share-away";
    down ? fs::rename(share_, away) : fs::rename(away, share_);
  }
  void refuse_inserts(const std::string &table, const std::string &condition) override {
    execute("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table + " WHEN " + condition +
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }
  std::shared_ptr<void> hold_lock() override {
    sqlite3 *db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw std::runtime_error(why);
    }
    return std::shared_ptr<sqlite3>(db, [](sqlite3 *held) { sqlite3_close_v2(held); });
  }

 private:
  fs::path share_;
  std::string path_;
  bool odbc_;
};

class PostgresDatabase : public TestDatabase {
 public:
  // Empty, or a copy of `original`, which no session may be connected to.
  PostgresDatabase(std::string server, std::string control, bool odbc, const PostgresDatabase *original)
      : server_(std::move(server)), control_(std::move(control)), name_(unique_name()), odbc_(odbc) {
    run(server_, "CREATE DATABASE " + name_ + (original ? " TEMPLATE " + original->name_ : ""));
    uri_ = server_.substr(0, server_.rfind('/') + 1) + name_;
    // postgresql://korvane@127.0.0.1:PORT/postgres
    const size_t host = server_.find('@') + 1, port = server_.rfind(':') + 1;
    target_ = odbc ? through_odbc("psqlodbcw.so", "Server=" + server_.substr(host, port - 1 - host) +
                                                      ";Port=" + server_.substr(port, server_.rfind('/') - port) +
                                                      ";Database=" + name_ + ";UID=korvane")
                   : uri_;
  }
  ~PostgresDatabase() override {
    session_.reset();
    try {
      if (down_) set_down(false);  // a test that failed while the server was down
      run(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception &) {
      // the server goes away with the test run's end anyway
    }
  }
  std::string unreachable_target() const override {
    return odbc_ ? through_odbc("psqlodbcw.so", "Server=127.0.0.1;Port=1;Database=results;UID=korvane;PWD=secret")
                 : "postgresql://korvane:secret@127.0.0.1:1/results?connect_timeout=2";
  }
  void set_down(bool down) override {
    session_.reset();  // a new one once the server is back
    const std::string command = control_ + (down ? " stop" : " start");
    if (std::system(command.c_str()) != 0) throw std::runtime_error(command + " failed");
  }
  std::optional<std::string> query(const std::string &sql) override { return run(session(), sql); }
  void execute(const std::string &sql) override { run(session(), sql); }
  void refuse_inserts(const std::string &table, const std::string &condition) override {
    execute("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS"
            " $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$");
    execute("CREATE TRIGGER refuse BEFORE INSERT ON " + table + " FOR EACH ROW WHEN (" + condition +
            ") EXECUTE FUNCTION refuse()");
  }
  std::shared_ptr<void> hold_lock() override {
    PGconn *db = connect(uri_).release();
    PGresult *result = PQexec(db, "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
    const bool locked = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(result);
    PQclear(result);
    if (!locked) {
      PQfinish(db);
      throw std::runtime_error(why);
    }
    return std::shared_ptr<PGconn>(db, PQfinish);
  }

 private:
  using Session = std::unique_ptr<PGconn, decltype(&PQfinish)>;

  static Session connect(const std::string &uri) {
    Session db(PQconnectdb(uri.c_str()), PQfinish);
    if (PQstatus(db.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(db.get()));
    return db;
  }
  static std::optional<std::string> run(const std::string &uri, const std::string &sql) {
    return run(connect(uri).get(), sql);
  }
  static std::optional<std::string> run(PGconn *db, const std::string &sql) {
    PGresult *result = PQexec(db, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::optional<std::string> value;
    std::string why;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0)) {
      value = PQgetvalue(result, 0, 0);
    } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      why = PQresultErrorMessage(result);
    }
    PQclear(result);
    if (!why.empty()) throw std::runtime_error(why);
    return value;
  }
  // The reader's session, kept from query to query: a PostgreSQL session
  // costs the server more than most of the statements a test sends.
  PGconn *session() {
    if (!session_) session_ = connect(uri_);
    return session_.get();
  }

  std::string server_;
  std::string control_;  // the server's start|stop script
  std::string name_;
  bool odbc_;
  std::string uri_;  // the database, to libpq
  Session session_{nullptr, PQfinish};
};

}  // namespace

TestDatabase::TestDatabase() : folder_(fs::temp_directory_path() / unique_name()) {
  fs::create_directories(folder_);
}

void TestDatabase::take_down() {
  set_down(true);
  down_ = true;
}

void TestDatabase::bring_back() {
  set_down(false);
  down_ = false;
}

TestDatabase::~TestDatabase() {
  std::error_code error;
  fs::remove_all(folder_, error);
}

std::unique_ptr<TestDatabase> TestDatabase::create(const std::string &backend, Schema schema) {
  const bool odbc = backend.rfind("odbc_", 0) == 0;
  const char *server = std::getenv("KORVANE_TEST_POSTGRES");
  const char *control = std::getenv("KORVANE_TEST_POSTGRES_SERVER");
  if (!is_sqlite(backend) && (!server || !control)) return nullptr;
  const auto make = [&](const TestDatabase *original) -> std::unique_ptr<TestDatabase> {
    if (is_sqlite(backend)) {
      return std::make_unique<SqliteDatabase>(odbc, static_cast<const SqliteDatabase *>(original));
    }
    return std::make_unique<PostgresDatabase>(server, control, odbc, static_cast<const PostgresDatabase *>(original));
  };
  if (schema == Schema::kEmpty) return make(nullptr);
  // One database per back end that the store migrated through its own
  // target, kept until the program ends, each test's a copy of it.
  static std::map<std::string, std::unique_ptr<TestDatabase>> migrated;
  std::unique_ptr<TestDatabase> &original = migrated[backend];
  if (!original) {
    std::unique_ptr<TestDatabase> made = make(nullptr);
    korvane::store::open_store(made->target());
    original = std::move(made);
  }
  return make(original.get());
}
