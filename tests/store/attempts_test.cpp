// The attempts of a serial reserved before their runs, against real
// databases: stations at once, runs that are stored late or never.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "database.h"
#include "record_gen.h"
#include "store/store.h"

namespace {

using korvane::store::Store;

class AttemptsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db = TestDatabase::create(GetParam());
    if (!db) GTEST_SKIP() << "no PostgreSQL server: run under tests/store/with_postgres.sh";
    store = korvane::store::open_store(db->target());
  }

  // A reservation at `now` seconds past 12:00, lapsing `lasts` seconds later.
  static Store::AttemptRequest at(const std::string &run_id, int now, int lasts = 100) {
    auto time = [](int seconds) {
      char text[64];
      std::snprintf(text, sizeof text, "2026-12-22T12:%02d:%02d.000Z", seconds / 60 % 60, seconds % 60);
      return std::string(text);
    };
    return {"KV-2", run_id, "line-1", time(now), time(now + lasts)};
  }

  // The record of a failed run of KV-2 with its attempt.
  static std::string failed_run(const std::string &id, long long attempt) {
    record_gen::RunShape shape;
    shape.id = id;
    shape.fail_power = true;
    nlohmann::json record = record_gen::record_json(shape);
    record["serial"] = "KV-2";
    record["attempt"] = attempt;
    return record.dump();
  }

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Store> store;
};

// Eight stations reserve at once: each attempt number once, and each sees
// the attempts before its own under test, so that a limit of 3 lets three
// of them test.
TEST_P(AttemptsTest, StationsReservingAtOnceGetAnAttemptEachAndSeeTheOthersUnderTest) {
  constexpr int kStations = 8;
  std::vector<std::unique_ptr<Store>> stores;
  for (int i = 0; i < kStations; ++i) stores.push_back(korvane::store::open_store(db->target()));
  std::vector<Store::AttemptRequest> requests;
  for (int i = 0; i < kStations; ++i) requests.push_back(at(record_gen::random_id(), 0));
  std::vector<Store::Reservation> reservations(kStations);
  std::atomic<int> ready{0};
  std::vector<std::thread> stations;
  for (int i = 0; i < kStations; ++i) {
    stations.emplace_back([&, i] {
      ++ready;
      while (ready < kStations) std::this_thread::yield();
      reservations[i] = stores[i]->reserve_attempt(requests[i]);
    });
  }
  for (std::thread &station : stations) station.join();
  std::vector<long long> attempts;
  for (const Store::Reservation &reservation : reservations) {
    attempts.push_back(reservation.attempt);
    EXPECT_EQ(reservation.history.under_test, reservation.attempt - 1);
    EXPECT_EQ(reservation.history.runs, 0);
  }
  std::sort(attempts.begin(), attempts.end());
  EXPECT_EQ(attempts, (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A station killed mid-run, and one whose record waits in its outbox: their
// attempts keep their numbers, count as under test until they lapse and
// then block nothing; a record that arrives late ends its reservation.
TEST_P(AttemptsTest, AnAttemptWhoseRunIsNotStoredKeepsItsNumberAndLapses) {
  const std::string late = record_gen::random_id();
  struct Step {
    std::string run_id;
    int now;
    long long attempt, runs, failed, under_test;
  };
  const Step before[] = {
      {late, 0, 1, 0, 0, 0},
      {record_gen::random_id(), 10, 2, 0, 0, 1},   // the first is under test
      {record_gen::random_id(), 200, 3, 0, 0, 0},  // both lapsed: a killed station blocks nothing
  };
  for (const Step &step : before) {
    const Store::Reservation reservation = store->reserve_attempt(at(step.run_id, step.now));
    EXPECT_EQ(reservation.attempt, step.attempt) << step.now;
    EXPECT_EQ(reservation.history.under_test, step.under_test) << step.now;
  }
  // The first run's record arrives from its outbox, a FAIL of attempt 1.
  EXPECT_EQ(store->save(failed_run(late, 1)).outcome, korvane::store::SaveResult::Outcome::kStored);
  const Store::Reservation next = store->reserve_attempt(at(record_gen::random_id(), 201));
  EXPECT_EQ(next.attempt, 4);  // after the unused 2 and the 3 under test
  EXPECT_EQ(next.history.runs, 1);
  EXPECT_EQ(next.history.failed, 1);
  EXPECT_EQ(next.history.under_test, 1);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM reserved_attempts WHERE run_id = '" + late + "'"), 0);
  EXPECT_EQ(db->count("SELECT COUNT(*) FROM reserved_attempts"), 3);
}

// Runs stored before the reservations (an older station, a Windows
// station's import) count: the next attempt is past their count and their
// numbers.
TEST_P(AttemptsTest, TheNextAttemptIsPastTheRunsStoredWithoutAReservation) {
  for (long long attempt : {1, 1, 5}) ASSERT_TRUE(store->save(failed_run(record_gen::random_id(), attempt)).saved());
  const Store::Reservation reservation = store->reserve_attempt(at(record_gen::random_id(), 0));
  EXPECT_EQ(reservation.attempt, 6);
  EXPECT_EQ(reservation.history.failed, 3);
  EXPECT_EQ(store->reserve_attempt(at(record_gen::random_id(), 0)).attempt, 7);
}

INSTANTIATE_TEST_SUITE_P(Backends, AttemptsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto &info) { return info.param; });

// What the station flags a serial read with another IMEI by: the IMEIs its
// stored runs read, oldest first, each once, through every client.
class SerialImeisTest : public AttemptsTest {};

TEST_P(SerialImeisTest, TheSerialsRunsGiveTheirImeisOldestFirstEachOnce) {
  struct Run {
    const char *started;
    std::optional<std::string> imei;
    const char *serial;
  };
  const Run runs[] = {{"2026-12-22T11:20:00.000Z", "351234 05 012345 01", "KV-2"},
                      {"2026-12-22T11:10:00.000Z", "351234 05 099999 02", "KV-2"},  // stored later, run before
                      {"2026-12-22T11:30:00.000Z", "351234 05 099999 02", "KV-2"},
                      {"2026-12-22T11:40:00.000Z", std::nullopt, "KV-2"},  // no IMEI read
                      {"2026-12-22T11:00:00.000Z", "351234 05 077777 03", "KV-3"}};
  for (const Run &run : runs) {
    record_gen::RunShape shape;
    shape.started = run.started;
    shape.imei = run.imei;
    nlohmann::json record = record_gen::record_json(shape);
    record["serial"] = run.serial;
    ASSERT_TRUE(store->save(record.dump()).saved());
  }
  EXPECT_EQ(store->history("KV-2", false).imeis,
            (std::vector<std::string>{"351234 05 099999 02", "351234 05 012345 01"}));
  EXPECT_EQ(store->reserve_attempt(at(record_gen::random_id(), 0)).history.imeis,
            (std::vector<std::string>{"351234 05 099999 02", "351234 05 012345 01"}));
  EXPECT_TRUE(store->history("KV-9", false).imeis.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, SerialImeisTest, ::testing::ValuesIn(kTestBackends),
                         [](const auto &info) { return info.param; });

}  // namespace
