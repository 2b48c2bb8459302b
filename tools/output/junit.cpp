#include "output/junit.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "record/record_format.h"
#include "util/utc_time.h"
#include "util/utf8.h"

namespace korvane::output {

using result::Row;
using result::RunInfo;
using result::Verdict;
using result::kNotRunNote;
using result::verdict_name;
using util::utc_iso8601;
using util::valid_utf8;

namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD";

// XML character data (xml_text); in an element's content a tab and a line
// feed stay as they are, for people who read the file.
std::string escaped(std::string_view text, bool in_attribute) {
  std::string xml;
  const std::string valid = valid_utf8(text);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    switch (c) {
      case '&': xml += "&amp;"; break;
      case '<': xml += "&lt;"; break;
      case '>': xml += "&gt;"; break;
      case '"': xml += "&quot;"; break;
      case '\'': xml += "&apos;"; break;
      case '\t': xml += in_attribute ? "&#9;" : "\t"; break;
      case '\n': xml += in_attribute ? "&#10;" : "\n"; break;
      case '\r': xml += "&#13;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          xml += kReplacement;
        } else if (valid.compare(i, 3, "\xEF\xBF\xBE") == 0 || valid.compare(i, 3, "\xEF\xBF\xBF") == 0) {
          xml += kReplacement;  // U+FFFE, U+FFFF
          i += 2;
        } else {
          xml += c;
        }
    }
  }
  return xml;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) && value > 0 ? value : 0.0);
  return text;
}

std::string number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", *value);
  return text;
}

std::string attribute(const char *name, std::string_view value) {
  return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
}

// "bench" for "plans/bench.plan", "default" for the default plan: the first
// part of every test case's class name, without dots (Jenkins splits a class
// name into package and class at its last dot).
std::string plan_name(const Report &report) {
  std::string name = report.plan;
  if (name == "default plan") return "default";
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  for (char &c : name) {
    if (c == '.') c = '_';
  }
  return name.empty() ? "plan" : name;
}

// The band a row was measured on, else the step's keyword, else the
// program itself (its own rows: open, close).
std::string group_of(const Row &row) {
  if (!row.band.empty()) return row.band;
  if (!row.step.empty()) return row.step.substr(0, row.step.find(' '));
  return record::kToolName;
}

// What a reader of the CI report needs to see of a row besides its result.
std::string details(const Row &row) {
  std::string text = "value: " + (row.value_text.empty() ? std::string("-") : row.value_text) + "\n";
  text += "limits: " + (row.limits.empty() ? std::string("-") : row.limits) + "\n";
  // One plan measures the same name on several channels.
  if (row.arfcn) text += "channel: " + std::to_string(*row.arfcn) + "\n";
  text += "status: " + (row.status ? std::to_string(*row.status) : std::string("-")) + "\n";
  if (row.line > 0) text += "plan line " + std::to_string(row.line) + ": " + row.step + "\n";
  if (!row.note.empty()) text += "note: " + row.note + "\n";
  return text;
}

// How a CI server is to see a row: the step a stop interrupted is an error
// (the run did not finish: it must not show green), the steps it left unrun
// are skipped.
const char *element_of(const Row &row) {
  switch (row.verdict) {
    case Verdict::kPass: return nullptr;
    case Verdict::kFail: return "failure";
    case Verdict::kError: return "error";
    case Verdict::kSkipped: return "skipped";
    case Verdict::kAborted: return row.note == kNotRunNote ? "skipped" : "error";
    case Verdict::kRework:
    case Verdict::kRefused: return nullptr;  // a run's verdict, no row's
  }
  return nullptr;
}

}  // namespace

std::string xml_text(std::string_view text) { return escaped(text, true); }

void write_junit(const Report &report, std::ostream &out) {
  int failures = 0, errors = 0, skipped = 0;
  for (const Row &row : report.rows) {
    const std::string_view element = element_of(row) ? element_of(row) : "";
    failures += element == "failure";
    errors += element == "error";
    skipped += element == "skipped";
  }
  const RunInfo &info = report.info;
  const std::string tests = std::to_string(report.rows.size());
  const std::string counts = attribute("tests", tests) + attribute("failures", std::to_string(failures)) +
                             attribute("errors", std::to_string(errors)) +
                             attribute("skipped", std::to_string(skipped)) + attribute("time", seconds(report.elapsed));
  // The schema's timestamp has no zone and no fraction: it is UTC.
  const std::string timestamp = utc_iso8601(info.started_unix).substr(0, 19);

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites" << attribute("name", record::kToolName) << counts << ">\n"
      << "  <testsuite" << attribute("name", report.plan) << counts << attribute("timestamp", timestamp)
      << attribute("hostname", info.station) << ">\n"
      << "    <properties>\n";
  const std::vector<std::pair<const char *, std::string>> properties{
      {"id", info.id},
      {"tool_version", info.tool_version},
      {"library_version", info.library_version},
      {"resource", report.resource},
      {"plan_sha256", info.plan_sha256},
      {"band", report.band},
      {"imei", info.imei.value_or("")},
      {"limits_file", info.limits_file.value_or("")},
      {"dry_run", info.dry_run ? "true" : "false"},
      {"bench_estimate_s", number(info.bench_estimate_s)},
      {"started", utc_iso8601(info.started_unix)},
      {"ended", utc_iso8601(info.started_unix + report.elapsed)},
      {"verdict", verdict_name(report.verdict())},
      {"exit_status", std::to_string(report.exit_status())},
      {"serial", info.serial.value_or("")},
      {"attempt", info.attempt ? std::to_string(*info.attempt) : ""},
      {"operator", info.operator_name.value_or("")},
  };
  for (const auto &[name, value] : properties) {
    out << "      <property" << attribute("name", name) << attribute("value", value) << "/>\n";
  }
  out << "    </properties>\n";

  const std::string plan = plan_name(report);
  for (const Row &row : report.rows) {
    out << "    <testcase" << attribute("classname", plan + "." + group_of(row)) << attribute("name", row.name)
        << attribute("time", seconds(row.elapsed - row.started)) << ">\n";
    if (const char *element = element_of(row)) {
      out << "      <" << element << attribute("message", row.note);
      if (std::string_view(element) != "skipped") out << attribute("type", verdict_name(row.verdict));
      out << "/>\n";
    }
    out << "      <system-out>" << escaped(details(row), false) << "</system-out>\n"
        << "    </testcase>\n";
  }
  out << "  </testsuite>\n"
      << "</testsuites>\n";
}

}  // namespace korvane::output
