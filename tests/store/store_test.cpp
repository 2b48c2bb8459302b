// The results database and the outbox against real databases: an SQLite file
// and a PostgreSQL server (under with_postgres.sh), the same tests for both.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "database.h"
#include "store/outbox.h"
#include "store/record_reader.h"
#include "record_gen.h"
#include "store/store.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using korvane::store::SaveResult;
using Outcome = SaveResult::Outcome;

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db = TestDatabase::create(GetParam());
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

  static record_gen::RunShape spec_at(const std::string &started) {
    record_gen::RunShape shape;
    shape.started = started;
    return shape;
  }

  std::unique_ptr<TestDatabase> db;
  std::string outbox;
};

TEST_P(StoreTest, CreatesTheSchemaOnceAndRecordsItsVersion) {
  const std::string record = record_gen::record();
  EXPECT_EQ(korvane::store::open_store(db->target())->save(record).outcome, Outcome::kStored);
  // A second open finds the schema and the run in place.
  korvane::store::open_store(db->target());
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), 1);
  EXPECT_EQ(db->count("SELECT MAX(version) FROM schema_version"), korvane::store::kSchemaVersion);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 1);
}

TEST_P(StoreTest, RefusesADatabaseOfANewerSchema) {
  korvane::store::open_store(db->target());
  db->execute("INSERT INTO schema_version (version, applied) VALUES (2, '2027-01-01T00:00:00Z')");
  try {
    korvane::store::open_store(db->target());
    FAIL() << "a database of schema version 2 was opened";
  } catch (const korvane::store::StoreError &e) {
    EXPECT_NE(std::string(e.what()).find("has schema version 2; this korvane-run knows versions up to 1"),
              std::string::npos) << e.what();
  }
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
  const std::vector<record_gen::RunShape> runs = {spec_at("2026-12-22T09:00:00.000Z"),
                                              spec_at("2026-12-22T09:05:00.000Z"),
                                              spec_at("2026-12-22T10:00:00.500Z")};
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
  const auto early = spec_at("2026-12-22T09:00:00.000Z");
  korvane::store::save_or_keep(db->unreachable_target(), record_gen::record(early), outbox);
  const auto next = korvane::store::save_or_keep(db->target(), record_gen::record(), outbox);
  EXPECT_EQ(next.stored, 2);
  EXPECT_TRUE(outbox_files().empty());
  ASSERT_EQ(next.messages.size(), 2u);
  EXPECT_NE(next.messages[0].find(early.id), std::string::npos) << next.messages[0];
}

TEST_P(StoreTest, AFlushStopsAtTheFirstRecordRefusedAndTheNewRecordQueuesBehindIt) {
  korvane::store::open_store(db->target());
  db->refuse_inserts("runs", "NEW.station = 'refused'");
  auto refused = spec_at("2026-12-22T09:05:00.000Z");
  refused.station = "refused";
  for (const auto &shape : {spec_at("2026-12-22T09:00:00.000Z"), refused, spec_at("2026-12-22T09:10:00.000Z")}) {
    korvane::store::keep_in_outbox(record_gen::record(shape), outbox);
  }
  std::ofstream(fs::path(outbox) / "0-not-a-record.json") << "{\"format\": 1";

  const auto flushed = korvane::store::flush_outbox(db->target(), outbox);
  EXPECT_EQ(flushed.invalid, 1);
  EXPECT_EQ(flushed.stored, 1);
  EXPECT_EQ(flushed.kept, 2);
  EXPECT_EQ(outbox_files().size(), 3u);  // the broken file, the refused record and the one after it

  const auto later = korvane::store::save_or_keep(db->target(), record_gen::record(), outbox);
  EXPECT_EQ(later.kept, 3);  // the two waiting, and the new one behind them
  EXPECT_EQ(outbox_files().size(), 4u);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 1);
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
  std::ofstream(folder / "notes.txt") << "not a record";

  const auto imported = korvane::store::import_dir(db->target(), folder.string());
  EXPECT_EQ(imported.stored, 2);
  EXPECT_EQ(imported.already_there, 1);
  EXPECT_EQ(imported.invalid, 1);
  EXPECT_FALSE(imported.ok());
  ASSERT_EQ(imported.messages.size(), 5u);  // one per record file, then the totals
  EXPECT_NE(imported.messages[1].find("b.json: already there"), std::string::npos);
  EXPECT_NE(imported.messages[2].find("c.json: not a run record: id: not 32 lowercase hex digits"),
            std::string::npos) << imported.messages[2];
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), 3);
  EXPECT_TRUE(fs::exists(folder / "a.json"));
}

// 20 stations at once on a new database: each stores its runs and one run
// that all of them store.
TEST_P(StoreTest, TwentyStationsAtOnceStoreEveryRunExactlyOnce) {
  constexpr int kStations = 20;
  constexpr int kRunsEach = 10;
  const std::string shared_id = record_gen::random_id();
  std::vector<pid_t> stations;
  for (int i = 0; i < kStations; ++i) {
    const std::string station = "line-" + std::to_string(i);
    const std::string count = std::to_string(kRunsEach);
    const char *argv[] = {KORVANE_STORE_WRITER, db->target().c_str(), station.c_str(), count.c_str(),
                          shared_id.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, KORVANE_STORE_WRITER, nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    stations.push_back(pid);
  }
  for (pid_t pid : stations) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station failed";
  }
  const long long runs = kStations * kRunsEach + 1;
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM runs"), runs);
  EXPECT_EQ(db->count("SELECT COUNT(DISTINCT id) FROM runs"), runs);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM rows"), runs * record_gen::kRowsPerRecord);
  EXPECT_EQ(db->count("SELECT COUNT(DISTINCT station) FROM runs"), kStations);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM schema_version"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgres"),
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

TEST(TargetTest, MasksThePasswordOfAServerAndLeavesPathsAlone) {
  const std::pair<const char *, const char *> cases[] = {
      {"postgresql://line:s3cr:et@db.example:5432/results", "postgresql://line:***@db.example:5432/results"},
      {"postgres://line@db/results?password=s3cret&sslmode=require",
       "postgres://line@db/results?password=***&sslmode=require"},
      {"postgresql://db/results?sslmode=require", "postgresql://db/results?sslmode=require"},
      {"postgresql://line:pw@db/results?password=again", "postgresql://line:***@db/results?password=***"},
      {"/srv/results/line:1@night.db", "/srv/results/line:1@night.db"},
  };
  for (const auto &[target, masked] : cases) EXPECT_EQ(korvane::store::mask_target(target), masked) << target;
}

}  // namespace
