// What a supervisor must see at the end of a station's session, before the
// yield drops: the alarms korvane-report computes over the line's history
// (korvane_report/alarms.py), with its thresholds and its wording, over the
// session's own runs. Both take them from one file, the report's
// korvane_report/alarms.json, built in here (station/alarm_file.cmake).
// Capability and drift need the session alone; the first-pass yield and the
// step times are compared with the line's over the same hours, read from the
// results database (docs/station.md).
#ifndef KORVANE_TOOLS_STATION_ALARMS_H
#define KORVANE_TOOLS_STATION_ALARMS_H

#include <map>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "result/report.h"
#include "station/alarm_file.h"

namespace korvane::station {

using result::Report;
using result::Row;

constexpr double kCapabilityAmber = alarm_file::capability_amber;
constexpr double kCapabilityRed = alarm_file::capability_red;
// A capability index, a median or a yield over fewer values says too little.
constexpr size_t kLeastValues = alarm_file::least_values;
constexpr size_t kRecentHandsets = alarm_file::recent_handsets;
constexpr double kYieldMargin = alarm_file::yield_margin;  // the report's --yield-margin default
constexpr double kSlower = alarm_file::slower;
constexpr double kShortestStepS = alarm_file::shortest_step_s;  // shorter steps are measured too coarsely to compare
constexpr const char *kWholeRun = "(whole run)";

struct Alarm {
  enum class Level { kAmber, kRed };
  Level level = Level::kAmber;
  std::string kind;     // "capability", "yield", "drift", "time"
  std::string subject;  // the quantity, station or step
  std::string text;     // what is wrong, with the figures
  std::string how;      // how it was computed
  const char *level_name() const { return level == Level::kRed ? "RED" : "AMBER"; }
  // "RED   capability GSM900 power PCL 5: Cpk 0.642, below 1.0. Cpk = ...", as the report prints it.
  std::string line() const;
};

// A row with a value and a limit: one value of its quantity, which is its
// band, name, unit and limits (other limits make another distribution).
struct MeasuredValue {
  std::string band, name, unit;
  std::string quantity;  // the row's quantity key ("power", "fer")
  std::optional<double> low, high;
  double value = 0.0;
  std::optional<long long> arfcn;  // the channel it was measured on: a quantity per channel, as the report keys one
};

// A row's band and name, or the whole run (name kWholeRun, no band).
struct StepKey {
  std::string band, name;
  std::string label() const { return band.empty() ? name : band + " " + name; }
  bool operator<(const StepKey &other) const {
    return band != other.band ? band < other.band : name < other.name;
  }
  bool operator==(const StepKey &other) const { return band == other.band && name == other.name; }
};

struct StepTime {
  StepKey step;
  double seconds = 0.0;
};

// What a run gives the alarms: its measured rows, and the durations of its
// rows and of the whole run (not of what a stop cut short).
std::vector<MeasuredValue> measured_values(const std::vector<Row> &rows);
std::vector<StepTime> step_times(const Report &report);

// The session's values, gathered run by run into the groups its alarms take,
// so that the alarms after each run cost the same at run 10,000 as at run 1:
// per quantity its values in run order with their sums for the mean and the
// spread of them all and of the first half, per step the median of its
// durations' bins.
class SessionValues {
 public:
  // A run's measured rows and durations, after those of the runs before.
  void add(const std::vector<MeasuredValue> &measured, const std::vector<StepTime> &times);
  std::vector<bool> first_attempts;  // each handset first attempted in the session: passed

  // Sums around a value of the quantity's, as the report takes its moments:
  // equal values have no spread at all, not one of rounding.
  struct Sums {
    size_t n = 0;
    double total = 0.0, squares = 0.0;  // of the values less the center
    void add(double shifted) {
      ++n;
      total += shifted;
      squares += shifted * shifted;
    }
  };
  struct QuantityKey {
    std::string band, name, unit;
    std::optional<double> low, high;
    std::optional<long long> arfcn;
    bool operator<(const QuantityKey &o) const;
  };
  struct Quantity {
    QuantityKey key;
    std::string label;  // without the limits that tell it from another of its band and name
    std::string kind;
    std::vector<double> values;  // in run order
    // The median of the first values (kLeastValues of them, before any alarm
    // can be raised): a value near the bulk, around which the sums stay exact
    // for values of one spread.
    std::optional<double> center;
    Sums whole, head;  // head: the first half of the values, values.size() / 2
  };
  // The nearest-rank median of a step's bins: the lower half's largest.
  struct StepBins {
    std::priority_queue<long long> lower;                                           // ceil(n / 2) of them
    std::priority_queue<long long, std::vector<long long>, std::greater<>> upper;  // the rest
    size_t size() const { return lower.size() + upper.size(); }
    void add(long long bin);
    long long median() const { return lower.top(); }
  };

  const std::vector<Quantity> &quantities() const { return quantities_; }  // first seen first
  // How many quantities share a label (their band and name, and channel).
  int sharing(const std::string &label) const { return labels_.at(label); }
  const std::map<StepKey, StepBins> &steps() const { return steps_; }

 private:
  std::vector<Quantity> quantities_;
  std::map<QuantityKey, size_t> where_;
  std::map<std::string, int> labels_;
  std::map<StepKey, StepBins> steps_;
};

// The line's figures over the session's hours: runs of every station of the
// same kind as the session's (bench, simulated tester or dry runs).
struct LineFigures {
  std::string station;  // this station's name, as the alarms call it
  long long first_attempts = 0;  // handsets whose first run of those hours was a first attempt
  long long first_pass = 0;      // of them, passed
  std::map<StepKey, double> median_s;  // per step asked for: the line's median duration, when it ran
};

// Capability and drift alarms over the session's values.
std::vector<Alarm> session_alarms(const SessionValues &values);
// The steps whose durations the session holds enough of to compare with the line's.
std::vector<StepKey> steps_to_compare(const SessionValues &values);
// The yield and time alarms against the line's figures.
std::vector<Alarm> line_alarms(const SessionValues &values, const LineFigures &line);
// Red first, each level in the order found.
void order_alarms(std::vector<Alarm> &alarms);

// The 10-ms bin a duration falls into, as the report counts step times; a
// median is the lower edge of its bin.
long long time_bin(double seconds);

}  // namespace korvane::station

#endif
