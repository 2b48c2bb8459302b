// The results of a run: one row per judged value, and the overall verdict
// with its exit status. output/ writes them out.
#ifndef KORVANE_TOOLS_RESULT_REPORT_H
#define KORVANE_TOOLS_RESULT_REPORT_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <korvane/korvane.h>

#include "sys/exit_status.h"

namespace korvane::result {

// Pass: within limits. Fail: the handset is outside its limits or did not do
// what the step asked. Error: the tester or the session failed, so nothing
// can be said about the handset. Skipped: not run, because a call that the
// step needs is not up. Aborted: the run was stopped (signal or deadline)
// while this row's step was under way, or before it. Rework is a run's
// verdict only, never a row's: the retest rule sent the handset to rework
// (docs/station.md), before the run or once the plan had read its IMEI.
// Refused too: the station may not test handsets (its golden check failed or
// is too old), so the handset was not tested.
enum class Verdict { kPass, kFail, kError, kSkipped, kAborted, kRework, kRefused };

// The note of an ABORTED row of a step that a stop left unrun; the one
// ABORTED row with another note is the step the stop interrupted.
constexpr const char *kNotRunNote = "not run: the run was stopped";
const char *verdict_name(Verdict verdict);

// A run's exit status is that of its verdict.
int exit_status_of(Verdict verdict);

// One level of a sensitivity search: the three error ratios measured there (%).
struct SensitivityPoint {
  double level_dbm = 0.0;
  std::optional<double> class_ib;
  std::optional<double> class_ii;
  std::optional<double> fer;
};

struct Row {
  int line = 0;          // plan line; 0 for the default plan and the program's own rows
  std::string step;      // the plan step as written, e.g. "power 5 12 19"
  std::string band;      // band label it was measured on ("GSM900"); "" when none
  std::string name;      // what this row judges, e.g. "power PCL 12"
  std::string quantity;  // fixed key of what is judged: "power", "fer", ... (docs/results.md)
  std::optional<KvLong> pcl;        // power control level of a "power" row
  std::optional<KvLong> arfcn;      // the traffic channel of the row's band when it was measured
  std::optional<double> level_dbm;  // traffic level of an error-ratio row
  std::optional<double> value;  // the measured number, when there is one
  std::string value_text;       // the value as shown (with its unit)
  std::string unit;             // "dBm", "deg", "ppm", "%" or ""
  std::string limits;           // the limits as shown; "" when none apply
  std::optional<double> low;    // numeric limits in force
  std::optional<double> high;
  Verdict verdict = Verdict::kPass;
  std::optional<KvLong> status;  // the library's result for this row
  std::string note;              // why it failed, or what it stands for
  double started = 0.0;          // seconds since the run began, when the row's work began
  double elapsed = 0.0;          // seconds since the run began, at the row's end
  std::vector<SensitivityPoint> points;  // sensitivity rows: every level measured
  std::optional<double> point_class_ib_high;  // sensitivity rows: the ratio limits (%)
  std::optional<double> point_class_ii_high;
  std::optional<double> point_fer_high;
};

// The losses a cell or channel step of the plan put in force: the station's
// at that channel and the attenuations sent (the plan's attn-in/attn-out win).
struct LossInForce {
  std::string band;  // "GSM900"
  KvLong channel = 0;
  double uplink_db = 0.0;
  double downlink_db = 0.0;
  double attn_in_db = 0.0;
  double attn_out_db = 0.0;
};

// Everything a run's record holds besides its rows (docs/results.md).
struct RunInfo {
  std::string id;                // 32 hex digits, unique per run
  std::string tool_version;
  std::string library_version;
  std::string station;
  std::string plan_sha256;
  std::optional<std::string> imei;         // a valid IMEI the plan read
  std::optional<std::string> limits_file;
  bool dry_run = false;
  std::optional<double> bench_estimate_s;  // dry run: the time on a bench
  double started_unix = 0.0;     // calendar time (UTC seconds since 1970) of the start
  // The station's calibration (docs/calibration.md).
  std::string run_kind = "production";  // "production", "calibration", "golden-check"
  std::optional<std::string> loss_file;         // --losses FILE
  std::optional<std::string> loss_file_sha256;  // of the file in force (written, for a calibration)
  std::optional<std::string> losses_calibrated;  // when its losses were calibrated
  std::vector<LossInForce> losses;               // in force, step by step
  std::optional<std::string> golden_check;  // "passed 2026-...Z", "not checked (--no-golden-check)"
  // The operator's station (docs/station.md).
  std::optional<std::string> serial;       // the handset's serial, when one was given
  std::optional<long long> attempt;        // this run's number among the runs of its serial, else of its IMEI
  // The IMEIs the serial's earlier runs read, when this run read another
  // one: the serial's label may be on another handset. Empty otherwise.
  std::vector<std::string> earlier_imeis;
  // The simulated tester's noise seed of this run (docs/simulator.md).
  std::optional<long long> seed;
  std::optional<std::string> operator_name;  // who was signed in at the station
};

struct Report {
  std::string resource;
  std::string band;
  std::string plan;
  RunInfo info;
  std::vector<Row> rows;
  double elapsed = 0.0;
  bool aborted = false;     // stopped by a signal or a deadline
  std::string stopped_at;   // the row of the step under way when it stopped, if any
  std::string stop_reason;  // "stopped by SIGINT", "not done within 50 s (...)"
  std::string rework;       // why the retest rule sent the handset to rework; "" when it did not
  std::string refused;      // why the station may not test handsets; "" when it may

  // Aborted if the run was stopped, else refused if the station may not
  // test, else rework if the retest rule refused the handset, else error if any row is an error, else fail if any row
  // failed, else pass.
  Verdict verdict() const;
  int exit_status() const { return exit_status_of(verdict()); }
};

}  // namespace korvane::result

#endif
