#include "store/record_check.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "store/store.h"

namespace korvane::store {

namespace {

constexpr int kMaxNesting = 32;
constexpr size_t kMaxIndexedText = 1000;

// Follows a JSON text's nesting as it is read, building nothing, and stops
// the read when it goes deeper than kMaxNesting. A text that is no JSON is
// read as far as it goes: parse_record says why it is not.
class NestingCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool too_deep() const { return too_deep_; }

  bool start_object(std::size_t) override { return enter(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool key(string_t &) override { return true; }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

 private:
  bool enter() {
    too_deep_ = ++depth_ > kMaxNesting;
    return !too_deep_;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool too_deep_ = false;
};

// Size and nesting, before the text is parsed into values: a parser's
// memory and stack are bounded by them.
std::string why_not_readable(const std::string &text) {
  if (static_cast<long long>(text.size()) > kMaxRecordBytes) {
    return "record: " + std::to_string(text.size()) + " bytes, more than the " +
           std::to_string(kMaxRecordBytes) + " a record may have";
  }
  NestingCheck nesting;
  nlohmann::json::sax_parse(text, &nesting);
  return nesting.too_deep() ? "record: nested deeper than " + std::to_string(kMaxNesting) : "";
}

// What one database would take and the other would not.
class ValueCheck {
 public:
  void integer(const std::string &field, long long value) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      fail(field, std::to_string(value) + " is out of the range of a 32-bit integer column");
    }
  }
  void integer(const std::string &field, const std::optional<long long> &value) {
    if (value) integer(field, *value);
  }
  void text(const std::string &field, const std::string &value, bool indexed = false) {
    if (value.find('\0') != std::string::npos) fail(field, "holds U+0000, which a PostgreSQL text cannot hold");
    if (indexed && value.size() > kMaxIndexedText) {
      fail(field, std::to_string(value.size()) + " bytes, more than the " + std::to_string(kMaxIndexedText) +
                      " of an indexed column");
    }
  }
  void text(const std::string &field, const std::optional<std::string> &value, bool indexed = false) {
    if (value) text(field, *value, indexed);
  }
  const std::string &reason() const { return reason_; }

 private:
  void fail(const std::string &field, const std::string &why) {
    if (reason_.empty()) reason_ = field + ": " + why;
  }
  std::string reason_;
};

std::string why_not_held(const RunRecord &run) {
  ValueCheck check;
  check.integer("format", run.format);
  check.integer("exit_status", run.exit_status);
  for (const auto &[field, value] :
       {std::pair<const char *, const std::string *>{"tool", &run.tool}, {"tool_version", &run.tool_version},
        {"library_version", &run.library_version}, {"resource", &run.resource}, {"plan", &run.plan},
        {"plan_sha256", &run.plan_sha256}, {"band", &run.band}, {"ended", &run.ended}}) {
    check.text(field, *value);
  }
  check.text("station", run.station, true);
  check.text("verdict", run.verdict, true);
  check.text("imei", run.imei, true);
  check.text("serial", run.serial, true);
  check.integer("attempt", run.attempt);
  check.text("operator", run.operator_name, true);
  check.text("refused", run.refused);
  check.text("limits_file", run.limits_file);
  check.text("run_kind", run.run_kind, true);
  check.text("golden_check", run.golden_check);
  for (size_t i = 0; i < run.rows.size(); ++i) {
    const RecordRow &row = run.rows[i];
    const std::string at = "rows[" + std::to_string(i) + "].";
    check.integer(at + "line", row.line);
    check.integer(at + "pcl", row.pcl);
    check.integer(at + "arfcn", row.arfcn);
    check.integer(at + "status", row.status);
    for (const auto &[field, value] :
         {std::pair<const char *, const std::string *>{"step", &row.step}, {"band", &row.band},
          {"name", &row.name}, {"quantity", &row.quantity}, {"value_text", &row.value_text},
          {"unit", &row.unit}, {"result", &row.result}, {"note", &row.note}, {"started", &row.started}}) {
      check.text(at + field, *value);
    }
  }
  return check.reason();
}

}  // namespace

RunRecord storable_record(const std::string &text) {
  if (const std::string why = why_not_readable(text); !why.empty()) throw RecordError(why);
  RunRecord run = parse_record(text);
  if (const std::string why = why_not_held(run); !why.empty()) throw RecordError(why);
  return run;
}


std::string why_not_storable(const std::string &text) {
  try {
    storable_record(text);
    return "";
  } catch (const RecordError &e) {
    return e.what();
  }
}

}  // namespace korvane::store
