// The line's figures a station compares its session with, read from a real
// database (an SQLite file, and PostgreSQL under with_postgres.sh): the
// first-pass yield and the median durations of the runs of one kind that
// started within a span of hours.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "database.h"
#include "record_gen.h"
#include "store/store.h"

namespace {

using korvane::store::Store;
using Kind = Store::RunKind;

struct StoredRun {
  const char *started;
  const char *verdict;
  const char *serial;  // nullptr: none; the run is known by its IMEI
  int attempt;         // 0: unknown
  const char *imei;
  Kind kind;
  double run_s;    // the whole run's duration
  double power_s;  // its PCL 5 row's
  bool power_aborted;
};

class LineFiguresTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db = TestDatabase::create(GetParam());
    if (!db) GTEST_SKIP() << "no PostgreSQL server: run under tests/store/with_postgres.sh";
    store = korvane::store::open_store(db->target());
    // The span is 10:00 to 11:00; every run is a dry run but for the last two.
    const StoredRun runs[] = {
        {"2026-12-22T10:00:00.000Z", "PASS", nullptr, 0, "I1", Kind::kDry, 10, 0.3, false},  // the span's first
        {"2026-12-22T10:10:00.000Z", "FAIL", "KV-1", 1, "I2", Kind::kDry, 20, 0.1, false},
        {"2026-12-22T10:20:00.000Z", "ABORTED", "KV-1", 2, "I2", Kind::kDry, 1, 0.2, false},  // KV-1 again
        {"2026-12-22T10:25:00.000Z", "PASS", "KV-2", 2, "I3", Kind::kDry, 40, 0.4, false},  // tested elsewhere before
        {"2026-12-22T10:30:00.000Z", "REWORK", "KV-3", 4, "I4", Kind::kDry, 90, 9.0, false},  // refused: no run
        {"2026-12-22T10:40:00.000Z", "PASS", nullptr, 0, "I1", Kind::kDry, 50, 0.01, true},  // I1 again
        {"2026-12-22T09:59:59.999Z", "FAIL", nullptr, 0, "I5", Kind::kDry, 90, 9.0, false},  // before
        {"2026-12-22T11:00:00.000Z", "FAIL", nullptr, 0, "I6", Kind::kDry, 60, 0.6, false},  // the span's last
        {"2026-12-22T11:00:00.001Z", "PASS", nullptr, 0, "I7", Kind::kDry, 90, 0.05, false},  // after
        {"2026-12-22T10:15:00.000Z", "PASS", nullptr, 0, "I8", Kind::kBench, 90, 9.0, false},
        // Stopped runs count in no handset: KV-4's first counted run is its pass, I10 is no handset.
        {"2026-12-22T10:05:00.000Z", "ABORTED", "KV-4", 1, "I11", Kind::kBench, 3, 0.1, true},
        {"2026-12-22T10:35:00.000Z", "PASS", "KV-4", 0, "I11", Kind::kBench, 90, 9.0, false},
        {"2026-12-22T10:45:00.000Z", "ABORTED", nullptr, 0, "I10", Kind::kBench, 3, 0.1, true},
        {"2026-12-22T10:15:00.000Z", "FAIL", nullptr, 0, "I9", Kind::kSimulated, 90, 9.0, false},
    };
    for (const StoredRun &run : runs) ASSERT_TRUE(store->save(record(run)).saved());
  }

  static std::string record(const StoredRun &run) {
    record_gen::RunShape shape;
    shape.started = run.started;
    shape.imei = run.imei;
    nlohmann::json record = record_gen::record_json(shape);
    record["verdict"] = run.verdict;
    if (run.serial) record["serial"] = run.serial;
    if (run.attempt) record["attempt"] = run.attempt;
    record["dry_run"] = run.kind == Kind::kDry;
    record["resource"] = run.kind == Kind::kBench ? "GPIB0::14::INSTR" : "sim::scenario=poor-receiver";
    record["duration_s"] = run.run_s;
    for (auto &row : record["rows"]) {
      if (row["name"] != "power PCL 5") continue;
      row["duration_s"] = run.power_s;
      if (run.power_aborted) row["result"] = "ABORTED";
    }
    return record.dump();
  }

  static Store::LineSpan span(Kind kind) { return {"2026-12-22T10:00:00.000Z", "2026-12-22T11:00:00.000Z", kind}; }

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Store> store;
};

TEST_P(LineFiguresTest, FirstPassYieldOfTheHandsetsFirstAttemptedWithinTheSpan) {
  // I1's first run passed, KV-1's failed, I6's failed; KV-2 was attempted
  // before, KV-3 refused, the runs before and after the span are left out.
  // On the bench, I8 and KV-4 (whose stopped run is none) passed.
  const Store::FirstPass dry = store->line_first_pass(span(Kind::kDry));
  EXPECT_EQ(dry.handsets, 3);
  EXPECT_EQ(dry.passed, 1);
  const Store::FirstPass bench = store->line_first_pass(span(Kind::kBench));
  EXPECT_EQ(std::pair(bench.handsets, bench.passed), std::pair(2LL, 2LL));
  const Store::FirstPass simulated = store->line_first_pass(span(Kind::kSimulated));
  EXPECT_EQ(std::pair(simulated.handsets, simulated.passed), std::pair(1LL, 0LL));
}

TEST_P(LineFiguresTest, MedianDurationsOfWhatRanToItsEnd) {
  // The PCL 5 rows 0.1, 0.2, 0.3, 0.4 and 0.6 s (the one a stop cut short is
  // left out); the whole runs 10, 20, 40, 50 and 60 s (the aborted run left out).
  EXPECT_EQ(store->line_median_duration(span(Kind::kDry), "GSM900", "power PCL 5"), 0.3);
  EXPECT_EQ(store->line_median_duration(span(Kind::kDry), "", ""), 40.0);
  EXPECT_EQ(store->line_median_duration(span(Kind::kBench), "GSM900", "power PCL 5"), 9.0);
  EXPECT_EQ(store->line_median_duration(span(Kind::kDry), "DCS1800", "power PCL 5"), std::nullopt);
  // Of an even number, the lower middle one: with the run after 11:00, 0.05 s.
  Store::LineSpan later = span(Kind::kDry);
  later.until = "2026-12-22T12:00:00.000Z";
  EXPECT_EQ(store->line_median_duration(later, "GSM900", "power PCL 5"), 0.2);
}

INSTANTIATE_TEST_SUITE_P(Backends, LineFiguresTest, ::testing::ValuesIn(kTestBackends),
                         [](const auto &info) { return info.param; });

}  // namespace
