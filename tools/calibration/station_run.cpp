/*
 * Decides before a run whether the station may go ahead, and afterwards turns the readings into a
 * new loss file or a verdict on the present one. StationRun::prepare() loads the files the kind of
 * run needs and builds its plan; finish() takes the report of the ended run, adds rows to it and
 * writes the loss file or the golden-check state. The two files are tied by the loss file's
 * SHA-256, which the state holds, so changed losses make the last check void until a new one is
 * made. Production runs are judged on that state by refusal().
 */
#include "calibration/station_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include <rscmu/simulator_resource.h>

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
using util::lower;

// The state lies beside its loss file: losses.toml has losses.toml.golden-check. Two loss files
// therefore keep separate checks.
std::string state_path(const std::string &loss_file) { return loss_file + ".golden-check"; }

// Gives the state, or the reason it could not be read. The time, the outcome and the hash are read
// without a fallback; the other keys fall back to empty text, and for station and tester refusal()
// then turns the run down.
std::variant<GoldenCheckState, std::string> read_state(const std::string &path) {
  std::string text;
  if (const std::string error = read_text_file(path, text); !error.empty()) return error;
  try {
    const TomlDocument document(text, path);
    const TomlTable root = document.root();
    root.only({"checked", "passed", "loss_sha256", "station", "tester", "golden", "summary"});
    GoldenCheckState state;
    state.checked = root.time("checked");
    state.passed = root.boolean("passed");
    state.loss_sha256 = root.text("loss_sha256");
    state.station = root.text_or("station", "");
    state.tester = root.text_or("tester", "");
    state.golden = root.text_or("golden", "");
    state.summary = root.text_or("summary", "");
    return state;
  } catch (const TomlError &error) {
    return std::string(error.what());
  }
}

// The keys must stay those read_state() names. The time goes out without quotes, as a TOML
// date-time, because it is read back with time() and not text(). Returns the write's error, empty
// when it went well.
std::string write_state(const GoldenCheckState &state, const std::string &path) {
  std::ostringstream out;
  out << "# The station's last golden check (korvane-run --golden-check); a production run\n"
         "# with the loss file beside it reads it (docs/calibration.md).\n"
      << "checked = " << state.checked << "\n"
      << "passed = " << (state.passed ? "true" : "false") << "\n"
      << "loss_sha256 = " << toml_string(state.loss_sha256) << "\n"
      << "station = " << toml_string(state.station) << "\n"
      << "tester = " << toml_string(state.tester) << "\n"
      << "golden = " << toml_string(state.golden) << "\n"
      << "summary = " << toml_string(state.summary) << "\n";
  return write_text_file(path, out.str());
}

namespace {

// A time a little ahead of the station's clock is taken as now: the clock
// may have been set back a little since (a time server's correction).
constexpr double kClockSkewSeconds = 60.0;

std::string place_text(const std::string &station, const std::string &tester) {
  return "station '" + station + "', tester " + tester;
}

}  // namespace

// Two resources for which rscmu_simulator_options() gives a result count as the same tester, even
// when their options differ. One that has such a result never matches one that has none, so a
// check on the simulator cannot stand for a bench. Other resources are compared without regard to
// case.
bool same_tester(const std::string &a, const std::string &b) {
  const bool simulated_a = rscmu_simulator_options(a.c_str()) != nullptr;
  const bool simulated_b = rscmu_simulator_options(b.c_str()) != nullptr;
  if (simulated_a || simulated_b) return simulated_a && simulated_b;
  return lower(a) == lower(b);
}

// Returns why the station may not test handsets, or empty text when it may. The order of the tests
// picks the message: whether the check belongs to these losses and this place is settled first,
// since the outcome and age of a check made elsewhere say nothing here.
std::string refusal(const LossFile &losses, const std::string &state_file, const StationPlace &here, double now) {
  const std::string what_to_do = "run korvane-run --golden-check GOLDEN --losses " + losses.path +
                                 " (or --no-golden-check to run anyway, marked so in every record)";
  auto read = read_state(state_file);
  if (const auto *error = std::get_if<std::string>(&read)) {
    return "no golden check of this station's losses (" + *error + "): " + what_to_do;
  }
  const GoldenCheckState &state = std::get<GoldenCheckState>(read);
  // The hash is of the contents, so any edit of the loss file, even of a comment, calls for a new
  // check.
  if (state.loss_sha256 != losses.sha256) {
    return losses.path + " has changed since the last golden check (" + state.checked + "): " + what_to_do;
  }
  if (state.station.empty() || state.tester.empty()) {
    return "the last golden check (" + state.checked + ") does not say on which station and tester it was made: " +
           what_to_do;
  }
  if (state.station != here.station || !same_tester(state.tester, here.tester)) {
    return "the last golden check (" + state.checked + ") was made on " + place_text(state.station, state.tester) +
           ", not on this one (" + place_text(here.station, here.tester) + "): " + what_to_do;
  }
  if (!state.passed) {
    return "the last golden check (" + state.checked + ") failed: " + state.summary +
           ". Mend the cabling or calibrate again (--calibrate GOLDEN --losses " + losses.path + "), then " +
           what_to_do;
  }
  const std::optional<double> checked = unix_seconds(state.checked);
  // Without this test a date far ahead would give a negative age, which is below any limit, and
  // the check would hold until the clock caught up. A date 30 s ahead is let through, one 61 s
  // ahead is not.
  if (checked && *checked > now + kClockSkewSeconds) {
    return "the last golden check is dated " + state.checked + ", after this station's clock (" +
           util::utc_iso8601(now) + "): the clock or " + state_file + " is wrong; " + what_to_do;
  }
  const double max_age_s = losses.table.golden_max_age_hours * 3600.0;
  // A time that unix_seconds() cannot read is refused here too, as if too old. With a limit of 24
  // h, or 86400 s, a check exactly that old still holds and one a second older does not.
  if (!checked || now - *checked > max_age_s) {
    return "the last golden check (" + state.checked + ") is older than the loss file's max_age_h of " +
           util::general(losses.table.golden_max_age_hours) + " h: " + what_to_do;
  }
  return "";
}

// Returns why the golden handset's reference may not be used, or empty text. It follows the order
// of refusal(): no usable date, a date ahead of the clock by more than the skew, then the age.
std::string reference_too_old(const GoldenHandset &golden, double max_age_days, double now) {
  const std::string again = ": measure the golden handset again on the reference bench";
  const std::optional<double> measured = unix_seconds(golden.measured);
  if (golden.measured.empty() || !measured) {
    return golden.path + ": [handset] measured: is missing, so the age of the golden handset's reference cannot be "
                         "told (the date the reference bench measured it)";
  }
  if (*measured > now + kClockSkewSeconds) {
    return golden.path + ": the golden handset's reference is dated " + golden.measured + ", after this station's clock (" +
           util::utc_iso8601(now) + "): the clock or the file is wrong";
  }
  // The limit is compared with the fraction of a day kept, while the message cuts it off: 400.7
  // days against a limit of 365 is refused and shown as 400 days.
  const double days = (now - *measured) / 86400.0;
  if (days > max_age_days) {
    return golden.path + ": the golden handset's reference was measured " + golden.measured + ", " +
           std::to_string(static_cast<long long>(days)) + " days ago, longer ago than the loss file's "
           "reference_max_age_d of " + util::general(max_age_days) + " days" + again;
  }
  return "";
}

namespace {

// "351234 05 012345 01": the digits in the groups the tester reads.
std::string grouped_imei(const std::string &digits) {
  // Text that is not kImeiDigits long comes back as it is, since the groups are cut at fixed
  // places.
  return digits.size() != kImeiDigits ? digits
                                      : digits.substr(0, 6) + " " + digits.substr(6, 2) + " " + digits.substr(8, 6) +
                                            " " + digits.substr(14, 2);
}

}  // namespace

// Compares the digits alone, so the spaces in the tester's reading do not matter. A match leaves
// refusal_ untouched: it does not take back an earlier refusal. The lock guards refusal_, which
// refusal() may read from another thread.
void GoldenHandsetCheck::imei_read(const std::string &imei) {
  if (imei_digits(imei) == golden_.imei) return;
  std::lock_guard<std::mutex> lock(mutex_);
  refusal_ = "not the golden handset: this handset's IMEI is " + imei + ", the golden handset's (" + golden_.path +
             ") " + grouped_imei(golden_.imei);
}

// Empty as long as no other handset's IMEI has been read. The copy is made under the lock, so the
// caller keeps its text even if imei_read() sets a new one.
std::string GoldenHandsetCheck::refusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusal_;
}

const char *run_kind_name(RunKind kind) {
  switch (kind) {
    case RunKind::kProduction: return "production";
    case RunKind::kCalibration: return "calibration";
    case RunKind::kGoldenCheck: return "golden-check";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new kind lacks its case.
  return "production";
}

// Returns a run ready to start, or the text that says why it may not. options.losses must be set
// for each kind of run: a calibration reads the old file for its settings and later writes the new
// one there. If both a calibration and a golden check are asked for, the calibration wins.
std::variant<std::unique_ptr<StationRun>, std::string> StationRun::prepare(const CalibrationOptions &options,
                                                                           const StationPlace &here, double now,
                                                                           std::ostream &warnings) {
  auto station = std::make_unique<StationRun>();
  station->options_ = options;
  station->here_ = here;
  station->kind_ = options.calibrate      ? RunKind::kCalibration
                   : options.golden_check ? RunKind::kGoldenCheck
                                          : RunKind::kProduction;
  // Production and golden check need a readable loss file, so an error there ends the preparation.
  // For a calibration the file may be absent or unreadable, as on a station's first one; settings_
  // then keeps its defaults.
  if (station->kind_ != RunKind::kCalibration) {
    auto losses = read_loss_file(*options.losses);
    if (const auto *error = std::get_if<std::string>(&losses)) return *error;
    station->losses_ = std::get<LossFile>(std::move(losses));
    // Built from the station's own losses_, since the local variable has been moved from by now.
    station->correction_ = std::make_unique<LossCorrection>(*station->losses_);
    station->settings_ = station->losses_->table;
  } else if (auto old = read_loss_file(*options.losses); std::holds_alternative<LossFile>(old)) {
    // The golden check's settings stay those of the loss file a calibration replaces.
    station->settings_ = std::get<LossFile>(old).table;
  }
  if (station->kind_ != RunKind::kProduction) {
    const std::string &path = options.calibrate ? *options.calibrate : *options.golden_check;
    auto golden = read_golden_file(path);
    if (const auto *error = std::get_if<std::string>(&golden)) return *error;
    station->golden_ = std::get<GoldenHandset>(std::move(golden));
    const GoldenHandset &g = *station->golden_;
    // Checked before the plan is built: plan_for() leaves out a channel without a power, so the
    // gap would otherwise show up only as a channel that was never measured.
    if (const std::string missing = missing_channels(g); !missing.empty()) {
      return path + ": no power at " + missing + " (the golden handset is measured at the low, middle and high channel)";
    }
    // The limit comes from settings_, so this has to follow the reading of the loss file above. An
    // old reference stops a run on a tester, but only warns in a dry run, which writes neither
    // losses nor state.
    if (const std::string old = reference_too_old(g, station->settings_.reference_max_age_days, now); !old.empty()) {
      if (!here.dry_run) return old;
      warnings << "korvane-run: warning: " << old << " (a dry run goes ahead; a run on a tester is refused)\n";
    }
    // The golden check measures each band the golden file covers, and without losses for one there
    // is nothing to check it against. A calibration skips this test because it is what makes the
    // losses.
    if (station->kind_ == RunKind::kGoldenCheck) {
      for (const auto &[band, golden_band] : g.bands) {
        if (!station->losses_->table.bands.count(band)) {
          return station->losses_->path + ": no losses for " + bands::band_label(band) + ", which " + path + " covers";
        }
      }
    }
    station->plan_ = station->kind_ == RunKind::kCalibration ? calibration_plan(g) : golden_check_plan(g);
    station->handset_check_ = std::make_unique<GoldenHandsetCheck>(g);
    return station;
  }
  // The losses and their correction are loaded by now, so such a run still corrects its readings;
  // it just does not ask for the state. golden_state_ goes into the run's record, and the option's
  // text wins when both apply.
  if (here.dry_run || options.no_golden_check) {
    station->golden_state_ = options.no_golden_check ? "not checked (--no-golden-check)" : "not checked (dry run)";
    return station;
  }
  if (const std::string why = station->refused(now); !why.empty()) return why;
  // refused() found nothing against the run, so the state was readable and says passed. It is read
  // again here for its date alone.
  auto state = read_state(state_path(*options.losses));
  station->golden_state_ = "passed " + std::get<GoldenCheckState>(state).checked;
  return station;
}

// Reads the state file anew at each call and judges it at the given time, so a run accepted by
// prepare() can be refused later, once the check has expired or a newer one has failed. The losses
// are those prepare() loaded.
std::string StationRun::refused(double now) const {
  if (kind_ != RunKind::kProduction || options_.no_golden_check || here_.dry_run) return "";
  const std::string why = refusal(*losses_, state_path(*options_.losses), here_, now);
  return why.empty() ? "" : "korvane-run: this station may not test handsets: " + why;
}

// Reports the last check without judging it: a failed or expired one is returned as well, with its
// outcome. Nothing is returned where refused() does not ask for a check or the state cannot be
// read.
std::optional<StationRun::GoldenCheckAge> StationRun::golden_check_age() const {
  if (kind_ != RunKind::kProduction || options_.no_golden_check || here_.dry_run) return std::nullopt;
  const auto read = read_state(state_path(*options_.losses));
  const auto *state = std::get_if<GoldenCheckState>(&read);
  if (!state) return std::nullopt;
  const std::optional<double> checked = unix_seconds(state->checked);
  // A check at 08:00 with a limit of 12 h expires at 20:00 the same day. The text stays empty when
  // the time cannot be read.
  const std::string expires =
      checked ? util::utc_iso8601(*checked + losses_->table.golden_max_age_hours * 3600.0) : "";
  return GoldenCheckAge{state->checked, state->passed, expires};
}

namespace {

// Each cell and channel step of `plan` with its band and the cell it sends
// the tester (its channel, and the attenuations the plan gives).
template <typename Take>
void for_each_cell(const plan::Plan &plan, Take take) {
  // Holds each band's cell as the steps so far have left it, so the steps must be walked in plan
  // order.
  std::map<Band, bands::CellSettings> cells;
  for (const plan::Step &step : plan.steps) {
    if (const auto *configure = std::get_if<plan::ConfigureCell>(&step.action)) {
      // A cell step replaces the band's settings whole, with the attenuations of any earlier cell
      // step on that band.
      take(step, cells[step.band] = configure->cell);
    } else if (const auto *change = std::get_if<plan::ChangeChannel>(&step.action)) {
      // A channel step changes the channel alone. After a cell step with attn-in=0, the new
      // channel is still taken with attn-in=0; a band without a cell step so far starts from
      // default_cell().
      bands::CellSettings &c = cells.try_emplace(step.band, bands::default_cell(step.band)).first->second;
      c.tch_channel = change->tch_channel;
      take(step, c);
    }
  }
}

}  // namespace

// Returns a message for the first cell whose readings would go uncorrected, or empty text. Other
// kinds of run are let through: prepare() has checked the golden check's bands, and a calibration
// has no losses_ to look in.
std::string StationRun::uncorrected_band(const plan::Plan &plan) const {
  if (kind_ != RunKind::kProduction) return "";
  std::string refused;
  for_each_cell(plan, [&](const plan::Step &step, const bands::CellSettings &cell) {
    if (!refused.empty() || losses_->table.at(step.band, cell.tch_channel)) return;
    // With both attenuations in the plan the cell does not depend on the loss file. One alone is
    // not enough, as the other direction would still lack its loss.
    if (cell.input_attenuation_given && cell.output_attenuation_given) return;
    std::string covered;
    for (const auto &[band, points] : losses_->table.bands) {
      covered += (covered.empty() ? "" : ", ") + std::string(bands::band_label(band));
    }
    const std::string band = bands::band_label(step.band);
    refused = "korvane-run: " + plan.source + " runs on " + band + ", which " + losses_->path +
              " has no losses for (it has " + covered + "): its readings would not be corrected. Calibrate the " +
              "station on " + band + ", or give the plan's " + band + " cell step attn-in= and attn-out=";
  });
  return refused;
}

// Fills in the part of the record that says how the readings were corrected. A calibration stops
// after the first fields, because it loads no losses to apply; finish_calibration() adds the new
// file's hash and date later.
void StationRun::describe(result::RunInfo &info, const plan::Plan &plan) const {
  info.run_kind = run_kind_name(kind_);
  info.loss_file = options_.losses;
  if (!golden_state_.empty()) info.golden_check = golden_state_;
  if (!losses_) return;
  info.loss_file_sha256 = losses_->sha256;
  if (!losses_->table.calibrated.empty()) info.losses_calibrated = losses_->table.calibrated;
  for_each_cell(plan, [&](const plan::Step &step, const bands::CellSettings &cell) {
    const run::AppliedAttenuation a = run::attenuation_for(cell, step.band, correction_.get());
    if (!a.losses) return;
    const result::LossInForce in_force{bands::band_label(step.band), cell.tch_channel, a.losses->uplink_db,
                                       a.losses->downlink_db,        a.input_db,        a.output_db};
    // A plan may come back to a channel many times, and each distinct setting is listed once. The
    // same channel with another attenuation is a new entry.
    const bool known = std::any_of(info.losses.begin(), info.losses.end(), [&](const result::LossInForce &l) {
      return l.band == in_force.band && l.channel == in_force.channel && l.attn_in_db == in_force.attn_in_db &&
             l.attn_out_db == in_force.attn_out_db;
    });
    if (!known) info.losses.push_back(in_force);
  });
}

namespace {

// Makes a row that belongs to no plan step, timed at the end of the run. The verdict stays at
// Row's default unless the caller sets it, and a row that is not a level in dB needs its unit
// changed.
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

}  // namespace

// Call once, after the run's last row is in: the estimates are made from the report's rows, and
// new rows are added to it. A production run has nothing to finish.
void StationRun::finish(Report &report, std::ostream &out, double now) {
  if (kind_ == RunKind::kCalibration) finish_calibration(report, out, now);
  if (kind_ == RunKind::kGoldenCheck) finish_golden_check(report, out, now);
}

// Tells whether the readings are the golden handset's. It can add a FAIL row, so it is called once
// a run, before anything is estimated.
bool StationRun::identified(Report &report) const {
  if (report.info.imei && imei_digits(*report.info.imei) == golden_->imei) return true;
  // Another handset's IMEI has its row already: the one that stopped the run.
  // A handset that gave none did not do what the plan asked: a FAIL.
  if (!report.info.imei) {
    Row row = result_row("", "handset", "handset", report.elapsed);
    row.unit = "";
    row.verdict = Verdict::kFail;
    row.note = "the handset's IMEI was not read: the golden handset (" + golden_->imei + ") is not identified";
    report.rows.push_back(row);
  }
  return false;
}

void StationRun::finish_calibration(Report &report, std::ostream &out, double now) {
  if (report.aborted) return;
  const std::string &file = *options_.losses;
  if (!identified(report)) {
    out << "korvane-run: the golden handset was not identified: " << file << " is left as it was\n";
    return;
  }
  // Taken before the loop below adds its own rows to the report the estimates are read from.
  const std::vector<ChannelEstimate> estimates = estimate(report, *plan_, *golden_);
  LossTable table;
  // When the losses were found: now, which on the virtual clock is not the
  // start and the run's virtual time after it (that lies ahead).
  table.calibrated = util::utc_iso8601(now);
  table.station = report.info.station;
  table.method = "korvane-run --calibrate: golden handset " + golden_->imei + " (" + golden_->path + ", sha256 " +
                 golden_->sha256.substr(0, 12) + "), " + std::to_string(kPowerReadings) +
                 " power readings and " + std::to_string(kLevelSteps * kCalibrationReadsPerStep) +
                 " receive-level reports across a reporting boundary per channel";
  // The limits are carried over from the old loss file, so a calibration renews the losses without
  // resetting what the station has set.
  table.golden_tolerance_db = settings_.golden_tolerance_db;
  table.golden_max_age_hours = settings_.golden_max_age_hours;
  table.reference_max_age_days = settings_.reference_max_age_days;
  bool complete = true;
  for (const ChannelEstimate &e : estimates) {
    // Named with their band: channel 512 is DCS1800's and PCS1900's.
    const std::string band = bands::band_label(e.band), at = " at channel " + std::to_string(e.channel);
    for (const bool uplink : {true, false}) {
      const std::optional<double> loss = uplink ? e.uplink_db : e.downlink_db;
      Row row = result_row(band, band + (uplink ? " uplink" : " downlink") + " loss" + at,
                           uplink ? "uplink_loss" : "downlink_loss", report.elapsed);
      row.value = loss;
      row.value_text = loss ? util::fixed(*loss, 2) + " dB" : "none";
      row.note = uplink ? "mean of " + std::to_string(e.power_readings) + " power readings against the golden handset's true power"
                        : "mean of " + std::to_string(e.level_reports) + " receive-level reports";
      // A loss point needs both directions, so if either has no reading, both rows of the channel
      // FAIL and the table gets no point for it.
      if (e.incomplete()) {
        row.verdict = Verdict::kFail;
        row.note = "no readings at this channel";
        complete = false;
      }
      report.rows.push_back(row);
    }
    // The calibration plan measures the downlink at each of its channels, so a complete estimate
    // has both values and they can be read without a test.
    if (!e.incomplete()) table.bands[e.band].push_back(LossPoint{e.channel, *e.uplink_db, *e.downlink_db});
  }
  // The file is replaced whole or not at all. The verdict is asked for after the rows are added,
  // so it covers the run's own failures as well as the channels without readings.
  if (!complete || report.verdict() != Verdict::kPass) {
    out << "korvane-run: the calibration did not measure every channel: " << file << " is left as it was\n";
    return;
  }
  if (here_.dry_run) {
    out << "korvane-run: a dry run writes no station's losses: " << file
        << " is left as it was (the losses the simulated tester gave are in the results)\n";
    return;
  }
  // The text is kept in a variable so that the hash put in the record is that of the very text
  // written.
  const std::string text = loss_file_text(table);
  // On a failed write the run gets an ERROR row and returns before the record is given the new
  // hash and date.
  if (const std::string error = write_text_file(file, text); !error.empty()) {
    Row row = result_row("", "loss file", "loss_file", report.elapsed);
    row.verdict = Verdict::kError;
    row.value_text = file;
    row.note = error;
    report.rows.push_back(row);
    return;
  }
  report.info.loss_file_sha256 = util::sha256_hex(text);
  report.info.losses_calibrated = table.calibrated;
  out << "korvane-run: losses written to " << file << ": run korvane-run --golden-check GOLDEN --losses " << file
      << " before testing handsets\n";
}

// The run was made with the losses in force, so an estimate here is not a loss but what the loss
// file leaves uncorrected, 0 dB at best. A run that was aborted or whose handset was not
// identified keeps the earlier state.
void StationRun::finish_golden_check(Report &report, std::ostream &out, double now) {
  if (report.aborted) return;
  const std::string state_file = state_path(losses_->path);
  if (!identified(report)) {
    out << "korvane-run: no golden check was made, the golden handset was not identified: " << state_file
        << " is left as it was\n";
    return;
  }
  const double tolerance = losses_->table.golden_tolerance_db;
  std::string drifted, within;
  bool complete = true;
  // estimate() is called once, before the first pass, so the rows added in the loop do not feed
  // back into it.
  for (const ChannelEstimate &e : estimate(report, *plan_, *golden_)) {
    const std::string band = bands::band_label(e.band);
    for (const bool uplink : {true, false}) {
      // The low and high channels are measured on the uplink alone; a downlink row there would
      // FAIL for want of readings nobody asked for.
      if (!uplink && !e.downlink) continue;
      const char *direction = uplink ? "uplink" : "downlink";
      const std::optional<double> off = uplink ? e.uplink_db : e.downlink_db;
      const std::string where = band + " " + direction + " at channel " + std::to_string(e.channel);
      Row row = result_row(band, "golden check " + where, uplink ? "golden_uplink" : "golden_downlink", report.elapsed);
      row.value = off;
      row.low = -tolerance;
      row.high = tolerance;
      row.limits = util::fixed(-tolerance, 2) + " to " + util::fixed(tolerance, 2) + " dB";
      if (!off || e.incomplete()) {
        row.value_text = "none";
        row.verdict = Verdict::kFail;
        row.note = "no readings at this channel";
        complete = false;
      } else {
        row.value_text = (*off >= 0 ? "+" : "") + util::fixed(*off, 2) + " dB";
        // The limit itself passes. With a tolerance of 0.50 dB, an estimate of -0.50 is a PASS,
        // while +0.62 is a FAIL whose note says the path loses 0.62 dB more than the loss file
        // says.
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
  // The report's verdict counts too: a failure elsewhere in the run fails the check even when each
  // estimate is within the tolerance.
  const bool passed = complete && report.verdict() == Verdict::kPass;
  GoldenCheckState state;
  state.checked = util::utc_iso8601(now);
  state.passed = passed;
  // The hash of the losses that were in force during the run, as prepare() read them. refusal()
  // compares it with the loss file it is given.
  state.loss_sha256 = losses_->sha256;
  state.station = here_.station;
  state.tester = here_.tester;
  state.golden = golden_->path;
  // refusal() shows this text after a failed check. Drift is named first, even if other channels
  // gave no readings; the last text is for a failure without drift.
  state.summary = passed ? "within " + util::fixed(tolerance, 2) + " dB: " + within
                  : !drifted.empty() ? "drifted beyond " + util::fixed(tolerance, 2) + " dB: " + drifted
                                     : std::string("the golden handset was not measured (") + result::verdict_name(report.verdict()) + ")";
  const char *outcome = passed ? "passed" : "failed";
  // The rows and the outcome stay in the report, but no state is written, so a dry run can neither
  // clear a station nor block it.
  if (here_.dry_run) {
    report.info.golden_check = std::string("not kept (dry run): ") + outcome;
    out << "korvane-run: golden check " << (passed ? "passed" : "FAILED")
        << " on the simulated tester, which stands for no bench: a dry run leaves " << state_file
        << " as it was: " << state.summary << '\n';
    return;
  }
  report.info.golden_check = std::string(outcome) + " " + state.checked;
  // A failed check is written as well: it replaces an earlier pass, and production runs are
  // refused until a later check passes.
  if (const std::string error = write_state(state, state_file); !error.empty()) {
    Row row = result_row("", "golden-check state", "golden_check_state", report.elapsed);
    row.verdict = Verdict::kError;
    row.value_text = state_file;
    row.note = error;
    report.rows.push_back(row);
    return;
  }
  out << "korvane-run: golden check " << (passed ? "passed" : "FAILED") << ": " << state.summary << '\n';
}

}  // namespace korvane::calibration
