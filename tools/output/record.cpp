#include "output/record.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "util/utc_time.h"
#include "util/utf8.h"

namespace korvane::run {

using util::utc_iso8601;
using util::valid_utf8;

namespace {

// Shortest of 15 or 17 significant digits that reads back as the same double.
std::string json_number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", *value);
  if (std::strtod(text, nullptr) != *value) std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

template <typename Integer>
std::string json_integer(const std::optional<Integer> &value) {
  return value ? std::to_string(*value) : "null";
}

std::string json_text(const std::optional<std::string> &text) { return text ? json_string(*text) : "null"; }

void write_row(const Row &row, double started_unix, std::ostream &out) {
  out << "{\"step\": " << json_string(row.step) << ", \"line\": " << row.line
      << ", \"band\": " << json_string(row.band) << ", \"name\": " << json_string(row.name)
      << ", \"quantity\": " << json_string(row.quantity) << ", \"pcl\": " << json_integer(row.pcl)
      << ", \"level_dbm\": " << json_number(row.level_dbm) << ", \"value\": " << json_number(row.value)
      << ", \"value_text\": " << json_string(row.value_text) << ", \"unit\": " << json_string(row.unit)
      << ", \"low\": " << json_number(row.low) << ", \"high\": " << json_number(row.high)
      << ", \"result\": " << json_string(verdict_name(row.verdict)) << ", \"status\": " << json_integer(row.status)
      << ", \"note\": " << json_string(row.note) << ", \"started\": " << json_string(utc_iso8601(started_unix + row.started))
      << ", \"duration_s\": " << json_number(row.elapsed - row.started);
  if (row.quantity == "sensitivity") {
    out << ", \"points\": [";
    for (std::size_t i = 0; i < row.points.size(); ++i) {
      const SensitivityPoint &p = row.points[i];
      out << (i == 0 ? "" : ", ") << "{\"level_dbm\": " << json_number(p.level_dbm)
          << ", \"class_ib\": " << json_number(p.class_ib) << ", \"class_ii\": " << json_number(p.class_ii)
          << ", \"fer\": " << json_number(p.fer) << "}";
    }
    out << "], \"point_limits\": {\"class_ib\": " << json_number(row.point_class_ib_high)
        << ", \"class_ii\": " << json_number(row.point_class_ii_high)
        << ", \"fer\": " << json_number(row.point_fer_high) << "}";
  }
  out << "}";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : valid_utf8(text)) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string new_run_id() {
  std::random_device source;
  std::string id;
  for (int word = 0; word < 4; ++word) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(source() & 0xFFFFFFFFu));
    id += hex;
  }
  return id;
}

void write_record(const Report &report, std::ostream &out) {
  const RunInfo &info = report.info;
  out << "{\n"
      << "  \"format\": " << kRecordFormat << ",\n"
      << "  \"id\": " << json_string(info.id) << ",\n"
      << "  \"tool\": " << json_string(kToolName) << ",\n"
      << "  \"tool_version\": " << json_string(info.tool_version) << ",\n"
      << "  \"library_version\": " << json_string(info.library_version) << ",\n"
      << "  \"station\": " << json_string(info.station) << ",\n"
      << "  \"resource\": " << json_string(report.resource) << ",\n"
      << "  \"dry_run\": " << (info.dry_run ? "true" : "false") << ",\n"
      << "  \"plan\": " << json_string(report.plan) << ",\n"
      << "  \"plan_sha256\": " << json_string(info.plan_sha256) << ",\n"
      << "  \"band\": " << json_string(report.band) << ",\n"
      << "  \"imei\": " << json_text(info.imei) << ",\n"
      << "  \"limits_file\": " << json_text(info.limits_file) << ",\n"
      << "  \"started\": " << json_string(utc_iso8601(info.started_unix)) << ",\n"
      << "  \"ended\": " << json_string(utc_iso8601(info.started_unix + report.elapsed)) << ",\n"
      << "  \"duration_s\": " << json_number(report.elapsed) << ",\n"
      << "  \"bench_estimate_s\": " << json_number(info.bench_estimate_s) << ",\n"
      << "  \"verdict\": " << json_string(verdict_name(report.verdict())) << ",\n"
      << "  \"exit_status\": " << report.exit_status() << ",\n"
      << "  \"rows\": [";
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    out << (i == 0 ? "\n    " : ",\n    ");
    write_row(report.rows[i], info.started_unix, out);
  }
  out << (report.rows.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

}  // namespace korvane::run
