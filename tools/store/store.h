// The results database: every run of korvane-run with all its rows, in an
// SQLite file or on a PostgreSQL server, one schema for both (docs/results.md).
//
//   auto store = open_store("results.db");                    // or postgresql://...
//   SaveResult r = store->save(record_json_text);
//
// The schema is created and migrated when a store is opened. A run is written
// in one transaction, and a run whose id is already there is left as it is, so
// a record that arrives twice is stored once.
#ifndef KORVANE_TOOLS_STORE_STORE_H
#define KORVANE_TOOLS_STORE_STORE_H

#include <memory>
#include <stdexcept>
#include <string>

namespace korvane::store {

class Connection;

// The database cannot be opened, is of a newer schema, or failed a statement.
// The message names the target with its password masked.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SaveResult {
  enum class Outcome {
    kStored,        // written and committed
    kAlreadyThere,  // a run with this id was stored before; nothing written
    kInvalid,       // the text is not a run record; the database was not asked
    kFailed,        // the database refused or could not be reached; nothing written
  };
  Outcome outcome = Outcome::kFailed;
  std::string reason;  // for kInvalid and kFailed
  bool saved() const { return outcome == Outcome::kStored || outcome == Outcome::kAlreadyThere; }
};

// The schema version this program creates and knows.
constexpr int kSchemaVersion = 1;

class Store {
 public:
  explicit Store(std::unique_ptr<Connection> connection);
  ~Store();
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;

  SaveResult save(const std::string &record_json);
  // The target as it may be printed: the password masked.
  const std::string &target() const { return target_; }

 private:
  std::unique_ptr<Connection> connection_;
  std::string target_;
};

// `target`: "postgresql://..." or "postgres://..." (a libpq connection URI)
// for PostgreSQL, anything else is the path of an SQLite file, created when
// absent. Throws StoreError when the database cannot be opened, when its
// schema is newer than kSchemaVersion, and in a build without the client
// library for it (Windows: records go to the outbox there).
std::unique_ptr<Store> open_store(const std::string &target);

bool is_postgres_target(const std::string &target);
// "postgresql://line:secret@db/results" -> "postgresql://line:***@db/results";
// a password=... parameter is masked too. Paths are returned as they are.
std::string mask_target(const std::string &target);

}  // namespace korvane::store

#endif
