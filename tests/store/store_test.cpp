// The results database and the outbox against real databases: an SQLite file
// and a PostgreSQL server (under with_postgres.sh), the same tests for both.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "database.h"
#include "store/connection.h"
#include "store/outbox.h"
#include "store/record_reader.h"
#include "store/schema.h"
#include "record_gen.h"
#include "store/store.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using korvane::store::SaveResult;
using Outcome = SaveResult::Outcome;

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  virtual TestDatabase::Schema schema() const { return TestDatabase::Schema::kCurrent; }

  void SetUp() override {
    db = TestDatabase::create(GetParam(), schema());
    if (!db) GTEST_SKIP() << "no PostgreSQL server: run under tests/store/with_postgres.sh";
    outbox = (db->folder() / "outbox").string();
  }

  std::vector<std::string> outbox_files() const {
    std::vector<std::string> names;
    if (fs::is_directory(outbox)) {
      for (const auto &entry : fs::directory_iterator(outbox)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static record_gen::RunShape shape_at(const std::string &started) {
    record_gen::RunShape shape;
    shape.started = started;
    return shape;
  }

  std::unique_ptr<TestDatabase> db;
  std::string outbox;
};

// Creating the schema and migrating a database to it: from an empty database.
class MigrationTest : public StoreTest {
 protected:
  TestDatabase::Schema schema() const override { return TestDatabase::Schema::kEmpty; }
};

TEST_P(MigrationTest, CreatesTheSchemaOnceAndRecordsItsVersion) {
  const std::string record = record_gen::record();
  EXPECT_EQ(korvane::store::open_store(db->target())->save(record).outcome, Outcome::kStored);
  // A second open finds the schema and the run in place.
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), korvane::store::kSchemaVersion);
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 1);
}

TEST_P(StoreTest, RefusesADatabaseOfANewerSchema) {
  korvane::store::open_store(db->target());
  const std::string newer = std::to_string(korvane::store::kSchemaVersion + 1);
  db->execute("INSERT INTO schema_version (version, applied) VALUES (" + newer + ", '2027-01-01T00:00:00Z')");
  try {
    korvane::store::open_store(db->target());
    FAIL() << "a database of schema version " << newer << " was opened";
  } catch (const korvane::store::StoreError &e) {
    EXPECT_NE(std::string(e.what()).find("has schema version " + newer + "; this korvane-run knows versions up to " +
                                         std::to_string(korvane::store::kSchemaVersion)),
              std::string::npos) << e.what();
  }
}

// A database that version 1 wrote, with a run in it, as a station of that
// version left it: opened now, it gets the later steps, keeps its run and
// takes new ones.
TEST_P(MigrationTest, BringsADatabaseOfVersionOneUpToDate) {
  db->execute(R"sql(
CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL);
INSERT INTO schema_version (version, applied) VALUES (1, '2026-12-01T00:00:00Z');
CREATE TABLE runs (
  id TEXT PRIMARY KEY, format INTEGER NOT NULL, tool TEXT NOT NULL, tool_version TEXT NOT NULL,
  library_version TEXT NOT NULL, station TEXT NOT NULL, resource TEXT NOT NULL, dry_run BOOLEAN NOT NULL,
  plan TEXT NOT NULL, plan_sha256 TEXT NOT NULL, band TEXT NOT NULL, imei TEXT, limits_file TEXT,
  started TEXT NOT NULL, ended TEXT NOT NULL, duration_s DOUBLE PRECISION NOT NULL,
  bench_estimate_s DOUBLE PRECISION, verdict TEXT NOT NULL, exit_status INTEGER NOT NULL, record TEXT NOT NULL);
CREATE INDEX runs_station ON runs (station);
CREATE INDEX runs_imei ON runs (imei);
CREATE INDEX runs_started ON runs (started);
CREATE INDEX runs_verdict ON runs (verdict);
CREATE TABLE rows (
  run_id TEXT NOT NULL REFERENCES runs (id), position INTEGER NOT NULL, step TEXT NOT NULL,
  line INTEGER NOT NULL, band TEXT NOT NULL, name TEXT NOT NULL, quantity TEXT NOT NULL, pcl INTEGER,
  level_dbm DOUBLE PRECISION, value DOUBLE PRECISION, value_text TEXT NOT NULL, unit TEXT NOT NULL,
  low DOUBLE PRECISION, high DOUBLE PRECISION, result TEXT NOT NULL, status INTEGER, note TEXT NOT NULL,
  started TEXT NOT NULL, duration_s DOUBLE PRECISION NOT NULL, points TEXT, point_limits TEXT,
  PRIMARY KEY (run_id, position));
INSERT INTO runs VALUES ('0123456789abcdef0123456789abcdef', 1, 'korvane-run', '1.1.0', '1.0.0', 'old-st',
  'GPIB0::20::INSTR', FALSE, 'default plan', 'aa', 'gsm900', NULL, NULL, '2026-12-01T10:00:00.000Z',
  '2026-12-01T10:00:20.000Z', 20.0, NULL, 'FAIL', 1, '{}');
INSERT INTO rows VALUES ('0123456789abcdef0123456789abcdef', 0, 'power 5', 1, 'GSM900', 'power PCL 5', 'power',
  5, NULL, 36.5, '36.5 dBm', 'dBm', 31.0, 35.0, 'FAIL', 0, 'above', '2026-12-01T10:00:01.000Z', 1.5, NULL, NULL);
)sql");
  const auto store = korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), korvane::store::kSchemaVersion);
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  const std::string indexes = is_sqlite(GetParam())
      ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
      : "SELECT COUNT(*) FROM pg_indexes WHERE indexname IN ";
  EXPECT_EQ(db->count(indexes + "('runs_started_station', 'runs_imei_started', 'rows_failing')"), 3);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows WHERE result = 'FAIL' AND run_id = "
                      "'0123456789abcdef0123456789abcdef'"), 1);
  EXPECT_EQ(store->save(record_gen::record()).outcome, Outcome::kStored);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 2);
  // Opened again, nothing is applied twice.
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), korvane::store::kSchemaVersion);
}

TEST_P(StoreTest, StoresARunWithItsRowsOnceWhateverTimesItArrives) {
  record_gen::RunShape shape;
  shape.imei.reset();
  shape.fail_power = true;
  shape.station = "Prüfplatz 7";
  const std::string record = record_gen::record(shape);
  const auto store = korvane::store::open_store(db->target());
  EXPECT_EQ(store->save(record).outcome, Outcome::kStored);
  EXPECT_EQ(store->save(record).outcome, Outcome::kAlreadyThere);

  const std::string run = " FROM runs WHERE id = '" + shape.id + "'";
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 1);
  EXPECT_EQ(db->query("SELECT record" + run), record);
  EXPECT_EQ(db->query("SELECT verdict" + run), "FAIL");
  EXPECT_EQ(db->query("SELECT station" + run), "Prüfplatz 7");
  EXPECT_EQ(db->query("SELECT imei" + run), std::nullopt);
  EXPECT_EQ(db->count("SELECT exit_status" + run), 1);
  EXPECT_EQ(std::stod(db->query("SELECT bench_estimate_s" + run).value()), 21.5);

  const std::string rows = " FROM rows WHERE run_id = '" + shape.id + "'";
  EXPECT_EQ(db->count("SELECT COUNT(*)" + rows), record_gen::kRowsPerRecord);
  EXPECT_EQ(db->query("SELECT name" + rows + " AND position = 2"), "power PCL 12");
  EXPECT_EQ(db->count("SELECT pcl" + rows + " AND position = 2"), 12);
  EXPECT_EQ(db->query("SELECT result" + rows + " AND position = 2"), "FAIL");
  EXPECT_EQ(db->query("SELECT pcl" + rows + " AND position = 4"), std::nullopt);
  EXPECT_EQ(std::stod(db->query("SELECT level_dbm" + rows + " AND quantity = 'class_ib_ber'").value()), -104.0);
  const auto points = nlohmann::json::parse(db->query("SELECT points" + rows + " AND quantity = 'sensitivity'").value());
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[4]["level_dbm"], -106.0);
  EXPECT_TRUE(points[4]["fer"].is_null());
  EXPECT_EQ(nlohmann::json::parse(db->query("SELECT point_limits" + rows + " AND quantity = 'sensitivity'").value())["fer"], 0.1);
  EXPECT_EQ(db->query("SELECT points" + rows + " AND quantity = 'power'"), std::nullopt);
}

TEST_P(StoreTest, WritesARunInOneTransaction) {
  korvane::store::open_store(db->target());
  db->refuse_inserts("rows", "NEW.position = 3");
  const SaveResult result = korvane::store::open_store(db->target())->save(record_gen::record());
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_NE(result.reason.find("refused by the test"), std::string::npos) << result.reason;
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 0);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows"), 0);
}

TEST_P(StoreTest, KeepsRecordsWhileTheDatabaseIsDownAndSendsEachOnceWhenItIsBack) {
  const std::vector<record_gen::RunShape> runs = {shape_at("2026-12-22T09:00:00.000Z"),
                                              shape_at("2026-12-22T09:05:00.000Z"),
                                              shape_at("2026-12-22T10:00:00.500Z")};
  korvane::store::open_store(db->target());
  db->take_down();
  std::vector<std::string> names;
  for (const auto &shape : runs) {
    const auto kept = korvane::store::save_or_keep(db->target(), record_gen::record(shape), outbox);
    EXPECT_EQ(kept.kept, 1);
    EXPECT_TRUE(kept.ok());
    ASSERT_EQ(kept.messages.size(), 1u);
    EXPECT_NE(kept.messages[0].find("kept in the outbox"), std::string::npos) << kept.messages[0];
    names.push_back(korvane::store::compact_time(shape.started) + "-" + shape.id + ".json");
  }
  EXPECT_EQ(outbox_files(), names);
  EXPECT_EQ(names[0].substr(0, 20), "20261222T090000000Z-");
  db->bring_back();

  // A crash between a commit and the file's deletion: the file is sent again.
  const std::string first = record_gen::record(runs[0]);
  EXPECT_EQ(korvane::store::open_store(db->target())->save(first).outcome, Outcome::kStored);

  const auto sent = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_TRUE(sent.ok());
  EXPECT_EQ(sent.stored, 2);
  EXPECT_EQ(sent.already_there, 1);
  EXPECT_EQ(sent.kept, 0);
  EXPECT_TRUE(outbox_files().empty());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 3);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows"), 3 * record_gen::kRowsPerRecord);

  const auto again = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(again.stored + again.already_there, 0);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 3);
}

TEST_P(StoreTest, SaysWhyARecordWasKeptAndShowsNoPassword) {
  const auto kept = korvane::store::save_or_keep(db->unreachable_target(), record_gen::record(), outbox);
  EXPECT_EQ(kept.kept, 1);
  ASSERT_EQ(kept.messages.size(), 1u);
  const std::string &message = kept.messages[0];
  EXPECT_NE(message.find("kept in the outbox as " + (fs::path(outbox) / outbox_files().at(0)).string() +
                         " (results database " + korvane::store::mask_target(db->unreachable_target())),
            std::string::npos) << message;
  EXPECT_EQ(message.find("secret"), std::string::npos) << message;
}

TEST_P(StoreTest, TheNextRunSendsTheWaitingRecordsFirst) {
  const auto early = shape_at("2026-12-22T09:00:00.000Z");
  korvane::store::save_or_keep(db->unreachable_target(), record_gen::record(early), outbox);
  const auto next = korvane::store::save_or_keep(db->target(), record_gen::record(), outbox);
  EXPECT_EQ(next.stored, 2);
  EXPECT_TRUE(outbox_files().empty());
  ASSERT_EQ(next.messages.size(), 2u);
  EXPECT_NE(next.messages[0].find(early.id), std::string::npos) << next.messages[0];
}

TEST_P(StoreTest, AFlushStopsWhereTheDatabaseFailsAndTheNewRecordQueuesBehindIt) {
  korvane::store::open_store(db->target());
  db->refuse_inserts("runs", "NEW.station = 'refused'");  // a trigger: a failure of the moment
  auto refused = shape_at("2026-12-22T09:05:00.000Z");
  refused.station = "refused";
  for (const auto &shape : {shape_at("2026-12-22T09:00:00.000Z"), refused, shape_at("2026-12-22T09:10:00.000Z")}) {
    korvane::store::keep_in_outbox(record_gen::record(shape), outbox);
  }

  const auto flushed = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(flushed.stored, 1);
  EXPECT_EQ(flushed.kept, 2);
  EXPECT_FALSE(flushed.all_sent());
  EXPECT_EQ(outbox_files().size(), 2u);  // the refused record and the one after it

  const auto later = korvane::store::save_or_keep(db->target(), record_gen::record(), outbox);
  EXPECT_TRUE(later.ok());
  EXPECT_EQ(later.kept, 3);  // the two waiting, and the new one behind them
  EXPECT_EQ(outbox_files().size(), 3u);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 1);
}

// Files that no database will ever take: each is set aside once, with its
// reason, and the records around them are stored. Both databases take and
// refuse the same records.
TEST_P(StoreTest, SetsAsideOnceWhatNoDatabaseTakesAndSendsTheRest) {
  korvane::store::open_store(db->target());
  fs::create_directories(outbox);
  const fs::path box(outbox);
  auto changed = [](auto change) {
    nlohmann::json record = record_gen::record_json(shape_at("2026-12-22T09:30:00.000Z"));
    change(record);
    return record.dump();
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path &)> write;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"1-huge.json", [](const fs::path &f) { std::ofstream(f) << "{"; fs::resize_file(f, 1500LL << 20); },
       "larger than the 16777216 bytes"},
      {"notes.json", [](const fs::path &f) { std::ofstream(f) << "x\n"; }, "not JSON"},
      {"2-line-out-of-range.json",
       [&](const fs::path &f) { std::ofstream(f) << changed([](auto &r) { r["rows"][1]["line"] = 3000000000LL; }); },
       "rows[1].line: 3000000000 is out of the range of a 32-bit integer"},
      {"3-zero-in-text.json",
       [&](const fs::path &f) { std::ofstream(f) << changed([](auto &r) { r["station"] = std::string("before\0after", 12); }); },
       "station: holds U+0000"},
      {"4-nested.json",
       [&](const fs::path &f) {
         std::ofstream(f) << changed([](auto &r) {
           nlohmann::json deep = nlohmann::json::array();
           for (int i = 0; i < 40; ++i) deep = nlohmann::json::array({deep});
           r["rows"][5]["points"] = deep;
         });
       },
       "nested deeper than 32"},
      {"5-number-overflow.json",
       [&](const fs::path &f) {
         std::string text = changed([](auto &r) { r["rows"][4]["value"] = 12345.5; });
         std::ofstream(f) << text.replace(text.find("12345.5"), 7, "1e400");
       },
       "number overflow"},
  };
  for (const Case &c : cases) c.write(box / c.name);
  const std::vector<std::string> good = {record_gen::record(shape_at("2026-12-22T09:00:00.000Z")),
                                         record_gen::record(shape_at("2026-12-22T09:40:00.000Z"))};
  for (const std::string &record : good) korvane::store::keep_in_outbox(record, outbox);

  const auto flushed = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(flushed.stored, 2);
  EXPECT_EQ(flushed.set_aside, static_cast<int>(cases.size()));
  EXPECT_EQ(flushed.kept, 0);
  EXPECT_TRUE(flushed.ok());
  EXPECT_FALSE(flushed.all_sent());
  EXPECT_EQ(outbox_files(), std::vector<std::string>{korvane::store::kRejectedFolder});
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 2);
  for (const Case &c : cases) {
    const fs::path aside = box / korvane::store::kRejectedFolder / c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << c.name;
    std::ifstream reason_file(aside.string() + ".reason");
    const std::string reason((std::istreambuf_iterator<char>(reason_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    const bool said = std::any_of(flushed.messages.begin(), flushed.messages.end(), [&](const std::string &m) {
      return m.find(c.name + " set aside as " + aside.string()) != std::string::npos;
    });
    EXPECT_TRUE(said) << c.name;
  }

  // Reported once: the next run finds the outbox empty and keeps its own status.
  const auto next = korvane::store::save_or_keep(db->target(), record_gen::record(), outbox);
  EXPECT_TRUE(next.all_sent());
  EXPECT_EQ(next.messages.size(), 1u);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 3);
}

// A record whose values the database itself refuses (here: a unique index on
// the plan's hash that a second record breaks) is set aside like one the
// store refuses; the record after it is stored.
TEST_P(StoreTest, SetsAsideARecordTheDatabaseRefusesForItsValues) {
  korvane::store::open_store(db->target());
  db->execute("CREATE UNIQUE INDEX one_run_per_plan ON runs (plan_sha256)");
  nlohmann::json first = record_gen::record_json(shape_at("2026-12-22T09:00:00.000Z"));
  nlohmann::json second = record_gen::record_json(shape_at("2026-12-22T09:05:00.000Z"));
  nlohmann::json third = record_gen::record_json(shape_at("2026-12-22T09:10:00.000Z"));
  third["plan_sha256"] = std::string(64, 'b');
  for (const auto &record : {first, second, third}) korvane::store::keep_in_outbox(record.dump(), outbox);

  const auto flushed = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(flushed.stored, 2);
  EXPECT_EQ(flushed.set_aside, 1);
  EXPECT_EQ(outbox_files(), std::vector<std::string>{korvane::store::kRejectedFolder});
  const std::string name = "20261222T090500000Z-" + second["id"].get<std::string>() + ".json";
  EXPECT_TRUE(fs::exists(fs::path(outbox) / korvane::store::kRejectedFolder / name));
}

// A file under a stored run's id with another text (its name sorts after the
// one stored) is set aside, not deleted as "already there"; a link in the
// outbox is passed by, neither read nor moved, whatever it names; and a
// rejected/ that is a link is not written through.
TEST_P(StoreTest, AnotherTextUnderAStoredIdIsSetAsideAndLinksAreNeverFollowed) {
  korvane::store::open_store(db->target());
  const fs::path box(outbox);
  fs::create_directories(box);
  nlohmann::json record = record_gen::record_json(shape_at("2026-12-22T09:00:00.000Z"));
  std::ofstream(box / "a-first.json") << record.dump();
  record["rows"][1]["value"] = 99.0;
  std::ofstream(box / "b-other-text.json") << record.dump();
  const fs::path outside = db->folder() / "outside";
  fs::create_directories(outside);
  const std::string elsewhere = record_gen::record(shape_at("2026-12-22T09:10:00.000Z"));
  std::ofstream(outside / "record.json") << elsewhere;
  fs::create_symlink(outside / "record.json", box / "c-link-to-a-record.json");
  fs::create_symlink("/proc/self/environ", box / "d-link-to-environ.json");

  const auto flushed = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(flushed.stored, 1);
  EXPECT_EQ(flushed.already_there, 0);
  EXPECT_EQ(flushed.set_aside, 1);
  EXPECT_EQ(outbox_files(),
            (std::vector<std::string>{"c-link-to-a-record.json", "d-link-to-environ.json", "rejected"}));
  const fs::path aside = box / korvane::store::kRejectedFolder / "b-other-text.json";
  ASSERT_TRUE(fs::exists(aside));
  std::ifstream reason_file(aside.string() + ".reason");
  const std::string reason((std::istreambuf_iterator<char>(reason_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(reason.find("is stored already, with another text"), std::string::npos) << reason;
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs WHERE record LIKE '%99.0%'"), 0);
  const bool passed_by = std::any_of(flushed.messages.begin(), flushed.messages.end(), [](const std::string &m) {
    return m.find("d-link-to-environ.json is a symbolic link, not a record: passed by") != std::string::npos;
  });
  EXPECT_TRUE(passed_by);

  // rejected/ a link to another folder: nothing is written there, the file stays.
  fs::remove_all(box / korvane::store::kRejectedFolder);
  fs::create_symlink(outside, box / korvane::store::kRejectedFolder);
  std::ofstream(outside / "junk.json.reason") << "kept\n";
  std::ofstream(box / "junk.json") << "junk";
  const auto refused = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(refused.set_aside, 0);
  EXPECT_TRUE(fs::exists(box / "junk.json"));
  std::ifstream kept(outside / "junk.json.reason");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "kept\n");
  const bool said = std::any_of(refused.messages.begin(), refused.messages.end(), [](const std::string &m) {
    return m.find("rejected is a symbolic link, not a folder of its own") != std::string::npos;
  });
  EXPECT_TRUE(said);
}

// The run's own record is on the disk before the database is asked, and
// leaves the outbox once committed; one that only the database could take
// is stored all the same.
TEST_P(StoreTest, TheRunsRecordIsInTheOutboxUntilItsCommit) {
  korvane::store::open_store(db->target());
  // An outbox that cannot be written (a folder where the record's file goes):
  // the system's reason is said, and the database takes the record directly.
  const std::string other = record_gen::record(shape_at("2026-12-22T12:00:00.000Z"));
  const fs::path blocked = db->folder() / "blocked";
  const std::string name = "20261222T120000000Z-" + nlohmann::json::parse(other)["id"].get<std::string>() + ".json";
  fs::create_directories(blocked / name);
  const auto lost = korvane::store::keep_in_outbox(other, blocked.string());
  EXPECT_EQ(lost.lost, 1);
  ASSERT_EQ(lost.messages.size(), 1u);
  EXPECT_NE(lost.messages[0].find("is NOT stored: the outbox failed: " + (blocked / name).string()), std::string::npos)
      << lost.messages[0];
  EXPECT_NE(lost.messages[0].find("Is a directory"), std::string::npos) << lost.messages[0];
  const auto direct = korvane::store::send_with_outbox(db->target(), other, blocked.string(), lost);
  EXPECT_TRUE(direct.ok());
  EXPECT_EQ(direct.stored, 1);
  const auto nowhere = korvane::store::send_with_outbox(db->unreachable_target(), other, blocked.string(), lost);
  EXPECT_EQ(nowhere.lost, 1);
  EXPECT_NE(nowhere.messages.back().find("is NOT stored: results database"), std::string::npos)
      << nowhere.messages.back();
  EXPECT_NE(nowhere.messages.back().find("; and the outbox failed too: " + (blocked / name).string()), std::string::npos);

  // Now the record that the outbox can take: it stays there until its commit.
  const std::string record = record_gen::record();
  const auto kept = korvane::store::keep_in_outbox(record, outbox);
  ASSERT_EQ(kept.kept, 1);
  ASSERT_EQ(outbox_files().size(), 1u);
  db->refuse_inserts("rows", "NEW.position = 7");  // the commit never comes
  const auto refused = korvane::store::send_with_outbox(db->target(), record, outbox, kept);
  EXPECT_TRUE(refused.ok());
  EXPECT_EQ(refused.kept, 1);
  EXPECT_EQ(outbox_files().size(), 1u);
  ASSERT_EQ(refused.messages.size(), 1u);
  EXPECT_NE(refused.messages[0].find("kept in the outbox as"), std::string::npos) << refused.messages[0];
}

// Two flushes of one outbox at once: every record is stored once, and a file
// that the other one sent first is no error.
TEST_P(StoreTest, TwoFlushesAtOnceStoreEveryRecordOnce) {
  constexpr int kRecords = 150;
  korvane::store::open_store(db->target());
  for (int i = 0; i < kRecords; ++i) {
    char started[32];
    std::snprintf(started, sizeof started, "2026-12-22T10:%02d:%02d.000Z", i / 60, i % 60);
    korvane::store::keep_in_outbox(record_gen::record(shape_at(started)), outbox);
  }
  korvane::store::Delivery results[2];
  std::thread other([&] { results[1] = korvane::store::flush_outbox(db->target(), outbox); });
  results[0] = korvane::store::flush_outbox(db->target(), outbox);
  other.join();
  for (const auto &result : results) {
    EXPECT_TRUE(result.all_sent()) << (result.messages.empty() ? "" : result.messages.back());
  }
  EXPECT_EQ(results[0].stored + results[1].stored, kRecords);
  EXPECT_TRUE(outbox_files().empty());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), kRecords);
}

// Another session holds the lock that writing a run needs: the store waits
// for the busy bound (10 s unless set; 1.5 s here), then the record waits in
// the outbox. Real time, on purpose.
TEST_P(StoreTest, ALockHeldElsewhereIsWaitedForTheBusyBoundThenTheRecordWaits) {
  EXPECT_EQ(korvane::store::busy_timeout(), std::chrono::seconds(10));
  struct BusyBound {  // for this test, then the default again
    BusyBound() { korvane::store::set_busy_timeout(std::chrono::milliseconds(1500)); }
    ~BusyBound() { korvane::store::set_busy_timeout(korvane::store::kDefaultBusyTimeout); }
  } bound;
  korvane::store::open_store(db->target());
  const auto lock = db->hold_lock();
  const auto began = std::chrono::steady_clock::now();
  const auto kept = korvane::store::save_or_keep(db->target(), record_gen::record(), outbox);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(kept.kept, 1);
  EXPECT_TRUE(kept.ok());
  EXPECT_EQ(outbox_files().size(), 1u);
  EXPECT_GE(waited, 1.4);
  EXPECT_LT(waited, 6.0);
}

// A database that version 1 wrote gets version 2's columns, its runs kept as
// production runs; a record's run kind and losses go into them.
TEST_P(MigrationTest, MigratesAVersionOneDatabaseToTheRunKindColumns) {
  std::ifstream fixture(KORVANE_SCHEMA_VERSION1);  // a database as version 1 left it, with one run
  std::stringstream sql;
  sql << fixture.rdbuf();
  db->execute(sql.str());

  record_gen::RunShape calibration;
  auto json = record_gen::record_json(calibration);
  json["run_kind"] = "calibration";
  json["losses"] = {{"file", "bench.toml"}, {"sha256", std::string(64, 'c')}, {"calibrated", nullptr},
                    {"in_force", nlohmann::json::array()}};
  json["golden_check"] = nullptr;
  EXPECT_EQ(korvane::store::open_store(db->target())->save(json.dump()).outcome, Outcome::kStored);
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs WHERE run_kind = 'production' AND losses IS NULL"), 1);
  EXPECT_EQ(db->query("SELECT run_kind FROM runs WHERE id = '" + calibration.id + "'"), "calibration");
  EXPECT_EQ(nlohmann::json::parse(db->query("SELECT losses FROM runs WHERE id = '" + calibration.id + "'").value_or(""))["sha256"],
            std::string(64, 'c'));

  json["id"] = record_gen::random_id();
  json["run_kind"] = "bench";
  EXPECT_EQ(korvane::store::open_store(db->target())->save(json.dump()).outcome, Outcome::kInvalid);
}

// What schema_version holds decides whether the database is written into:
// only 1 .. kSchemaVersion without a gap.
TEST_P(MigrationTest, RefusesSchemaVersionsItDoesNotKnow) {
  struct Case {
    std::string versions;
    std::string reason;
    bool sqlite_only;  // a number beyond PostgreSQL's INTEGER column
  };
  const int newer = korvane::store::kSchemaVersion + 1;
  std::string every_version;
  for (int version = 1; version <= newer; ++version) every_version += (version > 1 ? ", (" : "(") + std::to_string(version) + ")";
  const Case cases[] = {
      {"(4294967298)", "has schema version 4294967298", true},
      {"(4294967297)", "has schema version 4294967297", true},
      {every_version, "has schema version " + std::to_string(newer) + "; this korvane-run knows versions up to", false},
      {"(0)", "which no korvane-run wrote", false},
      {"(-1), (1)", "which no korvane-run wrote", false},
  };
  for (const Case &c : cases) {
    if (c.sqlite_only && !is_sqlite(GetParam())) continue;
    db->execute("DROP TABLE IF EXISTS schema_version");
    db->execute("CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
    std::string values = c.versions;
    for (size_t p = 0; (p = values.find(')', p)) != std::string::npos; p += 6) values.insert(p, ", 'x'");
    db->execute(std::string("INSERT INTO schema_version (version, applied) VALUES ") + values);
    try {
      korvane::store::open_store(db->target());
      ADD_FAILURE() << c.versions << ": opened";
    } catch (const korvane::store::StoreError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.versions << ": " << e.what();
    }
    EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version WHERE applied <> 'x'"), 0) << c.versions;
  }
}

// A database that version 1 wrote (its schema and a run, as it left them)
// is brought to version 2: the run is kept with a null serial, and runs with
// a serial are stored and found by it.
TEST_P(MigrationTest, MigratesADatabaseThatVersionOneWrote) {
  std::ifstream fixture(KORVANE_SCHEMA_VERSION1);
  std::stringstream sql;
  sql << fixture.rdbuf();
  ASSERT_FALSE(sql.str().empty());
  db->execute(sql.str());
  const auto store = korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs WHERE serial IS NULL AND attempt IS NULL"), 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows"), 1);

  nlohmann::json with_serial = record_gen::record_json({});
  with_serial["serial"] = "KV-0001";
  with_serial["attempt"] = 1;
  EXPECT_EQ(store->save(with_serial.dump()).outcome, Outcome::kStored);
  with_serial["id"] = record_gen::random_id();
  with_serial["verdict"] = "FAIL";
  with_serial["exit_status"] = 1;
  with_serial["attempt"] = 2;
  EXPECT_EQ(store->save(with_serial.dump()).outcome, Outcome::kStored);
  EXPECT_EQ(store->save(record_gen::record()).outcome, Outcome::kStored);  // no serial, as older writers wrote

  EXPECT_EQ(db->count("SELECT MAX(attempt) FROM runs WHERE serial = 'KV-0001'"), 2);
  const auto history = store->history("KV-0001", false);
  EXPECT_EQ((std::vector<long long>{history.runs, history.failed, history.passed}), (std::vector<long long>{2, 1, 1}));
  EXPECT_EQ(store->history("KV-0002", false).runs, 0);
  EXPECT_EQ(store->history("490154 20 312345 61", true).runs, 3);
  // Opened again, it is left at the current version.
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), korvane::store::kSchemaVersion);
}

// A handset the station refused to test (REFUSED: it may not test handsets)
// is stored, but is no attempt of its serial and no run of the figures.
TEST_P(StoreTest, ARunTheStationRefusedIsNoAttemptAndInNoYield) {
  const auto store = korvane::store::open_store(db->target());
  nlohmann::json refused = record_gen::record_json({});
  refused["serial"] = "KV-0003";
  refused["verdict"] = "REFUSED";
  refused["exit_status"] = 2;
  refused["rows"] = nlohmann::json::array();
  refused["golden_check"] = "refused: this station may not test handsets: the last golden check failed";
  ASSERT_EQ(store->save(refused.dump()).outcome, Outcome::kStored);
  EXPECT_EQ(store->history("KV-0003", false).runs, 0);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs WHERE verdict = 'REFUSED'"), 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM yield_runs"), 0);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_runs"), 0);
}

// Who tested a run is a column of its own, in the views the report reads
// too; an approval is stored once whatever times it is sent, with who,
// when and the hashes read back as written.
TEST_P(StoreTest, KeepsTheRunsOperatorAndEachApprovalOnce) {
  const auto store = korvane::store::open_store(db->target());
  nlohmann::json run = record_gen::record_json({});
  run["operator"] = "Olga O'Neil";
  ASSERT_EQ(store->save(run.dump()).outcome, Outcome::kStored);
  EXPECT_EQ(db->query("SELECT operator FROM run_facts WHERE id = '" + run["id"].get<std::string>() + "'"),
            "Olga O'Neil");
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM yield_runs WHERE operator = 'Olga O''Neil'"), 1);

  korvane::store::Approval approval{"0123456789abcdef0123456789abcdef", "line-1", "Eve Engineer",
                                    "2027-01-01T03:04:05.678Z", "plan", "power.plan", std::string(64, 'a'),
                                    std::string(64, 'b')};
  store->save_approval(approval);
  store->save_approval(approval);
  approval.id = "fedcba9876543210fedcba9876543210";
  approval.kind = "limits";
  approval.path = "";
  approval.sha256_before.reset();
  approval.sha256.reset();
  store->save_approval(approval);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM approvals"), 2);
  EXPECT_EQ(db->query("SELECT engineer || '|' || approved || '|' || path || '|' || sha256_before || '|' || sha256"
                      " FROM approvals WHERE file = 'plan'"),
            "Eve Engineer|2027-01-01T03:04:05.678Z|power.plan|" + std::string(64, 'a') + "|" + std::string(64, 'b'));
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM approvals WHERE file = 'limits' AND sha256 IS NULL"
                      " AND sha256_before IS NULL"),
            1);
}

// The report's summaries (schema version 5) are kept as each run is stored
// and filled from the runs by the migration, by the same statements: both
// must give the same tables.
// Store writer processes at once, one per (station, id of a run it stores
// besides `runs_each` runs of its own), waited for.
void run_stations_at_once(const std::string &target, const std::vector<std::pair<std::string, std::string>> &stations,
                          int runs_each) {
  const std::string count = std::to_string(runs_each);
  std::vector<pid_t> started;
  for (const auto &[station, shared_id] : stations) {
    const char *argv[] = {KORVANE_STORE_WRITER, target.c_str(), station.c_str(), count.c_str(), shared_id.c_str(),
                          nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, KORVANE_STORE_WRITER, nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    started.push_back(pid);
  }
  for (pid_t pid : started) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station failed";
  }
}

class SummaryTest : public StoreTest {
 protected:
  // Each summary table and what it holds, without the ids that the order of
  // numbering decides: a value counted by its quantity's key.
  static constexpr const char *kContents[][2] = {
      {"summary_runs", "SELECT * FROM summary_runs"},
      {"summary_failing", "SELECT * FROM summary_failing"},
      {"summary_steps", "SELECT * FROM summary_steps"},
      {"summary_quantities",
       "SELECT station, day, band, plan, kind, row_band, name, unit, has_low, low, has_high, high, n, quantity,"
       " first_started, lowest, highest, near_low, near_high, arfcn FROM summary_quantities"},
      {"summary_values",
       "SELECT q.station, q.day, q.band, q.plan, q.kind, q.row_band, q.name, q.unit, q.has_low, q.low, q.has_high,"
       " q.high, q.arfcn, v.value, v.n FROM summary_values v JOIN summary_quantities q ON q.id = v.quantity_id"},
      {"summary_handsets", "SELECT * FROM summary_handsets"},
  };

  void keep_summaries() {
    for (const auto &[table, contents] : kContents) {
      db->execute(std::string("CREATE TABLE kept_") + table + " AS " + contents);
    }
  }
  void expect_summaries_as_kept() {
    for (const auto &[table, contents] : kContents) {
      const std::string kept = std::string("kept_") + table;
      EXPECT_EQ(db->count(std::string("SELECT COUNT(*) FROM ") + table), db->count("SELECT COUNT(*) FROM " + kept))
          << table;
      EXPECT_EQ(db->count(std::string("SELECT COUNT(*) FROM (") + contents + " EXCEPT SELECT * FROM " + kept + ") d"),
                0) << table;
    }
  }
  // The database as version 9 left it: runs without the earlier IMEIs and
  // the seed (version 10), the operator and the refusal, and no approvals
  // (version 11), and the views over the columns it had.
  void back_to_version_9() {
    db->execute("DROP VIEW yield_runs");
    db->execute("DROP VIEW run_facts");
    db->execute("DROP TABLE approvals");
    db->execute("DROP INDEX runs_operator");
    for (const char *column : {"earlier_imeis", "seed", "operator", "refused"}) {
      db->execute(std::string("ALTER TABLE runs DROP COLUMN ") + column);
    }
    std::istringstream views(korvane::store::run_facts_views());
    for (std::string view; std::getline(views, view, ';');) {
      if (view.find_first_not_of(" \n") != std::string::npos) db->execute(view);
    }
    db->execute("DELETE FROM schema_version WHERE version > 9");
  }
  // The database as version 6 left it: no reserved attempts, and rows
  // without their ARFCN (whose records had none). The quantities' summaries
  // stay, version 8 makes them again.
  void back_to_version_6() {
    back_to_version_9();
    db->execute("DROP TABLE reserved_attempts");
    db->execute("DROP TABLE serials");
    db->execute("DROP VIEW row_facts");
    db->execute("ALTER TABLE rows DROP COLUMN arfcn");
    db->execute("CREATE VIEW row_facts AS SELECT w.* FROM rows w");
    db->execute("DELETE FROM schema_version WHERE version > 6");
  }
  // The database as version 5 left it: no views of what a run is to the figures.
  void back_to_version_5() {
    back_to_version_6();
    for (const char *view : {"time_slot_width", "yield_runs", "row_facts", "run_facts"}) {
      db->execute(std::string("DROP VIEW ") + view);
    }
    db->execute("DELETE FROM schema_version WHERE version > 5");
  }
  // The database as version 4 left it: its runs and rows, no summaries.
  void back_to_version_4() {
    back_to_version_5();
    for (const char *table : {"summary_values", "summary_quantities", "summary_steps", "summary_failing",
                              "summary_runs", "summary_handsets"}) {
      db->execute(std::string("DROP TABLE ") + table);
    }
    db->execute("DROP INDEX runs_handset");
    db->execute("DROP INDEX runs_station_started");
    db->execute("DELETE FROM schema_version WHERE version = 5");
  }
};

// Runs of two stations over four days, bench and dry, with a failure, a
// refused handset, an upper limit alone, a negative duration and a wild value.
std::vector<nlohmann::json> varied_runs() {
  std::vector<nlohmann::json> made;
  for (int i = 0; i < 12; ++i) {
    record_gen::RunShape shape;
    shape.station = i % 3 ? "line-1" : "line-2";
    shape.started = "2026-12-2" + std::to_string(i % 4) + "T23:59:59.999Z";
    shape.fail_power = i % 5 == 0;
    nlohmann::json run = record_gen::record_json(shape);
    if (i % 2) {  // a bench run
      run["dry_run"] = false;
      run["resource"] = "GPIB0::20::INSTR";
    }
    if (i == 7) run["verdict"] = "REWORK";
    if (i == 8) run["rows"][1]["low"] = nullptr;  // an upper limit alone
    if (i == 9) run["duration_s"] = -1.0;
    if (i == 10) run["rows"][3]["value"] = 100.0;
    made.push_back(run);
  }
  return made;
}

TEST_P(SummaryTest, TheMigrationFillsTheSummariesAsStoringTheRunsKeptThem) {
  const auto store = korvane::store::open_store(db->target());
  const std::vector<nlohmann::json> made = varied_runs();
  for (const nlohmann::json &run : made) ASSERT_EQ(store->save(run.dump()).outcome, Outcome::kStored);
  ASSERT_EQ(store->save(made[3].dump()).outcome, Outcome::kAlreadyThere);  // counted once
  keep_summaries();
  back_to_version_4();
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  expect_summaries_as_kept();
  back_to_version_5();
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  expect_summaries_as_kept();

  // What the tables hold, against the runs made: the refused handset is no
  // run; bench, dry and simulated runs apart; a missing limit is has_low 0.
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs"), 11);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs WHERE kind = 'bench'"), 5);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs WHERE kind = 'dry'"), 6);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_runs WHERE verdict = 'REWORK'"), 0);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs WHERE time_slot = 1475"), 10);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs WHERE time_slot = -1"), 1);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_failing WHERE name = 'power PCL 12'"), 3);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_steps WHERE name = 'open' AND row_band = '' AND time_slot = 25"),
            11);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM kept_summary_values WHERE day = '2026-12-20' AND station = 'line-1'"
                      " AND name = 'power PCL 5' AND has_low = 0 AND low = 0 AND high = 36"), 1);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM kept_summary_values WHERE name = 'power PCL 5' AND has_low = 1"), 10);
  EXPECT_EQ(db->query("SELECT MIN(first_started) FROM summary_quantities WHERE station = 'line-2'"),
            "2026-12-20T23:59:59.999Z");
  // PCL 19 at 4.7 dBm and a wild 100 dBm in one group: only the first is
  // within twice the tolerance of its limits, 2 to 8 dBm.
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_quantities WHERE name = 'power PCL 19' AND station = 'line-1'"
                      " AND day = '2026-12-22' AND kind = 'dry' AND n = 2 AND lowest < 5 AND highest = 100"
                      " AND near_low = lowest AND near_high = lowest"), 1);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_quantities WHERE name = 'sensitivity' AND has_low = 0"
                      " AND high = -102 AND near_low = -106.5 AND quantity = 'sensitivity'"), 11);
}

// Runs stored many to a transaction count in the summaries as they do one
// by one (which the migration's fill is held to above). A batch none of
// whose runs is there goes in together, two of them of one serial; a batch
// with a run already there, one the database refuses for its values and a
// new one stores the new one, and the others are told apart.
TEST_P(SummaryTest, RunsStoredManyToATransactionCountAsStoredOneByOne) {
  const auto store = korvane::store::open_store(db->target());
  std::vector<nlohmann::json> made = varied_runs();
  made[2]["serial"] = made[4]["serial"] = "SN-1";
  made[5]["serial"] = "SN-2";
  std::vector<std::string> texts;
  for (const nlohmann::json &run : made) texts.push_back(run.dump());
  for (const SaveResult &result : store->save_all(texts)) EXPECT_EQ(result.outcome, Outcome::kStored) << result.reason;
  EXPECT_EQ(db->count("SELECT writes FROM serials WHERE serial = 'SN-1'"), 1);

  db->execute("CREATE UNIQUE INDEX one_run_a_moment ON runs (station, started) WHERE station = 'line-2'");
  nlohmann::json same_moment = record_gen::record_json({});
  same_moment["station"] = made[0]["station"];
  same_moment["started"] = made[0]["started"];
  nlohmann::json last = record_gen::record_json(shape_at("2026-12-23T08:00:00.000Z"));
  const std::vector<SaveResult> second = store->save_all({made[3].dump(), same_moment.dump(), last.dump()});
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].outcome, Outcome::kAlreadyThere);
  EXPECT_EQ(second[1].outcome, Outcome::kRefused) << second[1].reason;
  EXPECT_EQ(second[2].outcome, Outcome::kStored) << second[2].reason;
  db->execute("DROP INDEX one_run_a_moment");
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 13);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows WHERE run_id = '" + last["id"].get<std::string>() + "'"),
            static_cast<long long>(last["rows"].size()));

  keep_summaries();
  back_to_version_4();
  korvane::store::open_store(db->target());
  expect_summaries_as_kept();
}

// A database that version 1 wrote: its one run (simulated, ERROR, 15.5 s)
// and its one row (open, 0.25 s) fill the summaries.
TEST_P(MigrationTest, TheMigrationFillsTheSummariesOfAVersionOneDatabase) {
  std::ifstream fixture(KORVANE_SCHEMA_VERSION1);
  std::stringstream sql;
  sql << fixture.rdbuf();
  db->execute(sql.str());
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->query("SELECT station || ' ' || day || ' ' || band || ' ' || plan || ' ' || kind || ' ' || verdict"
                      " FROM summary_runs WHERE time_slot = 1550 AND n = 1"),
            "bench-7 2026-12-22 gsm900 plans/bench.plan simulated ERROR");
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_runs"), 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_steps WHERE row_band = '' AND name = 'open' AND time_slot = 25"
                      " AND n = 1"), 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_steps"), 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_failing"), 0);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_values"), 0);
}

// A stopped run (ABORTED) tested no handset to its end: it counts in no
// handset and no yield, as the station counts them. Version 5 counted it as
// its handset's first run; the migration to version 6 counts them again.
TEST_P(SummaryTest, AStoppedRunCountsInNoHandsetAndTheMigrationCountsAgain) {
  const auto store = korvane::store::open_store(db->target());
  const struct {
    const char *serial, *started, *verdict;
    int attempt;
  } runs[] = {
      {"KV-1", "2026-12-22T10:00:00.000Z", "ABORTED", 1},
      {"KV-1", "2026-12-22T10:30:00.000Z", "PASS", 2},
      {"KV-2", "2026-12-22T10:10:00.000Z", "ABORTED", 1},  // stopped, never tested
      {"KV-3", "2026-12-22T10:20:00.000Z", "FAIL", 1},
      {"KV-3", "2026-12-22T10:40:00.000Z", "ABORTED", 2},
  };
  for (const auto &run : runs) {
    record_gen::RunShape shape;
    shape.started = run.started;
    nlohmann::json record = record_gen::record_json(shape);
    record["serial"] = run.serial;
    record["attempt"] = run.attempt;
    record["verdict"] = run.verdict;
    ASSERT_EQ(store->save(record.dump()).outcome, Outcome::kStored) << run.serial << " " << run.started;
  }
  EXPECT_EQ(db->query("SELECT handset || ' ' || verdict || ' ' || attempt || ' ' || passed || ' ' ||"
                      " SUBSTR(first_run, 1, 24) FROM summary_handsets ORDER BY handset"),
            "KV-1 PASS 2 1 2026-12-22T10:30:00.000Z");
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM summary_handsets"), 2);
  EXPECT_EQ(db->query("SELECT verdict || ' ' || passed FROM summary_handsets WHERE handset = 'KV-3'"), "FAIL 0");
  keep_summaries();
  back_to_version_5();
  // As version 5 counted them: each handset's first run, stopped or not.
  db->execute("UPDATE summary_handsets SET verdict = 'ABORTED', attempt = 1 WHERE handset = 'KV-1'");
  db->execute("INSERT INTO summary_handsets SELECT 'KV-2', day, kind, first_run, station, band, plan, 'ABORTED', 1, 0"
              " FROM summary_handsets WHERE handset = 'KV-1'");
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  expect_summaries_as_kept();
}

// One plan measures "power PCL 5" on channels 1, 62 and 124: each row keeps
// its ARFCN, and the summaries count each channel as a quantity of its own,
// and a row without one (an earlier record) as another.
TEST_P(SummaryTest, OneNameOnSeveralChannelsIsAQuantityPerChannel) {
  const auto store = korvane::store::open_store(db->target());
  nlohmann::json run = record_gen::record_json({});
  const nlohmann::json power = run["rows"][1];
  run["rows"][1]["arfcn"] = 1;
  for (const int arfcn : {62, 124}) {
    nlohmann::json more = power;
    more["arfcn"] = arfcn;
    more["value"] = power["value"].get<double>() + arfcn / 1000.0;
    run["rows"].push_back(more);
  }
  run["rows"].push_back(power);  // no arfcn
  ASSERT_EQ(store->save(run.dump()).outcome, Outcome::kStored);
  EXPECT_EQ(db->query("SELECT COUNT(*) || ' ' || SUM(arfcn) FROM rows WHERE name = 'power PCL 5'"), "4 187");
  EXPECT_EQ(db->query("SELECT COUNT(*) || ' ' || SUM(arfcn) || ' ' || MIN(arfcn) FROM summary_quantities"
                      " WHERE name = 'power PCL 5'"),
            "4 186 -1");
  EXPECT_EQ(db->count("SELECT SUM(v.n) FROM summary_values v JOIN summary_quantities q ON q.id = v.quantity_id"
                      " WHERE q.name = 'power PCL 5' AND q.arfcn = 62"),
            1);
}

// Stations write runs of the same summary rows side by side (PostgreSQL
// takes row locks, in key order): every run is counted once.
TEST_P(SummaryTest, StationsWritingAtOnceCountEveryRunOnce) {
  constexpr int kStations = 8;
  constexpr int kRunsEach = 10;
  korvane::store::open_store(db->target());
  std::vector<std::pair<std::string, std::string>> stations;
  for (int i = 0; i < kStations; ++i) stations.emplace_back("line-1", record_gen::random_id());
  run_stations_at_once(db->target(), stations, kRunsEach);
  const long long runs = kStations * (kRunsEach + 1);
  ASSERT_EQ(db->count("SELECT COUNT(*) FROM runs"), runs);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs"), runs);
  keep_summaries();
  back_to_version_4();
  korvane::store::open_store(db->target());
  expect_summaries_as_kept();
}

INSTANTIATE_TEST_SUITE_P(Backends, SummaryTest, ::testing::ValuesIn(kTestBackends),
                         [](const auto &info) { return info.param; });

// What a station started again counts: its own production runs of its kind
// from the shift's start on, in the order they started, each record whole.
TEST_P(StoreTest, StationRecordsAreTheStationsRunsOfItsKindSinceTheShiftBegan) {
  auto store = korvane::store::open_store(db->target());
  auto stored = [&store](const std::string &station, const std::string &started, bool dry_run = true,
                         const char *run_kind = "production") {
    record_gen::RunShape shape;
    shape.station = station;
    shape.started = started;
    nlohmann::json record = record_gen::record_json(shape);
    record["dry_run"] = dry_run;
    record["run_kind"] = run_kind;
    // Texts of more than ASCII, and longer than a client reads at once, come back as they were.
    record["notes_for_the_test"] = "caf\u00e9 \u03c3 " + std::string(9000, 'x');
    const std::string text = record.dump();
    EXPECT_TRUE(store->save(text).saved());
    return text;
  };
  const std::string later = stored("line-1", "2026-12-22T14:05:00.000Z");
  stored("line-1", "2026-12-22T13:59:59.999Z");                          // the shift before
  const std::string first = stored("line-1", "2026-12-22T14:00:00.000Z");  // at its start
  stored("line-2", "2026-12-22T14:01:00.000Z");                          // another station
  stored("line-1", "2026-12-22T14:02:00.000Z", false);                   // another kind: the simulated tester's
  stored("line-1", "2026-12-22T14:03:00.000Z", true, "golden-check");    // no production run
  using Kind = korvane::store::Store::RunKind;
  EXPECT_EQ(store->station_records("line-1", "2026-12-22T14:00:00.000Z", Kind::kDry),
            (std::vector<std::string>{first, later}));
  EXPECT_EQ(store->station_records("line-1", "2026-12-22T14:00:00.000Z", Kind::kSimulated).size(), 1u);
  EXPECT_TRUE(store->station_records("line-3", "2026-12-22T14:00:00.000Z", Kind::kDry).empty());
}

TEST_P(StoreTest, ImportsAFolderOfRecordsReportingEachFile) {
  const fs::path folder = db->folder() / "from-windows";
  fs::create_directories(folder);
  const std::string stored_before = record_gen::record();
  korvane::store::open_store(db->target())->save(stored_before);
  std::ofstream(folder / "a.json") << record_gen::record();
  std::ofstream(folder / "b.json") << stored_before;
  std::ofstream(folder / "c.json") << "{\"format\": 1, \"id\": \"XYZ\"}";
  std::ofstream(folder / "d.json") << record_gen::record();
  // PostgreSQL would cut the text at U+0000 where SQLite keeps it: neither takes it.
  nlohmann::json zero = record_gen::record_json({});
  zero["station"] = std::string("before\0after", 12);
  std::ofstream(folder / "e.json") << zero.dump();
  std::ofstream(folder / "notes.txt") << "not a record";

  const auto imported = korvane::store::import_dir(db->target(), folder.string());
  EXPECT_EQ(imported.stored, 2);
  EXPECT_EQ(imported.already_there, 1);
  EXPECT_EQ(imported.invalid, 2);
  EXPECT_FALSE(imported.ok());
  ASSERT_EQ(imported.messages.size(), 6u);  // one per record file, then the totals
  EXPECT_NE(imported.messages[1].find("b.json: already there"), std::string::npos);
  EXPECT_NE(imported.messages[2].find("c.json: not a run record: id: not 32 lowercase hex digits"),
            std::string::npos) << imported.messages[2];
  EXPECT_NE(imported.messages[4].find("e.json: not a run record: station: holds U+0000"), std::string::npos)
      << imported.messages[4];
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 3);
  EXPECT_TRUE(fs::exists(folder / "a.json"));
}

// An import of more records than one transaction takes: each file is
// reported in order, the one the database refuses for its values among the
// stored, and every other is stored with its rows. A whole transaction's
// worth goes in together; the refused one is in the next, whose runs are
// then stored one by one.
TEST_P(StoreTest, ImportsRecordsManyToATransactionRefusingOnlyTheBadOne) {
  const fs::path folder = db->folder() / "import";
  fs::create_directories(folder);
  korvane::store::open_store(db->target());
  db->execute("CREATE UNIQUE INDEX one_run_a_moment ON runs (station, started)");
  constexpr int kRecords = static_cast<int>(korvane::store::kBatchRuns) + 10;
  constexpr int kRefused = kRecords - 5;
  std::string rows_each;
  for (int i = 0; i < kRecords; ++i) {
    char started[32];
    std::snprintf(started, sizeof started, "2026-12-22T%02d:%02d:00.000Z", i / 60, i % 60);
    nlohmann::json run = record_gen::record_json(shape_at(i == kRefused ? "2026-12-22T00:00:00.000Z" : started));
    run["serial"] = "SN" + std::to_string(i);
    rows_each = std::to_string(run["rows"].size());
    char name[16];
    std::snprintf(name, sizeof name, "%04d.json", i);
    std::ofstream(folder / name) << run.dump();
  }
  const auto imported = korvane::store::import_dir(db->target(), folder.string());
  EXPECT_EQ(imported.stored, kRecords - 1);
  EXPECT_EQ(imported.failed, 1);
  ASSERT_EQ(imported.messages.size(), static_cast<size_t>(kRecords) + 1);
  for (int i = 0; i < kRecords; ++i) {
    const std::string &message = imported.messages[static_cast<size_t>(i)];
    char name[16];
    std::snprintf(name, sizeof name, "%04d.json", i);
    EXPECT_NE(message.find(std::string(name) + (i == kRefused ? ": not stored: " : ": stored")), std::string::npos)
        << message;
  }
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), kRecords - 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs r WHERE (SELECT COUNT(*) FROM rows w WHERE w.run_id = r.id) = " +
                      rows_each),
            kRecords - 1);
  EXPECT_EQ(db->count("SELECT SUM(n) FROM summary_runs"), kRecords - 1);
}

// Statements sent together (to PostgreSQL in one pipeline, some with the
// plan it keeps) run in order and count their rows; the first that fails is
// the one reported, the connection takes statements again, and plans for
// the values after them.
TEST_P(StoreTest, StatementsSentTogetherRunInOrderAndReportTheFirstFailure) {
  namespace st = korvane::store;
  const std::string &target = db->target();
  const std::unique_ptr<st::Connection> c = target.rfind("odbc:", 0) == 0 ? st::connect_odbc(target)
                                            : GetParam() == "postgres"     ? st::connect_postgres(target)
                                                                           : st::connect_sqlite(target);
  c->execute_script("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
  auto insert = [](long long k, const char *v) {
    return st::Statement{"INSERT INTO t (k, v) VALUES ($1, $2)", {k, std::string(v)}, true};
  };
  auto plan_mode = [&] {
    return GetParam() == "postgres" ? c->query_texts("SELECT current_setting('plan_cache_mode')", {})
                                    : std::vector<std::string>{"force_custom_plan"};
  };
  c->begin(false);
  EXPECT_EQ(c->execute_all({insert(1, "a"), {"UPDATE t SET v = $1 WHERE k = $2", {std::string("b"), 1LL}}, insert(2, "c")}),
            3);
  EXPECT_EQ(plan_mode(), std::vector<std::string>{"force_custom_plan"});
  c->commit();
  c->begin(false);
  try {
    c->execute_all({insert(3, "d"), insert(1, "again"), insert(4, "e")});
    ADD_FAILURE() << "a second row of key 1 was taken";
  } catch (const st::StoreError &e) {
    EXPECT_TRUE(e.refused()) << e.what();
  }
  c->rollback();
  EXPECT_EQ(c->query_texts("SELECT v FROM t ORDER BY k", {}), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(plan_mode(), std::vector<std::string>{"force_custom_plan"});
}

// The planner's statistics: a database of version 11, whose statistics were
// taken when runs had no serials, gets them again at its migration; an
// import that adds more than a tenth of the runs takes them again, so that
// a handset's runs are found by the serial's index.
TEST_P(StoreTest, AnImportTakesThePlannersStatisticsOfTheRunsItAdds) {
  korvane::store::open_store(db->target());
  const bool sqlite = is_sqlite(GetParam());
  if (sqlite) {
    db->execute("DELETE FROM sqlite_stat1");
    db->execute("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('runs', 'runs_serial', '1000000 1000000')");
    db->execute("DELETE FROM schema_version WHERE version = 12");
    korvane::store::open_store(db->target());
    EXPECT_EQ(db->count("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = 'runs_serial'"), 0) << "the runs are none";
  }
  const fs::path folder = db->folder() / "import";
  fs::create_directories(folder);
  for (int i = 0; i < 30; ++i) {
    nlohmann::json run = record_gen::record_json({});
    run["serial"] = "SN" + std::to_string(i);
    std::ofstream(folder / (std::to_string(i) + ".json")) << run.dump();
  }
  EXPECT_EQ(korvane::store::import_dir(db->target(), folder.string()).stored, 30);
  if (sqlite) {
    EXPECT_EQ(db->query("SELECT stat FROM sqlite_stat1 WHERE idx = 'runs_serial'"), "30 1");
    EXPECT_EQ(db->count("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'summary_runs'"), 1);
  } else {
    EXPECT_EQ(db->count("SELECT CAST(reltuples AS BIGINT) FROM pg_class WHERE relname = 'runs'"), 30);
  }
}

// 20 stations at once on a new database: each stores its runs and one run
// that all of them store.
TEST_P(MigrationTest, TwentyStationsAtOnceStoreEveryRunExactlyOnce) {
  constexpr int kStations = 20;
  constexpr int kRunsEach = 10;
  const std::string shared_id = record_gen::random_id();
  std::vector<std::pair<std::string, std::string>> stations;
  for (int i = 0; i < kStations; ++i) stations.emplace_back("line-" + std::to_string(i), shared_id);
  run_stations_at_once(db->target(), stations, kRunsEach);
  const long long runs = kStations * kRunsEach + 1;
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), runs);
  EXPECT_EQ(db->count("SELECT COUNT(DISTINCT id) FROM runs"), runs);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows"), runs * record_gen::kRowsPerRecord);
  EXPECT_EQ(db->count("SELECT COUNT(DISTINCT station) FROM runs"), kStations);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), korvane::store::kSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::ValuesIn(kTestBackends),
                         [](const auto &info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Backends, MigrationTest, ::testing::ValuesIn(kTestBackends),
                         [](const auto &info) { return info.param; });

TEST(RecordTest, RefusesTextsThatAreNotRunRecords) {
  struct Case {
    const char *change;
    std::function<void(nlohmann::json &)> apply;
    const char *reason;
  };
  const std::vector<Case> cases = {
      {"not JSON", nullptr, "not JSON"},
      {"no id", [](auto &r) { r.erase("id"); }, "id: missing"},
      {"upper-case id", [](auto &r) { r["id"] = std::string(32, 'A'); }, "id: not 32 lowercase hex digits"},
      {"id as a path", [](auto &r) { r["id"] = "../../../../etc/passwd0000000000"; }, "id: not 32"},
      {"local time", [](auto &r) { r["started"] = "2026-12-22 11:16:25"; }, "started: not a UTC time"},
      {"format 0", [](auto &r) { r["format"] = 0; }, "format: not a known format"},
      {"rows not a list", [](auto &r) { r["rows"] = "none"; }, "rows: not an array"},
      {"value as text", [](auto &r) { r["rows"][1]["value"] = "32.7"; }, "rows[1].value: not a number"},
      {"line as a real", [](auto &r) { r["rows"][2]["line"] = 3.5; }, "rows[2].line: not an integer"},
      {"points not a list", [](auto &r) { r["rows"][5]["points"] = 3; }, "rows[5].points: of the wrong type"},
  };
  for (const Case &c : cases) {
    nlohmann::json record = record_gen::record_json({});
    std::string text = "{\"format\": 1,";
    if (c.apply) {
      c.apply(record);
      text = record.dump();
    }
    try {
      korvane::store::parse_record(text);
      ADD_FAILURE() << c.change << ": taken as a run record";
    } catch (const korvane::store::RecordError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.change << ": " << e.what();
    }
  }
}

TEST(RecordTest, TakesFieldsALaterFormatAdds) {
  nlohmann::json record = record_gen::record_json({});
  record["format"] = 2;
  record["operator"] = "A. N. Other";
  record["rows"][0]["temperature_c"] = 24.5;
  EXPECT_EQ(korvane::store::parse_record(record.dump()).format, 2);
}

// The values both databases hold alike, at their edges.
TEST(RecordTest, TakesOnlyWhatBothDatabasesHold) {
  struct Case {
    const char *change;
    std::function<void(nlohmann::json &)> apply;
    const char *reason;  // "" when taken
  };
  const std::vector<Case> cases = {
      {"line 2^31 - 1", [](auto &r) { r["rows"][1]["line"] = 2147483647LL; }, ""},
      {"line 2^31", [](auto &r) { r["rows"][1]["line"] = 2147483648LL; }, "rows[1].line: 2147483648 is out of"},
      {"pcl -2^31", [](auto &r) { r["rows"][1]["pcl"] = -2147483648LL; }, ""},
      {"status -2^31 - 1", [](auto &r) { r["rows"][2]["status"] = -2147483649LL; }, "rows[2].status:"},
      {"exit status 2^40", [](auto &r) { r["exit_status"] = 1LL << 40; }, "exit_status:"},
      {"line 2^64 - 1", [](auto &r) { r["rows"][1]["line"] = 18446744073709551615ULL; }, "rows[1].line: out of range"},
      {"U+0000 in a note", [](auto &r) { r["rows"][0]["note"] = std::string("a\0b", 3); }, "rows[0].note: holds U+0000"},
      {"station of 1000 bytes", [](auto &r) { r["station"] = std::string(1000, 's'); }, ""},
      {"station of 1001 bytes", [](auto &r) { r["station"] = std::string(1001, 's'); }, "station: 1001 bytes"},
      {"a note of 100 kB", [](auto &r) { r["rows"][0]["note"] = std::string(100000, 'n'); }, ""},
      {"16 MiB and one byte", [](auto &r) { r["rows"][0]["note"] = std::string(16 << 20, 'n'); }, "more than the 16777216"},
      {"brackets in a text", [](auto &r) { r["rows"][0]["note"] = std::string(100, '['); }, ""},
  };
  for (const Case &c : cases) {
    nlohmann::json record = record_gen::record_json({});
    c.apply(record);
    const std::string why = korvane::store::why_not_storable(record.dump());
    if (*c.reason == '\0') {
      EXPECT_EQ(why, "") << c.change;
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.change << ": " << why;
    }
  }
}

TEST(SqliteTargetTest, RefusesAPathThatIsNoFile) {
  for (const char *path : {"/dev/null", "/tmp"}) {
    EXPECT_THROW(korvane::store::open_store(path), korvane::store::StoreError) << path;
    EXPECT_FALSE(fs::exists(std::string(path) + "-journal")) << path;
    EXPECT_FALSE(fs::exists(std::string(path) + "-wal")) << path;
  }
}

TEST(TargetTest, RefusesAnOdbcStringThatDoesNotParse) {
  const std::pair<const char *, const char *> cases[] = {
      {"odbc:", "no ODBC connection string after odbc:"},
      {"odbc:DSN=line;PWD={s3cret", "odbc:DSN=line;PWD=*** cannot be opened: the ODBC connection string does not parse"},
      {"odbc:DSN", "does not parse"},
      {"odbc:DSN={line}x", "does not parse"},
  };
  for (const auto &[target, message] : cases) {
    EXPECT_NE(korvane::store::check_target(target).find(message), std::string::npos)
        << target << ": " << korvane::store::check_target(target);
  }
  EXPECT_EQ(korvane::store::check_target("odbc:DSN=line;UID=op;PWD={a;b}"), "");
}

TEST(TargetTest, MasksThePasswordOfAServerAndLeavesPathsAlone) {
  const std::pair<const char *, const char *> cases[] = {
      {"postgresql://line:s3cr:et@db.example:5432/results", "postgresql://line:***@db.example:5432/results"},
      {"postgres://line@db/results?password=s3cret&sslmode=require",
       "postgres://line@db/results?password=***&sslmode=require"},
      {"postgresql://db/results?sslmode=require", "postgresql://db/results?sslmode=require"},
      {"postgresql://line:pw@db/results?password=again", "postgresql://line:***@db/results?password=***"},
      {"/srv/results/line:1@night.db", "/srv/results/line:1@night.db"},
      // A URI libpq refuses (an unknown parameter) is masked all the same.
      {"postgresql://line:pw@db/results?colour=red", "postgresql://line:***@db/results?colour=red"},
      {"postgresql://db/results?user=line&password=s3cret", "postgresql://db/results?user=line&password=***"},
      // The key=value form is an SQLite path to the store, but shows no password either.
      {"host=db password='s3 cr\\'et' dbname=results", "host=db password=*** dbname=results"},
      {"host=db password=s3cret", "host=db password=***"},
      {"/srv/results/password=x.db", "/srv/results/password=x.db"},
      // ODBC: PWD or PASSWORD in any case, a value in braces (with ';' and "}}" in it), a brace left open.
      {"odbc:DSN=line;UID=op;PWD=s3cret", "odbc:DSN=line;UID=op;PWD=***"},
      {"odbc:Driver={PostgreSQL Unicode};Server=db;pwd = {a;b}}c=d};Database=line",
       "odbc:Driver={PostgreSQL Unicode};Server=db;pwd = ***;Database=line"},
      {"odbc:DSN=line;Password=s3cret;", "odbc:DSN=line;Password=***;"},
      {"odbc:DSN=line;PWD={s3cret;UID=op", "odbc:DSN=line;PWD=***"},
      {"odbc:DSN=line;UID=op", "odbc:DSN=line;UID=op"},
  };
  for (const auto &[target, masked] : cases) EXPECT_EQ(korvane::store::mask_target(target), masked) << target;
}

// The outbox's count after every run is kept from the station's own writes
// and sends; the folder is listed again only when another process changed it.
TEST(WaitingCount, KeepsItsOwnChangesAndCountsAgainAfterOthers) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("waiting-" + record_gen::random_id());
  korvane::store::WaitingCount waiting(folder.string());
  EXPECT_EQ(waiting.count(), 0);  // no folder yet
  auto keep_one = [&]() -> std::optional<int> {
    return korvane::store::keep_in_outbox(record_gen::record(), folder.string()).kept;
  };
  for (int i = 0; i < 3; ++i) waiting.own_change(keep_one);
  EXPECT_EQ(waiting.count(), 3);

  // A file put there behind the count's back, the folder's time set back:
  // the count is the kept one, not a new listing.
  const fs::file_time_type time = fs::last_write_time(folder);
  korvane::store::keep_in_outbox(record_gen::record(), folder.string());
  fs::last_write_time(folder, time);
  EXPECT_EQ(waiting.count(), 3);

  // Another process takes two (the collector): the folder's time moves on.
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  fs::remove(files.at(0));
  fs::remove(files.at(1));
  fs::last_write_time(folder, time + std::chrono::seconds(1));
  EXPECT_EQ(waiting.count(), 2);

  // Another's change just before one of the station's own is not taken for it.
  fs::remove(files.at(2));
  fs::last_write_time(folder, time + std::chrono::seconds(2));
  waiting.own_change(keep_one);
  EXPECT_EQ(waiting.count(), 2);

  // A change the station cannot count (a send): the folder is counted again.
  fs::remove(files.at(3));
  waiting.own_change([]() -> std::optional<int> { return std::nullopt; });
  EXPECT_EQ(waiting.count(), 1);
  fs::remove_all(folder);
}

}  // namespace
