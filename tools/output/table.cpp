#include "output/table.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <vector>

namespace korvane::output {

using result::Row;
using result::Verdict;
using result::verdict_name;

namespace {

// A row without a status shows "-", which keeps it apart from a status of 0.
std::string status_text(const Row &row) { return row.status ? std::to_string(*row.status) : "-"; }

std::string count_of(const Report &report, Verdict verdict) {
  const auto n = std::count_if(report.rows.begin(), report.rows.end(),
                               [verdict](const Row &row) { return row.verdict == verdict; });
  return std::to_string(n);
}

// The rows that decide the verdict, named for the summary line.
std::string deciding_rows(const Report &report) {
  const Verdict verdict = report.verdict();
  std::string names;
  for (const Row &row : report.rows) {
    // Only rows with the run's own verdict are named: in a failed run, rows that ended in an error
    // are counted in the summary but not listed here.
    if (row.verdict != verdict) continue;
    names += (names.empty() ? "" : ", ") + row.name;
  }
  return names;
}

// "failed: power PCL 5", "stopped at call 3: stopped by SIGINT".
std::string verdict_detail(const Report &report) {
  switch (report.verdict()) {
    case Verdict::kPass: return "";
    case Verdict::kFail: return "failed: " + deciding_rows(report);
    case Verdict::kRework: return report.rework;
    case Verdict::kRefused: return report.refused;
    case Verdict::kAborted:
      return report.stopped_at.empty() ? report.stop_reason : "stopped at " + report.stopped_at + ": " + report.stop_reason;
    default: return "errors: " + deciding_rows(report);
  }
}

}  // namespace

void print_table(const Report &report, std::ostream &out) {
  const std::array<std::string, 6> header{"Step", "Value", "Limits", "Result", "Status", "Note"};
  std::vector<std::array<std::string, 6>> lines;
  for (const Row &row : report.rows) {
    lines.push_back({row.name, row.value_text.empty() ? "-" : row.value_text,
                     row.limits.empty() ? "-" : row.limits, verdict_name(row.verdict),
                     status_text(row), row.note});
  }
  std::array<std::size_t, 6> width{};
  for (std::size_t c = 0; c < width.size(); ++c) {
    width[c] = header[c].size();
    for (const auto &line : lines) width[c] = std::max(width[c], line[c].size());
  }
  auto print = [&](const std::array<std::string, 6> &cells) {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::string cell = cells[c];
      if (c + 1 < cells.size()) cell.resize(width[c] + 2, ' ');
      text += cell;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  out << '\n';
  if (report.info.serial) {
    out << "Handset " << *report.info.serial;
    if (report.info.attempt) out << ", attempt " << *report.info.attempt;
    out << '\n';
  }
  if (report.info.operator_name) out << "Operator " << *report.info.operator_name << '\n';
  if (report.info.serial || report.info.operator_name) out << '\n';
  print(header);
  std::string rule;
  for (std::size_t c = 0; c < width.size(); ++c) rule += std::string(width[c], '-') + (c + 1 < width.size() ? "  " : "");
  out << rule << '\n';
  for (const auto &line : lines) print(line);
  out << '\n';

  const Verdict verdict = report.verdict();
  out << "Verdict: " << verdict_name(verdict) << " (" << count_of(report, Verdict::kPass) << " passed, "
      << count_of(report, Verdict::kFail) << " failed, " << count_of(report, Verdict::kError)
      << " errors, " << count_of(report, Verdict::kSkipped) << " skipped";
  if (verdict == Verdict::kAborted) out << ", " << count_of(report, Verdict::kAborted) << " aborted";
  if (verdict != Verdict::kPass) out << "; " << verdict_detail(report);
  out << ") in " << std::fixed << std::setprecision(1) << report.elapsed << " s\n";
  out.unsetf(std::ios::floatfield);
}

}  // namespace korvane::output
