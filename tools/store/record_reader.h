// A run record (format 1 and later, which only add fields) read from its JSON
// text into the values the results database keeps in its columns. The text
// itself is kept too, as received.
#ifndef KORVANE_TOOLS_STORE_RECORD_READER_H
#define KORVANE_TOOLS_STORE_RECORD_READER_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::store {

// The text is not a run record: not JSON, or a field missing or of the wrong type.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordRow {
  std::string step;
  long long line = 0;
  std::string band;
  std::string name;
  std::string quantity;
  std::optional<long long> pcl;
  std::optional<double> level_dbm;
  std::optional<double> value;
  std::string value_text;
  std::string unit;
  std::optional<double> low;
  std::optional<double> high;
  std::string result;
  std::optional<long long> status;
  std::string note;
  std::string started;
  double duration_s = 0.0;
  std::optional<std::string> points;        // sensitivity rows: the JSON array as text
  std::optional<std::string> point_limits;  // sensitivity rows: the JSON object as text
};

struct RunRecord {
  long long format = 0;
  std::string id;
  std::string tool;
  std::string tool_version;
  std::string library_version;
  std::string station;
  std::string resource;
  bool dry_run = false;
  std::string plan;
  std::string plan_sha256;
  std::string band;
  std::optional<std::string> imei;
  std::optional<std::string> limits_file;
  std::string started;
  std::string ended;
  double duration_s = 0.0;
  std::optional<double> bench_estimate_s;
  std::string verdict;
  long long exit_status = 0;
  std::vector<RecordRow> rows;
  // The station's calibration; records without these fields are production runs.
  std::string run_kind = "production";
  std::optional<std::string> loss_file_sha256;
  std::optional<std::string> golden_check;
  std::string text;  // the whole record as received
};

// Throws RecordError naming the field at fault. The id must be 32 lowercase
// hex digits and `started` a UTC time with milliseconds, since both name the
// record's file in an outbox.
RunRecord parse_record(const std::string &text);

// "2026-12-22T11:16:25.123Z" -> "20261222T111625123Z": sorts as the time does.
std::string compact_time(const std::string &iso_time);

}  // namespace korvane::store

#endif
