// What a station's losses change in a run of korvane-run: --losses applies
// them; --calibrate measures the golden handset and writes them; and
// --golden-check compares the golden handset with its reference and keeps
// its outcome in the golden-check state file next to the loss file, which a
// production run reads to refuse a station whose check failed or is too old
// (--no-golden-check runs anyway, and says so in the record). A dry run
// neither writes nor reads that state: the simulated tester stands in for
// no bench.
#ifndef KORVANE_TOOLS_CALIBRATION_STATION_RUN_H
#define KORVANE_TOOLS_CALIBRATION_STATION_RUN_H

#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "calibration/golden.h"
#include "calibration/losses.h"
#include "calibration/measure.h"
#include "plan/plan.h"
#include "result/report.h"
#include "run/handset_check.h"

namespace korvane::calibration {

struct CalibrationOptions {
  std::optional<std::string> losses;        // --losses FILE
  std::optional<std::string> calibrate;     // --calibrate GOLDEN
  std::optional<std::string> golden_check;  // --golden-check GOLDEN
  bool no_golden_check = false;             // --no-golden-check
};

// Where a run is made: the station's name, the tester's resource, and
// whether it is a dry run.
struct StationPlace {
  std::string station;
  std::string tester;
  bool dry_run = false;
};
// True when two resources name one tester: VISA resource names are
// case-insensitive, and the simulated tester is one whatever its options
// (its scenario sets the handset and the bench).
bool same_tester(const std::string &a, const std::string &b);

// The golden check's outcome, kept in "LOSS_FILE.golden-check" (TOML) beside
// the loss file: a file of its own so that the loss file, whose hash every
// record holds, changes only when the station is calibrated again.
struct GoldenCheckState {
  std::string checked;      // UTC time
  bool passed = false;
  std::string loss_sha256;  // the loss file it checked
  std::string station;      // where it was made: the station's name
  std::string tester;       // and the tester's resource
  std::string golden;       // the golden file
  std::string summary;      // where the station drifted, or that it did not
};
std::string state_path(const std::string &loss_file);
std::variant<GoldenCheckState, std::string> read_state(const std::string &path);
std::string write_state(const GoldenCheckState &state, const std::string &path);

// Why a production run with `losses` at `here` is refused at `now` (UTC
// seconds), with what to do; "" when the last golden check passed on this
// loss file, station and tester within its max_age_h.
std::string refusal(const LossFile &losses, const std::string &state_file, const StationPlace &here, double now);

// Why the golden handset's reference may not be used at `now`: it gives no
// measured date, or one older than `max_age_days` (or in the future); "" when
// it may.
std::string reference_too_old(const GoldenHandset &golden, double max_age_days, double now);

// The golden handset's identification: the IMEI the plan reads against the
// golden file's. Another handset stops the run before it measures.
class GoldenHandsetCheck : public run::HandsetCheck {
 public:
  explicit GoldenHandsetCheck(const GoldenHandset &golden) : golden_(golden) {}
  void imei_read(const std::string &imei) override;
  bool settled() const override { return true; }
  std::string refusal() const override;
  bool sends_to_rework() const override { return false; }

 private:
  const GoldenHandset &golden_;
  mutable std::mutex mutex_;
  std::string refusal_;
};

enum class RunKind { kProduction, kCalibration, kGoldenCheck };
const char *run_kind_name(RunKind kind);  // "production", "calibration", "golden-check"

class StationRun {
 public:
  // Reads the files the options name and, for a production run, checks the
  // golden-check state; "the reason" on standard error when it cannot run.
  // What a dry run would be refused for on a bench is said on `warnings`.
  static std::variant<std::unique_ptr<StationRun>, std::string> prepare(const CalibrationOptions &options,
                                                                       const StationPlace &here, double now,
                                                                       std::ostream &warnings);

  RunKind kind() const { return kind_; }
  // The losses to apply; none while calibrating (the attenuations are 0).
  const run::CellCorrection *correction() const { return correction_.get(); }
  // The plan of a calibration or golden check; none for a production run.
  const MeasurementPlan *plan() const { return plan_ ? &*plan_ : nullptr; }
  // The check of the handset a calibration or golden check measures (the
  // golden one); none for a production run.
  run::HandsetCheck *handset_check() { return handset_check_.get(); }
  // Why a production run may not start at `now` (UTC seconds): a handset
  // after handset session outlives the golden check's age too; "" when it may.
  std::string refused(double now) const;
  // The golden check a production run goes by: when it was made, whether it
  // passed, and when it gets too old (UTC times); nullopt when none applies
  // (a dry run, --no-golden-check, a calibration or golden check) or none
  // can be read.
  struct GoldenCheckAge {
    std::string checked;
    bool passed = false;
    std::string expires;
  };
  std::optional<GoldenCheckAge> golden_check_age() const;
  // Why a production run of `plan` is refused: a band it runs on that the
  // loss file has no losses for, unless the plan sets both its attenuations;
  // "" when every band is corrected.
  std::string uncorrected_band(const plan::Plan &plan) const;
  // The record's fields of the run of `plan`.
  void describe(result::RunInfo &info, const plan::Plan &plan) const;
  // After the run: the calibration's loss rows and its loss file, or the
  // golden check's rows and its state file. Said on `out`.
  void finish(result::Report &report, std::ostream &out, double now);

 private:
  void finish_calibration(result::Report &report, std::ostream &out, double now);
  void finish_golden_check(result::Report &report, std::ostream &out, double now);
  // False, with a row that says why, when the run did not read the golden
  // handset's IMEI (another handset stopped it, or none was read).
  bool identified(result::Report &report) const;

  RunKind kind_ = RunKind::kProduction;
  CalibrationOptions options_;
  StationPlace here_;
  std::optional<LossFile> losses_;
  std::optional<GoldenHandset> golden_;
  std::optional<MeasurementPlan> plan_;
  std::unique_ptr<LossCorrection> correction_;
  std::unique_ptr<GoldenHandsetCheck> handset_check_;
  // The golden check's settings: the loss file's, or for a calibration those
  // of the loss file it replaces (the defaults when there is none).
  LossTable settings_;
  std::string golden_state_;  // the record's golden-check marker
};

}  // namespace korvane::calibration

#endif
