#include "store/record_reader.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace korvane::store {

namespace {

using nlohmann::json;

// Reads the fields of one JSON object, naming the object in every error
// ("rows[3].value: not a number").
class Fields {
 public:
  Fields(const json &object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) fail("", "not an object");
  }

  std::string text(const char *key) const {
    const json &v = at(key);
    if (!v.is_string()) fail(key, "not a string");
    return v.get<std::string>();
  }
  std::optional<std::string> text_or_null(const char *key) const {
    const json &v = at(key);
    if (v.is_null()) return std::nullopt;
    return text(key);
  }
  double number(const char *key) const {
    const json &v = at(key);
    if (!v.is_number()) fail(key, "not a number");
    return v.get<double>();
  }
  std::optional<double> number_or_null(const char *key) const {
    if (at(key).is_null()) return std::nullopt;
    return number(key);
  }
  long long integer(const char *key) const {
    const json &v = at(key);
    if (!v.is_number_integer()) fail(key, "not an integer");
    if (v.is_number_unsigned() && v.get<unsigned long long>() > 9223372036854775807ULL) fail(key, "out of range");
    return v.get<long long>();
  }
  std::optional<long long> integer_or_null(const char *key) const {
    if (at(key).is_null()) return std::nullopt;
    return integer(key);
  }
  bool boolean(const char *key) const {
    const json &v = at(key);
    if (!v.is_boolean()) fail(key, "not true or false");
    return v.get<bool>();
  }
  // An optional member kept as its JSON text.
  std::optional<std::string> json_text_if_present(const char *key, json::value_t type) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (it->type() != type) fail(key, "of the wrong type");
    return it->dump();
  }
  const json &at(const char *key) const {
    const auto it = object_.find(key);
    if (it == object_.end()) fail(key, "missing");
    return *it;
  }
  [[noreturn]] void fail(const char *key, const char *what) const {
    std::string field = where_;
    if (*key) field += (field.empty() ? "" : ".") + std::string(key);
    throw RecordError((field.empty() ? std::string("record") : field) + ": " + what);
  }

 private:
  const json &object_;
  std::string where_;
};

bool is_run_id(const std::string &id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

// YYYY-MM-DDTHH:MM:SS.mmmZ
bool is_utc_time(const std::string &t) {
  static const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (t.size() != shape.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(t[i])) != 0
                                    : t[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

RecordRow parse_row(const json &object, size_t index) {
  const Fields f(object, "rows[" + std::to_string(index) + "]");
  RecordRow row;
  row.step = f.text("step");
  row.line = f.integer("line");
  row.band = f.text("band");
  row.name = f.text("name");
  row.quantity = f.text("quantity");
  row.pcl = f.integer_or_null("pcl");
  row.level_dbm = f.number_or_null("level_dbm");
  row.value = f.number_or_null("value");
  row.value_text = f.text("value_text");
  row.unit = f.text("unit");
  row.low = f.number_or_null("low");
  row.high = f.number_or_null("high");
  row.result = f.text("result");
  row.status = f.integer_or_null("status");
  row.note = f.text("note");
  row.started = f.text("started");
  row.duration_s = f.number("duration_s");
  row.points = f.json_text_if_present("points", json::value_t::array);
  row.point_limits = f.json_text_if_present("point_limits", json::value_t::object);
  return row;
}

// The station's calibration fields (run_kind, losses, golden_check), which
// records written before them do not have.
void read_station_fields(const json &document, RunRecord &record) {
  const Fields f(document, "");
  if (document.contains("run_kind")) {
    record.run_kind = f.text("run_kind");
    if (record.run_kind != "production" && record.run_kind != "calibration" && record.run_kind != "golden-check") {
      f.fail("run_kind", "not production, calibration or golden-check");
    }
  }
  if (document.contains("losses") && !document.at("losses").is_null()) {
    record.loss_file_sha256 = Fields(document.at("losses"), "losses").text_or_null("sha256");
  }
  if (document.contains("golden_check")) record.golden_check = f.text_or_null("golden_check");
}

}  // namespace

RunRecord parse_record(const std::string &text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception &e) {  // parse_error, and out_of_range for a number like 1e400
    throw RecordError(std::string("not JSON: ") + e.what());
  }
  const Fields f(document, "");
  RunRecord record;
  record.format = f.integer("format");
  if (record.format < 1) f.fail("format", "not a known format");
  record.id = f.text("id");
  if (!is_run_id(record.id)) f.fail("id", "not 32 lowercase hex digits");
  record.tool = f.text("tool");
  record.tool_version = f.text("tool_version");
  record.library_version = f.text("library_version");
  record.station = f.text("station");
  record.resource = f.text("resource");
  record.dry_run = f.boolean("dry_run");
  record.plan = f.text("plan");
  record.plan_sha256 = f.text("plan_sha256");
  record.band = f.text("band");
  record.imei = f.text_or_null("imei");
  record.limits_file = f.text_or_null("limits_file");
  record.started = f.text("started");
  if (!is_utc_time(record.started)) f.fail("started", "not a UTC time with milliseconds");
  record.ended = f.text("ended");
  record.duration_s = f.number("duration_s");
  record.bench_estimate_s = f.number_or_null("bench_estimate_s");
  record.verdict = f.text("verdict");
  record.exit_status = f.integer("exit_status");
  const json &rows = f.at("rows");
  if (!rows.is_array()) f.fail("rows", "not an array");
  for (size_t i = 0; i < rows.size(); ++i) record.rows.push_back(parse_row(rows[i], i));
  read_station_fields(document, record);
  record.text = text;
  return record;
}

std::string compact_time(const std::string &iso_time) {
  std::string compact;
  for (char c : iso_time) {
    if (c != '-' && c != ':' && c != '.') compact += c;
  }
  return compact;
}

}  // namespace korvane::store
