// The collector's folder look by look, in virtual time, against a real
// PostgreSQL server whose statement timeout records can run past.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "database.h"
#include "record_gen.h"
#include "store/collection.h"

namespace {

namespace fs = std::filesystem;
using korvane::store::Collection;

class CollectionTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db = TestDatabase::create(GetParam());
    if (!db) GTEST_SKIP() << "no PostgreSQL server: run under tests/store/with_postgres.sh";
    korvane::store::open_store(db->target());
    // A row named "slow" takes a second to insert, past the statement timeout of 0.2 s.
    db->execute("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS"
                " $$ BEGIN PERFORM pg_sleep(1); RETURN NEW; END $$");
    db->execute("CREATE TRIGGER slow BEFORE INSERT ON rows FOR EACH ROW WHEN (NEW.name = 'slow') EXECUTE FUNCTION slow()");
    inbox = db->folder() / "inbox";
    fs::create_directories(inbox);
  }

  void write(const std::string &name, bool slow) {
    nlohmann::json record = record_gen::record_json({});
    if (slow) record["rows"][1]["name"] = "slow";
    std::ofstream(inbox / name) << record.dump();
  }

  static bool said(const Collection::Pass &pass, const std::string &text) {
    return std::any_of(pass.delivery.messages.begin(), pass.delivery.messages.end(),
                       [&](const std::string &m) { return m.find(text) != std::string::npos; });
  }

  std::unique_ptr<TestDatabase> db;
  fs::path inbox;
};

// Two records that both run past the timeout, and nothing else: the
// database is taken as slow, and no record is counted against. Once a
// record is stored beside them, their timeouts count.
TEST_P(CollectionTest, TimeoutsCountAgainstARecordOnlyWhenTheDatabaseStoresOthers) {
  korvane::store::StoreLink link(db->target() + "?options=-c%20statement_timeout%3D200");
  Collection collection(inbox, {30.0, 3});
  write("a-slow.json", true);
  write("b-slow.json", true);
  EXPECT_EQ(collection.look(link, 0).database, Collection::Database::kNotAsked);  // first seen: not read yet
  const Collection::Pass slow = collection.look(link, 1);
  EXPECT_EQ(slow.database, Collection::Database::kFailing);
  EXPECT_NE(slow.failure.find("statement timeout"), std::string::npos) << slow.failure;
  EXPECT_FALSE(said(slow, "ran past the database's statement timeout"));
  EXPECT_EQ(slow.waiting, 2);

  write("c-good.json", false);
  collection.look(link, 2);
  const Collection::Pass working = collection.look(link, 3);
  EXPECT_EQ(working.database, Collection::Database::kWorking);
  EXPECT_EQ(working.delivery.stored, 1);
  EXPECT_TRUE(said(working, "a-slow.json ran past the database's statement timeout (1 of 3 times)"));
  EXPECT_TRUE(said(working, "b-slow.json ran past the database's statement timeout (1 of 3 times)"));
  EXPECT_EQ(working.waiting, 2);
  EXPECT_FALSE(fs::exists(inbox / "rejected"));
}

INSTANTIATE_TEST_SUITE_P(Backends, CollectionTest, ::testing::Values("postgres"),
                         [](const auto &info) { return info.param; });

}  // namespace
