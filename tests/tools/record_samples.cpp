// Writes sample runs into a folder, each as its record (NAME.json) and its
// JUnit XML (NAME.xml), for the independent readers in test_outputs.py: a run
// with every kind of row and awkward texts, an aborted dry run, and a run
// with no rows.
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "output/junit.h"
#include "output/record_writer.h"
#include "util/sha256.h"

namespace {

using korvane::result::Report;
using korvane::result::Row;
using korvane::result::Verdict;

// Quotes, escapes, control characters, DEL, valid UTF-8 of every length, a
// character XML forbids (U+FFFE) and bytes that are not UTF-8.
const char kAwkwardText[] =
    "say \"hi\" \\ back\n\ttab\r\x01\x1f\x7f \xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBE \xFF \xC0\xAF <&'>";

Row row(int line, std::string step, std::string name, std::string quantity, Verdict verdict, double started,
        double elapsed) {
  Row r;
  r.line = line;
  r.step = std::move(step);
  r.band = line ? "GSM900" : "";
  r.name = std::move(name);
  r.quantity = std::move(quantity);
  r.verdict = verdict;
  r.started = started;
  r.elapsed = elapsed;
  return r;
}

// Holds rows that pass, fail, end in error and are skipped. empty_run() starts from this report,
// so a change to its header shows in two of the three samples.
Report passing_run() {
  Report report;
  report.resource = "SIM::scenario=absent";
  report.band = "gsm900";
  report.plan = "plans/bench.plan";
  report.info.id = "0123456789abcdef0123456789abcdef";
  report.info.tool_version = "1.1.0";
  report.info.library_version = "1.0.0";
  report.info.station = "bench-7";
  report.info.plan_sha256 = korvane::util::sha256_hex("cell\n");
  report.info.imei = "123456 78 901234 56";
  report.info.limits_file = "limits/bench.limits";
  report.info.serial = "KV-0001";
  report.info.attempt = 2;
  report.info.started_unix = 1797938185.123;
  report.elapsed = 15.5;

  Row open = row(0, "", "open", "open", Verdict::kPass, 0.0, 0.25);
  open.status = 0;
  report.rows.push_back(open);

  // Numbers, texts and verdict are set by hand and have to agree: 23.25 is above the high limit of
  // 22.0, so the row fails.
  Row power = row(3, "power 5 12 19", "power PCL 12", "power", Verdict::kFail, 1.0, 2.5);
  power.pcl = 12;
  power.arfcn = 62;
  power.value = 23.25;
  power.value_text = "23.3 dBm";
  power.unit = "dBm";
  power.limits = "16.0 to 22.0 dBm";
  power.low = 16.0;
  power.high = 22.0;
  power.status = 0;
  power.note = kAwkwardText;
  report.rows.push_back(power);

  // A reading the tester gave as not-a-number, judged against a limit that is infinite.
  Row fer = row(5, "errors -102 frames=500", "FER at -102 dBm", "fer", Verdict::kError, 2.5, 4.0);
  fer.level_dbm = -102.0;
  // JSON has no notation for NaN or infinity, so the record's writer must put something else for
  // this value and for the limit below.
  fer.value = std::nan("");
  fer.value_text = "none";
  fer.unit = "%";
  fer.high = std::numeric_limits<double>::infinity();
  fer.status = -3;
  fer.note = "no result";
  report.rows.push_back(fer);

  Row sensitivity = row(6, "sensitivity", "sensitivity", "sensitivity", Verdict::kPass, 4.0, 9.0);
  sensitivity.band = "GSM900";
  sensitivity.value = -104.0;
  sensitivity.value_text = "-104.0 dBm";
  sensitivity.unit = "dBm";
  sensitivity.high = -102.0;
  sensitivity.status = 0;
  // The last point has std::nullopt as its second number, so the readers also meet a missing value
  // inside the list.
  sensitivity.points = {{-102.0, 0.1, 0.5, 0.0}, {-104.0, 0.3, 1.5, 0.05}, {-106.0, std::nullopt, 2.5, 0.2}};
  sensitivity.point_class_ib_high = 0.4;
  sensitivity.point_class_ii_high = 2.0;
  sensitivity.point_fer_high = 0.1;
  report.rows.push_back(sensitivity);

  Row imei = row(7, "imei", "imei", "imei", Verdict::kPass, 9.0, 9.5);
  imei.value_text = "123456 78 901234 56";
  imei.status = 0;
  report.rows.push_back(imei);

  // Starts and ends at 9.5, as a step that did not run takes no time.
  report.rows.push_back(row(8, "handover dcs1800 512", "handover", "handover", Verdict::kSkipped, 9.5, 9.5));
  return report;
}

Report aborted_dry_run() {
  Report report;
  report.resource = "SIM";
  report.band = "dcs1800";
  report.plan = "default plan";
  report.info.id = "fedcba9876543210fedcba9876543210";
  report.info.tool_version = "1.1.0";
  report.info.library_version = "1.0.0";
  report.info.station = kAwkwardText;
  report.info.plan_sha256 = korvane::util::sha256_hex("");
  report.info.dry_run = true;
  report.info.bench_estimate_s = 42.125;
  // Rounded to milliseconds this carries into the whole seconds, 946684800.000; rounding the
  // fraction alone would give 1000 ms.
  report.info.started_unix = 946684799.9996;
  report.elapsed = 0.0125;
  report.aborted = true;
  Row call = row(2, "call 3", "call", "call", Verdict::kAborted, 0.001, 0.0125);
  call.band = "DCS1800";
  call.note = "stopped by SIGINT";
  report.rows.push_back(call);
  Row power = row(3, "power 0 7 15", "power", "power", Verdict::kAborted, 0.0125, 0.0125);
  power.band = "DCS1800";
  power.note = "not run: the run was stopped";
  report.rows.push_back(power);
  return report;
}

// Keeps the header of passing_run() but empties two optional fields, so the readers meet them
// without a value.
Report empty_run() {
  Report report = passing_run();
  report.rows.clear();
  report.info.imei.reset();
  report.info.limits_file.reset();
  report.elapsed = 0.0;
  return report;
}

// close() comes before the check because buffered text may not reach the file until then, and a
// failure there sets the stream's state. A file that could not be opened is caught by the same
// check.
bool write(const std::string &path, const Report &report, void (*writer)(const Report &, std::ostream &)) {
  std::ofstream out(path, std::ios::binary);
  writer(report, out);
  out.close();
  if (!out) std::cerr << path << ": writing failed\n";
  return static_cast<bool>(out);
}

// The folder must exist, since std::ofstream creates none. The && stops at the first failure, so
// the XML is not tried after a failed record.
bool write(const std::string &folder, const std::string &name, const Report &report) {
  return write(folder + "/" + name + ".json", report, korvane::output::write_record) &&
         write(folder + "/" + name + ".xml", report, korvane::output::write_junit);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: record_samples FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  // A failed write skips the samples that follow and gives exit status 1, apart from the 2 for a
  // wrong argument count.
  const bool written = write(folder, "passing", passing_run()) && write(folder, "aborted", aborted_dry_run()) &&
                       write(folder, "empty", empty_run());
  return written ? 0 : 1;
}
