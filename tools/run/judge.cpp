/*
 * Turns the readings of one finished step into report rows, each with a value, the limits, a
 * verdict and a note. judge() visits the readings with a Judge made for that step; the overload
 * for the reading's type works out the wording and the verdict, and a Rows object builds the rows
 * and carries the start time from one to the next. A failing export makes an error row, while a
 * missing value or a value outside its limits makes a failed one, so the status has to be looked
 * at before the value. meets() and sensitivity_limits_of() apply the pass rule of the sensitivity
 * row to a single level.
 */
#include "run/judge.h"

#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "limits/frame_counts.h"
#include "plan/step_kinds.h"
#include "util/text.h"

namespace korvane::run {

using bands::Band;
using bands::CellSettings;
using bands::band_label;
using limits::Measured;
using limits::frame_count_meaning;
using limits::nominal_power_step_db;
using limits::Quantity;
using limits::limits_text;
using limits::outside_text;
using limits::value_text;
using limits::within;
using plan::ChangeChannel;
using plan::ConfigureCell;
using plan::Handover;
using plan::StepKind;
using result::Verdict;
using util::fixed;

// NaN needs its own test, because it compares unequal to everything, the marker value included.
bool no_result(double value) { return std::isnan(value) || value == KV_NO_RESULT; }
// Two states count as a call here. The row of the call step is stricter and accepts
// KV_STATE_CALL_ESTABLISHED alone.
bool call_up(KvLong state) { return state == KV_STATE_CALL_ESTABLISHED || state == KV_STATE_5; }

// Checks the shape only, 19 characters with single spaces between the groups; no check digit is
// worked out.
bool is_imei(const std::string &text) {
  static const std::string kShape = "dddddd dd dddddd dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // std::isdigit is undefined for a negative char, hence the cast.
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // The first half refuses a digit where a space belongs and the reverse; the second refuses any
    // other character, such as a hyphen, in the place of a space.
    if (digit != (kShape[i] == 'd') || (!digit && text[i] != ' ')) return false;
  }
  return true;
}

// Words for the state in which the call attempts ended: the further the handset got, the later the
// stage that is blamed.
std::string call_failure(KvLong state) {
  switch (state) {
    case KV_STATE_OFF:
    case KV_STATE_ON: return "the handset did not synchronise";
    case KV_STATE_SYNCHRONISED:  // paged, and back to synchronised
    case KV_STATE_CALL_SETTING_UP: return "the handset did not answer";
    default: return "the call did not come up";
  }
}

namespace {

// A level the tester was sent, in steps as fine as its 1/8 dB: "-70.0",
// "-69.75", "-69.875", never rounded to a level it was not sent.
std::string level_text(double dbm) {
  // Takes the first number of decimals at which the scaled level is whole: -69.75 gives -697.5 at
  // one decimal, which is refused, then -6975 at two. The tolerance absorbs the floating-point
  // error of the multiplication.
  for (int decimals = 1; decimals < 3; ++decimals) {
    const double scaled = dbm * std::pow(10.0, decimals);
    if (std::abs(scaled - std::round(scaled)) < 1e-6) return fixed(dbm, decimals);
  }
  // Three decimals hold every multiple of 1/8 exactly, so nothing finer needs a test.
  return fixed(dbm, 3);
}

// True only when all three ratios were measured under an ok status. One missing ratio is enough to
// make the whole level unusable for a sensitivity decision.
bool present(const ErrorRatios &r) {
  return r.result.ok() && !no_result(r.class_ib) && !no_result(r.class_ii) && !no_result(r.fer);
}

// The note for an error-ratio reading that the library found without a
// result or without a call; "" otherwise.
std::string ratio_failure(const ErrorRatios &r) {
  // These two codes concern the measurement or the call, not a broken tester, so callers ask here
  // before they treat a status that is not ok as a tester failure.
  if (r.result.code == KV_RATIO_MISSING) return "no result";
  if (r.result.code == KV_RATIO_NO_CALL) {
    return "no call up after the measurement (state " + std::to_string(r.state) + ")";
  }
  return "";
}

// Builds the rows of one step, each starting where the one before it ended.
class Rows {
 public:
  // Keeps references to the step and the limits, so both must outlive this object.
  Rows(const Step &step, const LimitSet &limits, double started)
      : step_(step), limits_(limits), band_(step.band), started_(started) {}

  // Moves the rows out, so this is the last call on the object; references returned by add() must
  // not be used to change the result afterwards.
  std::vector<Row> take() { return std::move(rows_); }

  // Later rows are measured on `band`.
  void move_to(Band band) { band_ = band; }

  // The returned reference points into the vector and holds only until the next add(), which may
  // reallocate it. Finish a row before adding another.
  Row &add(std::string name, std::string quantity) {
    Row row;
    row.line = step_.line;
    row.step = step_.text;
    row.band = band_label(band_);
    row.name = std::move(name);
    row.quantity = std::move(quantity);
    row.started = started_;
    rows_.push_back(std::move(row));
    return rows_.back();
  }
  // Both times are on the same scale as the start given to the constructor: elapsed receives the
  // end time itself, not a difference. With a start of 12.0 and rows finished at 13.5 and 15.0,
  // the second row starts at 13.5.
  void finish(Row &row, double ended) {
    row.elapsed = ended;
    started_ = ended;
  }

  // The limits in force: built in, the limits file's, the step's own.
  Limits limits(Quantity quantity, const Measured &where) const {
    return limits_.limits(quantity, where, step_.limits_of(quantity));
  }
  // Looked up for the band in force now, so it follows move_to().
  int handset_class() const { return limits_.handset_class(band_); }

  // Overwrites the note with what outside_text() says, so any further remark has to be appended
  // after this call.
  void judge_value(Row &row, const Limits &limits, double value, double ended) {
    row.value = value;
    row.value_text = value_text(limits, value);
    set_limits(row, limits);
    row.verdict = within(limits, value) ? Verdict::kPass : Verdict::kFail;
    row.note = outside_text(limits, value);
    finish(row, ended);
  }
  // A missing value counts against the handset: the verdict is a failure, not an error, and the
  // limits are still shown beside "none".
  void no_value(Row &row, const Limits &limits, const std::string &note, double ended) {
    row.value_text = "none";
    set_limits(row, limits);
    row.verdict = Verdict::kFail;
    row.note = note;
    finish(row, ended);
  }
  // A status that says the tester failed: nothing can be judged.
  void tester_failed(Row &row, const char *export_name, const Status &status, double ended) {
    // Sets neither limits nor a value text; a text the caller wrote before, such as what was asked
    // for, stays in the row.
    row.verdict = Verdict::kError;
    row.status = status.code;
    row.note = std::string(export_name) + " failed" + status.detail;
    finish(row, ended);
  }

 private:
  // Fills the printed text and the separate numbers from the same limits, so that the two cannot
  // disagree.
  static void set_limits(Row &row, const Limits &limits) {
    row.limits = limits_text(limits);
    row.low = limits.low;
    row.high = limits.high;
    row.unit = limits.unit;
  }

  const Step &step_;
  const LimitSet &limits_;
  Band band_;
  double started_;
  std::vector<Row> rows_;
};

// A visitor with one overload for each kind of reading. Overloads that need the plan's details
// take them from the step's action with std::get, which throws if the readings belong to another
// kind of action. An object serves a single visit, since each overload that adds rows ends by
// moving them out.
class Judge {
 public:
  Judge(const Step &step, const LimitSet &limits, double started)
      : step_(step), band_(step.band), rows_(step, limits, started) {}

  std::vector<Row> operator()(const NoCall &) {
    // The skipped row takes its name and quantity from the table of step kinds, as there is no
    // reading to name it after.
    const StepKind &kind = kind_of(step_.action);
    Row &row = rows_.add(std::string(kind.keyword), std::string(kind.row_quantity));
    row.verdict = Verdict::kSkipped;
    row.note = std::string("no call on ") + band_label(band_);
    // Ends the row at its own start: a skipped step takes no time.
    rows_.finish(row, row.started);
    return rows_.take();
  }

  // Selecting a band has nothing to judge and adds no row to the report.
  std::vector<Row> operator()(const BandSelected &) { return {}; }

  std::vector<Row> operator()(const CellReadings &r) {
    const CellSettings &c = std::get<ConfigureCell>(step_.action).cell;
    Row &row = rows_.add(std::string("cell ") + band_label(band_), "configure");
    // Written from the plan before the statuses are looked at, so that a failed row can still show
    // what was wanted.
    row.value_text = "BCCH " + std::to_string(c.bcch_channel) + " at " + level_text(c.bcch_level_dbm) + " dBm, TCH " +
                     std::to_string(c.tch_channel) + " at " + level_text(c.tch_level_dbm) + " dBm, timeslot " +
                     std::to_string(c.timeslot);
    row.status = KV_OK;
    // The first export that failed decides the row; later ones are not looked at, and no
    // attenuation is claimed for a cell that was only partly set.
    for (const auto &[name, status] : r.sent) {
      if (!status.ok()) {
        row.value_text = "asked: " + row.value_text;  // the tester holds only part of it
        rows_.tester_failed(row, name, status, r.ended);
        return rows_.take();
      }
    }
    say_attenuation(row, r.attenuation);
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  std::vector<Row> operator()(const ChannelReadings &r) {
    const auto &change = std::get<ChangeChannel>(step_.action);
    Row &row = rows_.add(std::string("channel ") + band_label(band_), "channel");
    // The level is optional in this step and is named only when the plan gives one.
    row.value_text = "TCH " + std::to_string(change.tch_channel) +
                     (change.tch_level_dbm ? " at " + level_text(*change.tch_level_dbm) + " dBm" : std::string());
    row.status = KV_OK;
    for (const auto &[name, status] : r.sent) {
      if (!status.ok()) {
        row.value_text = "asked: " + row.value_text;
        rows_.tester_failed(row, name, status, r.ended);
        return rows_.take();
      }
    }
    say_attenuation(row, r.attenuation);
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  // The attenuations sent, when the station's losses had a part in them; the
  // note says which of the plan's own won over them.
  static void say_attenuation(Row &row, const AppliedAttenuation &a) {
    // Without station losses the row stays as it was.
    if (!a.losses) return;
    row.value_text += ", attenuation in " + fixed(a.input_db, 2) + " dB, out " + fixed(a.output_db, 2) + " dB";
    std::string note;
    const auto add = [&](const char *key, double plan, double loss) {
      note += (note.empty() ? "" : "; ") + std::string(key) + " " + fixed(plan, 2) + " dB from the plan over the " +
              a.source + "'s " + fixed(loss, 2) + " dB";
    };
    // If the plan asks for 0.50 dB in and the losses say 1.20 dB, the value text shows the 0.50 dB
    // sent and the note names both figures. When neither direction comes from the plan, the note
    // only names the source of the losses.
    if (a.input_from_plan) add("attn-in", a.input_db, a.losses->uplink_db);
    if (a.output_from_plan) add("attn-out", a.output_db, a.losses->downlink_db);
    row.note = note.empty() ? "losses of the " + a.source : note;
  }

  // A failing result does not make this an error row: the state alone decides, and the export's
  // code and detail are kept in the status and the note.
  std::vector<Row> operator()(const CallReadings &r) {
    Row &row = rows_.add("call", "call");
    row.status = r.result.code;
    row.limits = "state 3";
    // Only state 3 is an established call: the result is also 0 when the
    // attempts ran out after the tester accepted the last call request.
    if (r.state == KV_STATE_CALL_ESTABLISHED) {
      row.value_text = "established";
    } else {
      row.value_text = "not established (state " + std::to_string(r.state) + ")";
      row.verdict = Verdict::kFail;
      row.note = call_failure(r.state) + r.result.detail;
    }
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  std::vector<Row> operator()(const PowerReadings &r) {
    const PowerReading *before = nullptr;  // the reading before, when it gave a power
    for (const PowerReading &level : r.levels) {
      // Clears `before` at once, so that each path that gives no power breaks the chain. With PCL
      // 5 read, 6 missing and 7 read, no step is judged, since 5 and 7 are never compared.
      const PowerReading *previous = std::exchange(before, nullptr);
      Row &row = rows_.add("power PCL " + std::to_string(level.pcl), "power");
      row.pcl = level.pcl;
      const Limits limits = rows_.limits(Quantity::kPower, Measured(band_, level.pcl));
      // A level that could not be set is not judged on its reading; the loop goes on with the next
      // level.
      if (!level.set.ok()) {
        rows_.tester_failed(row, "SetPclGSM", level.set, level.ended);
        continue;
      }
      row.status = level.read.code;
      if (!level.read.ok()) {
        rows_.tester_failed(row, "ReadPowerGSM", level.read, level.ended);
      } else if (level.dbm == KV_POWER_MISSING) {
        // The state tells a reading that is missing during a call from one that is missing because
        // the call was gone.
        rows_.no_value(row, limits,
                       call_up(level.state) ? "no result" : "no call (state " + std::to_string(level.state) + ")",
                       level.ended);
      } else {
        rows_.judge_value(row, limits, level.dbm, level.ended);
        // This may add a row and so invalidate `row`, which must not be used after it. The step
        // row starts where the power row ended and has the same end, so it takes no time of its
        // own.
        if (previous) judge_power_step(*previous, level);
        // Points into the readings, not into the rows, so it stays valid while rows are added.
        before = &level;
      }
    }
    return rows_.take();
  }

  // Two readings in a row at adjacent levels, in either order: the step
  // between them, from the higher power down.
  void judge_power_step(const PowerReading &a, const PowerReading &b) {
    // Asks in both directions, because a plan may go up or down through the levels. If neither
    // direction has a nominal step, the levels are not adjacent and no row is made.
    const bool a_higher = nominal_power_step_db(band_, a.pcl, b.pcl, rows_.handset_class()).has_value();
    if (!a_higher && !nominal_power_step_db(band_, b.pcl, a.pcl, rows_.handset_class())) return;
    const PowerReading &high = a_higher ? a : b, &low = a_higher ? b : a;
    // Of two readings: no export's result of its own.
    Row &row = rows_.add("power step PCL " + std::to_string(high.pcl) + " to " + std::to_string(low.pcl), "power_step");
    // The limits are those of the lower level. With 31.2 dBm at the higher and 29.1 dBm at the
    // lower, the value is 2.1 dB; it turns negative if the lower level was measured as the
    // stronger one.
    rows_.judge_value(row, rows_.limits(Quantity::kPowerStep, Measured(band_, low.pcl)), high.dbm - low.dbm, b.ended);
  }

  std::vector<Row> operator()(const ModulationReadings &r) {
    const std::array<std::tuple<const char *, const char *, Quantity, double>, 3> readings{{
        {"phase error RMS", "phase_error_rms", Quantity::kPhaseErrorRms, r.rms},
        {"phase error peak", "phase_error_peak", Quantity::kPhaseErrorPeak, r.peak},
        {"frequency error", "frequency_error", Quantity::kFrequencyError, r.frequency},
    }};
    // One export gives all three values, so the three rows share a status and an end time: the
    // first carries the whole duration and the others take none.
    for (const auto &[name, quantity, judged, value] : readings) {
      Row &row = rows_.add(name, quantity);
      row.status = r.result.code;
      const Limits limits = rows_.limits(judged, Measured(band_));
      // The library's -1 says that the peak or the frequency error is
      // missing: the values the tester did give are judged all the same.
      if (!r.result.ok() && r.result.code != KV_MODULATION_MISSING) {
        rows_.tester_failed(row, "ReadPhaseFreqErrorGSM", r.result, r.ended);
      } else if (no_result(value)) {
        // Each value is tested by itself. If only the peak is missing, its row fails with "no
        // result" while the RMS and the frequency error are judged as usual.
        rows_.no_value(row, limits, "no result", r.ended);
      } else {
        rows_.judge_value(row, limits, value, r.ended);
      }
    }
    return rows_.take();
  }

  std::vector<Row> operator()(const RxLevelReadings &r) {
    Row &row = rows_.add("receive level", "rx_level");
    row.status = r.result.code;
    // The limits may depend on the level the handset was being sent, so that level is passed
    // along, with no PCL.
    const Limits limits = rows_.limits(Quantity::kRxLevel, Measured(band_, std::nullopt, r.tch_level_dbm));
    if (!r.result.ok()) {
      rows_.tester_failed(row, "ReadRxLevelGSM", r.result, r.ended);
    } else if (r.level == KV_RX_LEVEL_MISSING) {
      rows_.no_value(row, limits, "no report from the handset", r.ended);
    } else {
      rows_.judge_value(row, limits, static_cast<double>(r.level), r.ended);
    }
    return rows_.take();
  }

  std::vector<Row> operator()(const ErrorRatios &r) {
    const std::string at = " at " + fixed(r.level_dbm) + " dBm";
    const std::array<std::tuple<std::string, const char *, Quantity, double>, 3> readings{{
        {"class Ib RBER" + at, "class_ib_ber", Quantity::kClassIbBer, r.class_ib},
        {"class II RBER" + at, "class_ii_ber", Quantity::kClassIiBer, r.class_ii},
        {"FER" + at, "fer", Quantity::kFer, r.fer},
    }};
    for (const auto &[name, quantity, judged, value] : readings) {
      Row &row = rows_.add(name, quantity);
      row.level_dbm = r.level_dbm;
      row.status = r.result.code;
      const Limits limits = rows_.limits(judged, Measured(band_));
      // Comes before the general status test: with the order turned round, a lost call or a
      // missing result would be reported as a tester failure.
      if (const std::string failure = ratio_failure(r); !failure.empty()) {
        rows_.no_value(row, limits, failure, r.ended);
      } else if (!r.result.ok()) {
        rows_.tester_failed(row, "ReadFERGSM", r.result, r.ended);
      } else if (no_result(value)) {
        rows_.no_value(row, limits, "no result", r.ended);
      } else {
        rows_.judge_value(row, limits, value, r.ended);
        // Only the FER row gets the frame count, and only after judge_value(), which would
        // otherwise overwrite it.
        if (judged == Quantity::kFer) say_frame_count(row, limits, frames_of(step_), value);
      }
    }
    return rows_.take();
  }

  // Only these two kinds of action carry a frame count; for any other, std::get throws.
  static KvLong frames_of(const Step &step) {
    if (const auto *errors = std::get_if<plan::MeasureErrorRatios>(&step.action)) return errors->frames;
    return std::get<plan::SearchSensitivity>(step.action).frames;
  }

  // What the frame count lets a FER row tell apart (limits/frame_counts.h);
  // nothing without a positive limit.
  static void say_frame_count(Row &row, const Limits &fer, KvLong frames, std::optional<double> fer_percent) {
    // The limit may be absent or zero, and the text is worked out from a positive one.
    if (!fer.high || !(*fer.high > 0.0)) return;
    std::string text;
    if (fer_percent) {
      // Turns the percentage back into frames: 0.5 % of 1000 frames gives 5 erased.
      text = std::to_string(std::llround(*fer_percent / 100.0 * static_cast<double>(frames))) + " erased; ";
    }
    text += frame_count_meaning(*fer.high, frames);
    row.note += (row.note.empty() ? "" : "; ") + text;
  }

  // Walks the levels in the order measured and judges the last one that met the limits before the
  // first that did not. If -102 and -104 dBm meet them and -106 dBm does not, the sensitivity is
  // -104 dBm and the note names -106 dBm as the stop.
  std::vector<Row> operator()(const SensitivityReadings &r) {
    Row &row = rows_.add("sensitivity", "sensitivity");
    // The same three limits that sensitivity_limits_of() gives for this step. They decide whether
    // a level is met; the limits of the sensitivity itself are applied afterwards to the level
    // found.
    const SensitivityLimits points{rows_.limits(Quantity::kClassIbBer, Measured(band_)),
                                   rows_.limits(Quantity::kClassIiBer, Measured(band_)),
                                   rows_.limits(Quantity::kFer, Measured(band_))};
    row.point_class_ib_high = points.class_ib.high;
    row.point_class_ii_high = points.class_ii.high;
    row.point_fer_high = points.fer.high;
    const Limits limits = rows_.limits(Quantity::kSensitivity, Measured(band_));
    auto value = [](double v) { return no_result(v) ? std::nullopt : std::optional<double>(v); };
    std::optional<double> lowest_met;
    std::string stop = r.end_reached ? "limits still met at the end of the search" : "";
    for (const ErrorRatios &level : r.levels) {
      // Overwritten at each level, so the row ends with the status of the last level looked at.
      row.status = level.result.code;
      // Points are stored before the level is judged, so the level that ends the search is among
      // them. The class II ratio is kept only under an ok status; the other two are kept whenever
      // they hold a value.
      if (level.result.ok() || level.result.code == KV_RATIO_MISSING) {
        row.points.push_back({level.level_dbm, value(level.class_ib),
                              level.result.ok() ? value(level.class_ii) : std::nullopt, value(level.fer)});
      }
      if (meets(level, points)) {
        lowest_met = level.level_dbm;
        continue;
      }
      const std::string at = " at " + fixed(level.level_dbm) + " dBm";
      // From here on the level did not meet the limits, and the reason has to be found. A missing
      // result or a lost call ends the row without a sensitivity, even when earlier levels were
      // met, because nothing shows where the limits would have been exceeded.
      if (const std::string failure = ratio_failure(level); !failure.empty()) {
        rows_.no_value(row, limits, failure + at, r.ended);
        return rows_.take();
      }
      if (!level.result.ok()) {
        rows_.tester_failed(row, "ReadFERGSM", level.result, r.ended);
        return rows_.take();
      }
      // An ok status can still come with a missing ratio. Without this test the level would be
      // reported as exceeding the limits.
      if (!present(level)) {
        rows_.no_value(row, limits, "no result" + at, r.ended);
        return rows_.take();
      }
      stop = "limits exceeded" + at;
      break;
    }
    // The very first level already exceeded the limits, so there is no level to judge and the row
    // fails with the stop as its note.
    if (!lowest_met) {
      rows_.no_value(row, limits, stop, r.ended);
    } else {
      rows_.judge_value(row, limits, *lowest_met, r.ended);
      row.note += (row.note.empty() ? "" : "; ") + stop;
    }
    // No single FER belongs to the whole search, so the count of erased frames is left out and
    // only the meaning of the frame count is added.
    say_frame_count(row, points.fer, frames_of(step_), std::nullopt);
    return rows_.take();
  }

  std::vector<Row> operator()(const ImeiReadings &r) {
    Row &row = rows_.add("IMEI", "imei");
    row.status = r.result.code;
    if (!r.result.ok()) {
      rows_.tester_failed(row, "ReadImeiGSM", r.result, r.ended);
      return rows_.take();
    }
    row.value_text = r.text;
    // Tested before the shape, which this text would fail too, so that the note says that no IMEI
    // was reported and not that it was malformed.
    if (r.text == "NAN") {
      row.verdict = Verdict::kFail;
      row.note = "the handset reported no IMEI";
    } else if (!is_imei(r.text)) {
      row.verdict = Verdict::kFail;
      row.note = "not four digit groups of 6, 2, 6 and 2";
    }
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  std::vector<Row> operator()(const HandoverReadings &r) {
    const Band target = std::get<Handover>(step_.action).target;
    // Must come before add(), which stamps the row with the band in force: the row belongs to the
    // band the call moved to.
    rows_.move_to(target);
    Row &row = rows_.add(std::string("handover to ") + band_label(target), "handover");
    row.status = r.result.code;
    row.limits = "state 3";
    if (!r.result.ok()) {
      rows_.tester_failed(row, "HandoverGSM", r.result, r.ended);
      return rows_.take();
    }
    // The export's success is not enough: the handover passes only if a call is up afterwards.
    if (call_up(r.state)) {
      row.value_text = std::string("call on ") + band_label(target);
    } else {
      row.value_text = "no call (state " + std::to_string(r.state) + ")";
      row.verdict = Verdict::kFail;
      row.note = std::string("the call did not arrive on ") + band_label(target);
    }
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  std::vector<Row> operator()(const ReleaseReadings &r) {
    Row &row = rows_.add("release", "release");
    row.status = r.result.code;
    if (!r.result.ok()) {
      rows_.tester_failed(row, "ReleaseCallGSM", r.result, r.ended);
      return rows_.take();
    }
    // Having had no call to release is a remark and not a failure; the verdict is left alone.
    if (!call_up(r.state)) row.note = "no call was up (state " + std::to_string(r.state) + ")";
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  // The operator's time is the row's: from its start to its end.
  std::vector<Row> operator()(const PromptReadings &r) {
    Row &row = rows_.add("prompt", "prompt");
    const std::string &text = std::get<plan::OperatorPrompt>(step_.action).text;
    // An empty answer time marks a prompt that no operator answered.
    if (r.answered_at.empty()) {
      row.value_text = "answered itself";
      row.note = "\"" + text + "\": a dry run does not wait for the operator";
    } else {
      // Uses the row's start, which add() has set: a prompt started at 20.0 and ended at 32.5
      // shows 12.5 seconds.
      row.value_text = "continued after " + fixed(r.ended - row.started) + " s";
      row.note = "\"" + text + "\": the operator continued at " + r.answered_at;
    }
    rows_.finish(row, r.ended);
    return rows_.take();
  }

  // Judged on the export's status alone, with no state read back to compare.
  std::vector<Row> operator()(const SwitchOffReadings &r) {
    Row &row = rows_.add(std::string("switch off ") + band_label(band_), "switch_off");
    row.status = r.result.code;
    if (!r.result.ok()) {
      rows_.tester_failed(row, "SwitchOffCMU", r.result, r.ended);
      return rows_.take();
    }
    rows_.finish(row, r.ended);
    return rows_.take();
  }

 private:
  const Step &step_;
  const Band band_;
  Rows rows_;
};

}  // namespace

// Makes a new Judge for each step, as its rows are moved out at the end. std::visit needs an
// overload for each alternative of Readings, so a new kind of reading does not compile until Judge
// can take it.
std::vector<Row> judge(const Step &step, const Readings &readings, const LimitSet &limits, double started) {
  return std::visit(Judge(step, limits, started), readings);
}

SensitivityLimits sensitivity_limits_of(const Step &step, const LimitSet &limits) {
  auto of = [&](Quantity q) { return limits.limits(q, Measured(step.band), step.limits_of(q)); };
  return {of(Quantity::kClassIbBer), of(Quantity::kClassIiBer), of(Quantity::kFer)};
}

// present() has to come first: it keeps NaN and the marker for a missing value away from the limit
// comparisons. A level with any ratio missing is therefore never met.
bool meets(const ErrorRatios &r, const SensitivityLimits &limits) {
  return present(r) && within(limits.class_ib, r.class_ib) && within(limits.class_ii, r.class_ii) &&
         within(limits.fer, r.fer);
}

}  // namespace korvane::run
