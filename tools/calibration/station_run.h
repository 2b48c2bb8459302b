// What a station's losses change in a run of korvane-run: --losses applies
// them; --calibrate measures the golden handset and writes them; and
// --golden-check compares the golden handset with its reference and keeps
// its outcome in the golden-check state file next to the loss file, which a
// production run reads to refuse a station whose check failed or is too old
// (--no-golden-check runs anyway, and says so in the record).
#ifndef KORVANE_TOOLS_CALIBRATION_STATION_RUN_H
#define KORVANE_TOOLS_CALIBRATION_STATION_RUN_H

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "calibration/golden.h"
#include "calibration/losses.h"
#include "calibration/measure.h"
#include "plan/plan.h"
#include "result/report.h"

namespace korvane::calibration {

struct CalibrationOptions {
  std::optional<std::string> losses;        // --losses FILE
  std::optional<std::string> calibrate;     // --calibrate GOLDEN
  std::optional<std::string> golden_check;  // --golden-check GOLDEN
  bool no_golden_check = false;             // --no-golden-check
};

// The golden check's outcome, kept in "LOSS_FILE.golden-check" (TOML) beside
// the loss file: a file of its own so that the loss file, whose hash every
// record holds, changes only when the station is calibrated again.
struct GoldenCheckState {
  std::string checked;      // UTC time
  bool passed = false;
  std::string loss_sha256;  // the loss file it checked
  std::string golden;       // the golden file
  std::string summary;      // where the station drifted, or that it did not
};
std::string state_path(const std::string &loss_file);
std::variant<GoldenCheckState, std::string> read_state(const std::string &path);
std::string write_state(const GoldenCheckState &state, const std::string &path);

// Why a production run with `losses` is refused at `now` (UTC seconds), with
// what to do; "" when the last golden check passed on this loss file within
// its golden_max_age.
std::string refusal(const LossFile &losses, const std::string &state_file, double now);

enum class RunKind { kProduction, kCalibration, kGoldenCheck };
const char *run_kind_name(RunKind kind);  // "production", "calibration", "golden-check"

class StationRun {
 public:
  // Reads the files the options name and, for a production run, checks the
  // golden-check state; "the reason" on standard error when it cannot run.
  static std::variant<std::unique_ptr<StationRun>, std::string> prepare(const CalibrationOptions &options,
                                                                       double now);

  RunKind kind() const { return kind_; }
  // The losses to apply; none while calibrating (the attenuations are 0).
  const run::CellCorrection *correction() const { return correction_.get(); }
  // The plan of a calibration or golden check; none for a production run.
  const MeasurementPlan *plan() const { return plan_ ? &*plan_ : nullptr; }
  // Why a production run may not start at `now` (UTC seconds): a handset
  // after handset session outlives the golden check's age too; "" when it may.
  std::string refused(double now) const;
  // The record's fields of the run of `plan`.
  void describe(result::RunInfo &info, const plan::Plan &plan) const;
  // After the run: the calibration's loss rows and its loss file, or the
  // golden check's rows and its state file. Said on `out`.
  void finish(result::Report &report, std::ostream &out, double now);

 private:
  void finish_calibration(result::Report &report, std::ostream &out);
  void finish_golden_check(result::Report &report, std::ostream &out, double now);

  RunKind kind_ = RunKind::kProduction;
  CalibrationOptions options_;
  std::optional<LossFile> losses_;
  std::optional<GoldenHandset> golden_;
  std::optional<MeasurementPlan> plan_;
  std::unique_ptr<LossCorrection> correction_;
  std::string golden_state_;  // the record's golden-check marker
};

}  // namespace korvane::calibration

#endif
