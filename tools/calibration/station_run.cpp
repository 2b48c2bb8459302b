#include "calibration/station_run.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "calibration/toml_reader.h"
#include "util/sha256.h"
#include "util/utc_time.h"
#include "util/utf8.h"
#include "plan/plan.h"
#include "util/text.h"

namespace korvane::calibration {

using result::Report;
using result::Row;
using result::Verdict;

std::string state_path(const std::string &loss_file) { return loss_file + ".golden-check"; }

std::variant<GoldenCheckState, std::string> read_state(const std::string &path) {
  std::string text;
  if (const std::string error = read_text_file(path, text); !error.empty()) return error;
  try {
    const TomlDocument document(text, path);
    const TomlTable root = document.root();
    root.only({"checked", "passed", "loss_sha256", "golden", "summary"});
    GoldenCheckState state;
    state.checked = root.time("checked");
    state.passed = root.boolean("passed");
    state.loss_sha256 = root.text("loss_sha256");
    state.golden = root.text_or("golden", "");
    state.summary = root.text_or("summary", "");
    return state;
  } catch (const TomlError &error) {
    return std::string(error.what());
  }
}

std::string write_state(const GoldenCheckState &state, const std::string &path) {
  std::ostringstream out;
  out << "# The station's last golden check (korvane-run --golden-check); a production run\n"
         "# with the loss file beside it reads it (docs/calibration.md).\n"
      << "checked = " << state.checked << "\n"
      << "passed = " << (state.passed ? "true" : "false") << "\n"
      << "loss_sha256 = " << toml_string(state.loss_sha256) << "\n"
      << "golden = " << toml_string(state.golden) << "\n"
      << "summary = " << toml_string(state.summary) << "\n";
  return write_text_file(path, out.str());
}

std::string refusal(const LossFile &losses, const std::string &state_file, double now) {
  const std::string what_to_do = "run korvane-run --golden-check GOLDEN --losses " + losses.path +
                                 " (or --no-golden-check to run anyway, marked so in every record)";
  auto read = read_state(state_file);
  if (const auto *error = std::get_if<std::string>(&read)) {
    return "no golden check of this station's losses (" + *error + "): " + what_to_do;
  }
  const GoldenCheckState &state = std::get<GoldenCheckState>(read);
  if (state.loss_sha256 != losses.sha256) {
    return losses.path + " has changed since the last golden check (" + state.checked + "): " + what_to_do;
  }
  if (!state.passed) {
    return "the last golden check (" + state.checked + ") failed: " + state.summary +
           ". Mend the cabling or calibrate again (--calibrate GOLDEN --losses " + losses.path + "), then " +
           what_to_do;
  }
  const std::optional<double> checked = unix_seconds(state.checked);
  const double max_age_s = losses.table.golden_max_age_hours * 3600.0;
  if (!checked || now - *checked > max_age_s) {
    return "the last golden check (" + state.checked + ") is older than the loss file's golden_max_age of " +
           util::general(losses.table.golden_max_age_hours) + " h: " + what_to_do;
  }
  return "";
}

const char *run_kind_name(RunKind kind) {
  switch (kind) {
    case RunKind::kProduction: return "production";
    case RunKind::kCalibration: return "calibration";
    case RunKind::kGoldenCheck: return "golden-check";
  }
  return "production";
}

std::variant<std::unique_ptr<StationRun>, std::string> StationRun::prepare(const CalibrationOptions &options,
                                                                           double now) {
  auto station = std::make_unique<StationRun>();
  station->options_ = options;
  station->kind_ = options.calibrate      ? RunKind::kCalibration
                   : options.golden_check ? RunKind::kGoldenCheck
                                          : RunKind::kProduction;
  if (station->kind_ != RunKind::kCalibration) {
    auto losses = read_loss_file(*options.losses);
    if (const auto *error = std::get_if<std::string>(&losses)) return *error;
    station->losses_ = std::get<LossFile>(std::move(losses));
    station->correction_ = std::make_unique<LossCorrection>(*station->losses_);
  }
  if (station->kind_ != RunKind::kProduction) {
    const std::string &path = options.calibrate ? *options.calibrate : *options.golden_check;
    auto golden = read_golden_file(path);
    if (const auto *error = std::get_if<std::string>(&golden)) return *error;
    station->golden_ = std::get<GoldenHandset>(std::move(golden));
    if (station->kind_ == RunKind::kCalibration) {
      if (const std::string missing = missing_channels(*station->golden_); !missing.empty()) {
        return path + ": no power at " + missing + " (a calibration measures the low, middle and high channel)";
      }
      station->plan_ = calibration_plan(*station->golden_);
    } else {
      for (const auto &[band, g] : station->golden_->bands) {
        const KvLong middle = calibration_channels(band)[1];
        if (!g.at(middle)) return path + ": no power at " + bands::band_label(band) + " channel " + std::to_string(middle);
        if (!station->losses_->table.at(band, middle)) {
          return station->losses_->path + ": no losses for " + bands::band_label(band) + ", which " + path + " covers";
        }
      }
      station->plan_ = golden_check_plan(*station->golden_);
    }
    return station;
  }
  if (options.no_golden_check) {
    station->golden_state_ = "not checked (--no-golden-check)";
    return station;
  }
  if (const std::string why = station->refused(now); !why.empty()) return why;
  auto state = read_state(state_path(*options.losses));
  station->golden_state_ = "passed " + std::get<GoldenCheckState>(state).checked;
  return station;
}

std::string StationRun::refused(double now) const {
  if (kind_ != RunKind::kProduction || options_.no_golden_check) return "";
  const std::string why = refusal(*losses_, state_path(*options_.losses), now);
  return why.empty() ? "" : "korvane-run: this station may not test handsets: " + why;
}

void StationRun::describe(result::RunInfo &info, const plan::Plan &plan) const {
  info.run_kind = run_kind_name(kind_);
  info.loss_file = options_.losses;
  if (!golden_state_.empty()) info.golden_check = golden_state_;
  if (!losses_) return;
  info.loss_file_sha256 = losses_->sha256;
  if (!losses_->table.calibrated.empty()) info.losses_calibrated = losses_->table.calibrated;
  // Each cell and channel step's channel, as its action sends it.
  std::map<Band, bands::CellSettings> cells;
  for (const plan::Step &step : plan.steps) {
    const bands::CellSettings *cell = nullptr;
    if (const auto *configure = std::get_if<plan::ConfigureCell>(&step.action)) {
      cell = &(cells[step.band] = configure->cell);
    } else if (const auto *change = std::get_if<plan::ChangeChannel>(&step.action)) {
      bands::CellSettings &c = cells.try_emplace(step.band, bands::default_cell(step.band)).first->second;
      c.tch_channel = change->tch_channel;
      cell = &c;
    }
    if (!cell) continue;
    const run::AppliedAttenuation a = run::attenuation_for(*cell, step.band, correction_.get());
    if (!a.losses) continue;
    const result::LossInForce in_force{bands::band_label(step.band), cell->tch_channel, a.losses->uplink_db,
                                    a.losses->downlink_db,      a.input_db,         a.output_db};
    const bool known = std::any_of(info.losses.begin(), info.losses.end(), [&](const result::LossInForce &l) {
      return l.band == in_force.band && l.channel == in_force.channel && l.attn_in_db == in_force.attn_in_db &&
             l.attn_out_db == in_force.attn_out_db;
    });
    if (!known) info.losses.push_back(in_force);
  }
}

namespace {

Row result_row(const std::string &band, const std::string &name, const std::string &quantity, double elapsed) {
  Row row;
  row.step = "";
  row.band = band;
  row.name = name;
  row.quantity = quantity;
  row.unit = "dB";
  row.started = row.elapsed = elapsed;
  return row;
}

// Readings fewer than a channel's measurement needs: a call lost, readings without a result.
bool too_few(const ChannelEstimate &e) { return e.power_readings == 0 || e.level_reports == 0; }

}  // namespace

void StationRun::finish(Report &report, std::ostream &out, double now) {
  if (kind_ == RunKind::kCalibration) finish_calibration(report, out);
  if (kind_ == RunKind::kGoldenCheck) finish_golden_check(report, out, now);
}

void StationRun::finish_calibration(Report &report, std::ostream &out) {
  if (report.aborted) return;
  const std::vector<ChannelEstimate> estimates = estimate(report, *plan_, *golden_);
  LossTable table;
  table.calibrated = util::utc_iso8601(report.info.started_unix + report.elapsed);
  table.station = report.info.station;
  table.method = "korvane-run --calibrate: golden handset " + golden_->imei + " (" + golden_->path + ", sha256 " +
                 golden_->sha256.substr(0, 12) + "), " + std::to_string(kPowerReadings) +
                 " power readings and " + std::to_string(kLevelSteps * kCalibrationReadsPerStep) +
                 " receive-level reports across a reporting boundary per channel" +
                 (report.info.dry_run ? ", dry run on the simulated tester" : "");
  // The golden check's settings stay those of the loss file it replaces.
  if (auto old = read_loss_file(*options_.losses); std::holds_alternative<LossFile>(old)) {
    table.golden_tolerance_db = std::get<LossFile>(old).table.golden_tolerance_db;
    table.golden_max_age_hours = std::get<LossFile>(old).table.golden_max_age_hours;
  }
  bool complete = true;
  for (const ChannelEstimate &e : estimates) {
    const std::string band = bands::band_label(e.band), at = " at channel " + std::to_string(e.channel);
    for (const bool uplink : {true, false}) {
      const std::optional<double> loss = uplink ? e.uplink_db : e.downlink_db;
      Row row = result_row(band, std::string(uplink ? "uplink" : "downlink") + " loss" + at,
                           uplink ? "uplink_loss" : "downlink_loss", report.elapsed);
      row.value = loss;
      row.value_text = loss ? util::fixed(*loss, 2) + " dB" : "none";
      row.note = uplink ? "mean of " + std::to_string(e.power_readings) + " power readings against the golden handset's"
                        : "mean of " + std::to_string(e.level_reports) + " receive-level reports";
      if (too_few(e)) {
        row.verdict = Verdict::kFail;
        row.note = "no readings at this channel";
        complete = false;
      }
      report.rows.push_back(row);
    }
    if (!too_few(e)) table.bands[e.band].push_back(LossPoint{e.channel, *e.uplink_db, *e.downlink_db});
  }
  if (!complete || report.verdict() != Verdict::kPass) {
    out << "korvane-run: the calibration did not measure every channel: " << *options_.losses << " is left as it was\n";
    return;
  }
  const std::string text = loss_file_text(table);
  if (const std::string error = write_text_file(*options_.losses, text); !error.empty()) {
    Row row = result_row("", "loss file", "loss_file", report.elapsed);
    row.verdict = Verdict::kError;
    row.value_text = *options_.losses;
    row.note = error;
    report.rows.push_back(row);
    return;
  }
  report.info.loss_file_sha256 = util::sha256_hex(text);
  report.info.losses_calibrated = table.calibrated;
  out << "korvane-run: losses written to " << *options_.losses
      << ": run korvane-run --golden-check GOLDEN --losses " << *options_.losses << " before testing handsets\n";
}

void StationRun::finish_golden_check(Report &report, std::ostream &out, double now) {
  if (report.aborted) return;
  const double tolerance = losses_->table.golden_tolerance_db;
  std::string drifted, within;
  bool complete = true;
  for (const ChannelEstimate &e : estimate(report, *plan_, *golden_)) {
    const std::string band = bands::band_label(e.band);
    for (const bool uplink : {true, false}) {
      const char *direction = uplink ? "uplink" : "downlink";
      const std::optional<double> off = uplink ? e.uplink_db : e.downlink_db;
      Row row = result_row(band, std::string("golden check ") + direction + " at channel " + std::to_string(e.channel),
                           uplink ? "golden_uplink" : "golden_downlink", report.elapsed);
      row.value = off;
      row.low = -tolerance;
      row.high = tolerance;
      row.limits = util::fixed(-tolerance, 2) + " to " + util::fixed(tolerance, 2) + " dB";
      const std::string where = band + " " + direction + " at channel " + std::to_string(e.channel);
      if (!off || too_few(e)) {
        row.value_text = "none";
        row.verdict = Verdict::kFail;
        row.note = "no readings at this channel";
        complete = false;
      } else {
        row.value_text = (*off >= 0 ? "+" : "") + util::fixed(*off, 2) + " dB";
        row.verdict = std::fabs(*off) <= tolerance ? Verdict::kPass : Verdict::kFail;
        if (row.verdict == Verdict::kFail) {
          row.note = "the station drifted: " + where + " loses " + util::fixed(std::fabs(*off), 2) + " dB " +
                     (*off > 0 ? "more" : "less") + " than " + losses_->path + " says";
          drifted += (drifted.empty() ? "" : "; ") + where + " " + row.value_text;
        } else {
          within += (within.empty() ? "" : ", ") + where + " " + row.value_text;
        }
      }
      report.rows.push_back(row);
    }
  }
  const bool passed = complete && report.verdict() == Verdict::kPass;
  GoldenCheckState state;
  state.checked = util::utc_iso8601(now);
  state.passed = passed;
  state.loss_sha256 = losses_->sha256;
  state.golden = golden_->path;
  state.summary = passed ? "within " + util::fixed(tolerance, 2) + " dB: " + within
                  : !drifted.empty() ? "drifted beyond " + util::fixed(tolerance, 2) + " dB: " + drifted
                                     : std::string("the golden handset was not measured (") + result::verdict_name(report.verdict()) + ")";
  report.info.golden_check = std::string(passed ? "passed " : "failed ") + state.checked;
  if (const std::string error = write_state(state, state_path(losses_->path)); !error.empty()) {
    Row row = result_row("", "golden-check state", "golden_check_state", report.elapsed);
    row.verdict = Verdict::kError;
    row.value_text = state_path(losses_->path);
    row.note = error;
    report.rows.push_back(row);
    return;
  }
  out << "korvane-run: golden check " << (passed ? "passed" : "FAILED") << ": " << state.summary << '\n';
}

}  // namespace korvane::calibration
