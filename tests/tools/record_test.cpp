// The run record's writer against the results store's reader: both go
// through the one list of the record's fields (record/record_format.h). The
// files themselves are read back by independent parsers (test_outputs.py).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/record_writer.h"
#include "store/record_reader.h"

namespace {

using korvane::result::Report;
using korvane::result::Row;
using korvane::result::Verdict;

// Every kind of field: texts to be made valid, nulls, a number that is not
// finite, a sensitivity row with its points and limits.
Report sample_run() {
  Report report;
  report.resource = "SIM";
  report.band = "dcs1800";
  report.plan = "plans/b\xE9nch.plan";
  report.info.id = "0123456789abcdef0123456789abcdef";
  report.info.tool_version = "1.1.0";
  report.info.library_version = "1.0.0";
  report.info.station = "bench \"7\"\n";
  report.info.plan_sha256 = std::string(64, 'a');
  report.info.imei = "123456 78 901234 56";
  report.info.dry_run = true;
  report.info.bench_estimate_s = 12.5;
  report.info.started_unix = 1797938185.123;
  report.elapsed = 9.25;
  Row power;
  power.line = 3;
  power.step = "power 0";
  power.band = "DCS1800";
  power.name = "power PCL 0";
  power.quantity = "power";
  power.pcl = 0;
  power.value = 29.5;
  power.low = 28.0;
  power.high = std::numeric_limits<double>::infinity();
  power.status = -3;
  power.note = "\x01\xFF";
  power.started = 1.0;
  power.elapsed = 2.5;
  report.rows.push_back(power);
  Row sensitivity;
  sensitivity.line = 4;
  sensitivity.name = sensitivity.quantity = "sensitivity";
  sensitivity.verdict = Verdict::kFail;
  sensitivity.value = std::nan("");
  sensitivity.points = {{-100.0, 0.1, 0.5, 0.0}, {-102.0, std::nullopt, 2.5, std::nan("")}};
  sensitivity.point_class_ib_high = 0.4;
  sensitivity.point_fer_high = 0.1;
  sensitivity.started = 2.5;
  sensitivity.elapsed = 9.0;
  report.rows.push_back(sensitivity);
  return report;
}

// What the reader makes of a record, written again, is the record: no field
// is lost, renamed or re-typed between the two.
TEST(RecordTest, TheStoreReadsEveryFieldTheWriterWrites) {
  const std::string text = korvane::output::record_json(korvane::output::run_record(sample_run()));
  const korvane::store::RunRecord read = korvane::store::parse_record(text);
  EXPECT_EQ(korvane::output::record_json(read), text);
  EXPECT_EQ(read.text, text);

  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.plan, "plans/b\xEF\xBF\xBDnch.plan");
  EXPECT_EQ(read.rows[0].note, "\x01\xEF\xBF\xBD");
  EXPECT_EQ(read.rows[0].high, std::nullopt);
  EXPECT_EQ(read.rows[0].points, std::nullopt);
  EXPECT_EQ(read.rows[1].value, std::nullopt);
  ASSERT_TRUE(read.rows[1].points && read.rows[1].point_limits);
  EXPECT_EQ(nlohmann::json::parse(*read.rows[1].points)[1],
            nlohmann::json({{"level_dbm", -102.0}, {"class_ib", nullptr}, {"class_ii", 2.5}, {"fer", nullptr}}));
  EXPECT_EQ(nlohmann::json::parse(*read.rows[1].point_limits),
            nlohmann::json({{"class_ib", 0.4}, {"class_ii", nullptr}, {"fer", 0.1}}));
}

// The points of a sensitivity search are kept as their JSON text, but read
// field by field like the rest.
TEST(RecordTest, TheStoreChecksTheSensitivityPoints) {
  struct Case {
    std::function<void(nlohmann::json &)> change;
    const char *reason;
  };
  const Case cases[] = {
      {[](auto &row) { row["points"][1]["fer"] = "0.1"; }, "rows[1].points[1].fer: not a number"},
      {[](auto &row) { row["points"][0].erase("level_dbm"); }, "rows[1].points[0].level_dbm: missing"},
      {[](auto &row) { row["points"][0] = 3; }, "rows[1].points[0]: not an object"},
      {[](auto &row) { row["point_limits"].erase("class_ii"); }, "rows[1].point_limits.class_ii: missing"},
  };
  const std::string text = korvane::output::record_json(korvane::output::run_record(sample_run()));
  for (const Case &c : cases) {
    nlohmann::json record = nlohmann::json::parse(text);
    c.change(record["rows"][1]);
    try {
      korvane::store::parse_record(record.dump());
      ADD_FAILURE() << c.reason << ": taken as a run record";
    } catch (const korvane::store::RecordError &e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
}

// Records as other programs may write them read as a parsed document says:
// spaced out (the points' text is the compact one all the same), members in
// another order, a key given twice (its last value, at its first place).
TEST(RecordTest, TheStoreReadsRecordsAsAParsedDocumentHasThem) {
  const std::string written = korvane::output::record_json(korvane::output::run_record(sample_run()));
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(written);

  const korvane::store::RunRecord spaced = korvane::store::parse_record(parsed.dump(2));
  EXPECT_EQ(korvane::output::record_json(spaced), written);
  EXPECT_EQ(spaced.text, parsed.dump(2));

  std::vector<std::string> keys;
  for (const auto &item : parsed.items()) keys.insert(keys.begin(), item.key());
  nlohmann::ordered_json reversed = nlohmann::ordered_json::object();
  for (const std::string &key : keys) reversed[key] = parsed[key];
  EXPECT_EQ(korvane::output::record_json(korvane::store::parse_record(reversed.dump())), written);

  std::string twice = written;
  const std::string station = "\"station\":";
  twice.insert(twice.find(station) + station.size(), "\"first\"," + station);
  const std::string fer = "\"fer\":";
  twice.insert(twice.find(fer) + fer.size(), "7.5," + fer);
  const nlohmann::ordered_json twice_parsed = nlohmann::ordered_json::parse(twice);
  const korvane::store::RunRecord read = korvane::store::parse_record(twice);
  EXPECT_EQ(read.station, twice_parsed["station"]);
  EXPECT_NE(read.station, "first");
  EXPECT_EQ(read.rows[1].points, twice_parsed["rows"][1]["points"].dump());
}

TEST(RecordTest, TheStoreSaysWhyATextIsNoJson) {
  const std::string written = korvane::output::record_json(korvane::output::run_record(sample_run()));
  for (const auto &[text, why] : {std::pair<std::string, std::string>{"", "not JSON: "},
                                  {written.substr(0, written.rfind('}')), "not JSON: "},
                                  {written + "{}", "not JSON: "},
                                  {"[1e400]", "number overflow"},
                                  {"\"\xFF\"", "invalid string"},
                                  {"[1, 2]", "record: not an object"}}) {
    try {
      korvane::store::parse_record(text);
      ADD_FAILURE() << text << ": taken as a run record";
    } catch (const korvane::store::RecordError &e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
}

TEST(RecordTest, RunIdsAre128RandomBitsInHex) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const std::string id = korvane::output::new_run_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

}  // namespace
