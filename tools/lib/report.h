// The results of a run: one row per judged value, the overall verdict, and
// the two ways they are written out (the results table and the JSON report).
#ifndef KORVANE_TOOLS_REPORT_H
#define KORVANE_TOOLS_REPORT_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <korvane/korvane.h>

namespace korvane::run {

// Pass: within limits. Fail: the handset is outside its limits or did not do
// what the step asked. Error: the tester or the session failed, so nothing
// can be said about the handset. Skipped: not run, because a call that the
// step needs is not up.
enum class Verdict { kPass, kFail, kError, kSkipped };
const char *verdict_name(Verdict verdict);

struct Row {
  int line = 0;          // plan line; 0 for the default plan and the session
  std::string step;      // the plan step as written, e.g. "power 5 12 19"
  std::string name;      // what this row judges, e.g. "power PCL 12"
  std::optional<double> value;  // the measured number, when there is one
  std::string value_text;       // the value as shown (with its unit)
  std::string limits;           // the limits as shown; "" when none apply
  std::optional<double> low;    // numeric limits, for the JSON report
  std::optional<double> high;
  Verdict verdict = Verdict::kPass;
  std::optional<KvLong> status;  // the library's result for this row
  std::string note;              // why it failed, or what it stands for
  double elapsed = 0.0;          // seconds since the run began, at the row's end
};

struct Report {
  std::string resource;
  std::string band;
  std::string plan;
  std::vector<Row> rows;
  double elapsed = 0.0;

  // Error if any row is an error, else fail if any row failed, else pass.
  Verdict verdict() const;
  // 0 pass, 1 fail, 2 error.
  int exit_status() const;
};

void print_table(const Report &report, std::ostream &out);
void write_json(const Report &report, std::ostream &out);

}  // namespace korvane::run

#endif
