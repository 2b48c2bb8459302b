#include "store/record_check.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "store/store.h"

namespace korvane::store {

namespace {

constexpr int kMaxNesting = 32;
constexpr size_t kMaxIndexedText = 1000;

// Size and nesting, before the text is parsed into values: a parser's
// memory and stack are bounded by them. The nesting is that of the brackets
// outside strings, which no parser of the text goes deeper than, whether
// the text is JSON or not (parse_record says why it is not); counted byte
// by byte, which costs a tenth of a parse.
std::string why_not_readable(const std::string &text) {
  if (static_cast<long long>(text.size()) > kMaxRecordBytes) {
    return "record: " + std::to_string(text.size()) + " bytes, more than the " +
           std::to_string(kMaxRecordBytes) + " a record may have";
  }
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return "record: nested deeper than " + std::to_string(kMaxNesting);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return "";
}

// What one database would take and the other would not.
class ValueCheck {
 public:
  // The fields that follow are those of rows[row] (the run's own: none).
  void of_row(std::optional<size_t> row) { row_ = row; }
  void integer(const char *field, long long value) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      fail(field, std::to_string(value) + " is out of the range of a 32-bit integer column");
    }
  }
  void integer(const char *field, const std::optional<long long> &value) {
    if (value) integer(field, *value);
  }
  void text(const char *field, const std::string &value, bool indexed = false) {
    if (value.find('\0') != std::string::npos) fail(field, "holds U+0000, which a PostgreSQL text cannot hold");
    if (indexed && value.size() > kMaxIndexedText) {
      fail(field, std::to_string(value.size()) + " bytes, more than the " + std::to_string(kMaxIndexedText) +
                      " of an indexed column");
    }
  }
  void text(const char *field, const std::optional<std::string> &value, bool indexed = false) {
    if (value) text(field, *value, indexed);
  }
  const std::string &reason() const { return reason_; }

 private:
  // The field's name is made only for a reason: most records have none.
  void fail(const char *field, const std::string &why) {
    if (!reason_.empty()) return;
    reason_ = (row_ ? "rows[" + std::to_string(*row_) + "]." : std::string()) + field + ": " + why;
  }
  std::optional<size_t> row_;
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
  check.integer("seed", run.seed);
  for (const std::string &imei : run.earlier_imeis) check.text("earlier_imeis", imei);
  check.text("operator", run.operator_name, true);
  check.text("refused", run.refused);
  check.text("limits_file", run.limits_file);
  check.text("run_kind", run.run_kind, true);
  check.text("golden_check", run.golden_check);
  for (size_t i = 0; i < run.rows.size(); ++i) {
    const RecordRow &row = run.rows[i];
    check.of_row(i);
    check.integer("line", row.line);
    check.integer("pcl", row.pcl);
    check.integer("arfcn", row.arfcn);
    check.integer("status", row.status);
    for (const auto &[field, value] :
         {std::pair<const char *, const std::string *>{"step", &row.step}, {"band", &row.band},
          {"name", &row.name}, {"quantity", &row.quantity}, {"value_text", &row.value_text},
          {"unit", &row.unit}, {"result", &row.result}, {"note", &row.note}, {"started", &row.started}}) {
      check.text(field, *value);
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

void check_storable(const RunRecord &run) {
  if (const std::string why = why_not_readable(run.text); !why.empty()) throw RecordError(why);
  if (const std::string why = why_not_held(run); !why.empty()) throw RecordError(why);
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
