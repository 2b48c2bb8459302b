#include "station/station.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "station/serial.h"
#include "sys/stop_requests.h"
#include "util/text.h"

namespace korvane::station {

using sys::end_at_once;
using sys::kExitAborted;
using util::quoted_word;

namespace {

std::string by_outcome(const std::map<RunSummary::Outcome, int> &counts, bool with_aborted = true) {
  auto count = [&counts](RunSummary::Outcome outcome) {
    const auto it = counts.find(outcome);
    return std::to_string(it == counts.end() ? 0 : it->second);
  };
  return count(RunSummary::Outcome::kPass) + " passed, " + count(RunSummary::Outcome::kFail) +
         " failed, " + count(RunSummary::Outcome::kError) + " errored" +
         (with_aborted ? ", " + count(RunSummary::Outcome::kAborted) + " aborted" : "");
}

void print_summary(const StationSummary &s, std::ostream &out) {
  out << "Station summary\n"
      << "  runs: " << s.runs << " (" << by_outcome(s.runs_by_outcome) << ")\n"
      << "  handsets tested: " << s.handsets << " (" << by_outcome(s.handsets_by_outcome, false)
      << ", by their last run)\n";
  if (s.stopped > 0) out << "  stopped runs: " << s.stopped << " (no handset tested to the end: not counted above)\n";
  // A yield of no handset is none, as the page shows it: "-", not 0.0 %.
  auto yield = [](long long of, double percent) {
    std::ostringstream text;
    if (of == 0) text << "-";
    else text << std::fixed << std::setprecision(1) << percent << " %";
    return text.str();
  };
  out << std::fixed << std::setprecision(1) << "  first-pass yield: " << yield(s.first_attempts, s.first_pass_yield()) << " (" << s.first_pass << " of "
      << s.first_attempts << " handsets passed on their first run)\n";
  out << "  final yield: " << yield(s.handsets, s.final_yield()) << " (" << s.final_pass << " of " << s.handsets
      << " handsets passed at some run)\n";
  if (s.reworked) out << "  sent to rework: " << s.reworked << " (the retest rule)\n";
  if (s.refused) out << "  refused: " << s.refused << " (the station may not test handsets: not tested)\n";
  if (!s.shift.empty()) out << "  shift: " << s.shift << "\n";
  if (s.most_failed.empty()) {
    out << "  steps that failed most: none\n";
  } else {
    out << "  steps that failed most (runs):\n";
    for (const auto &[step, runs] : s.most_failed) out << "    " << std::setw(4) << runs << "  " << step << "\n";
  }
  if (s.waiting_in_outbox) out << "  records waiting in the outbox: " << *s.waiting_in_outbox << "\n";
  if (!s.line_unknown.empty()) out << "  the line's figures: " << s.line_unknown << "\n";
  if (s.alarms.empty()) {
    out << "  alarms: none\n";
  } else {
    out << "  alarms:\n";
    for (const Alarm &alarm : s.alarms) out << "    " << alarm.line() << "\n";
  }
}

// The session's alarms, and the line's when the station has its figures;
// a database that cannot be asked is said, the session's alarms stand.
void find_alarms(const StationOptions &options, const SessionValues &values, StationSummary &summary) {
  summary.alarms = session_alarms(values);
  // The database is asked only when the session holds enough to compare,
  // and not by a station that is to end at once.
  const std::vector<StepKey> steps = steps_to_compare(values);
  const bool enough = !steps.empty() || values.first_attempts.size() >= kLeastValues;
  if (options.line_figures && enough && end_at_once()) {
    summary.line_unknown = "not compared, the station is ending at once";
  } else if (options.line_figures && enough) {
    try {
      const std::vector<Alarm> line = line_alarms(values, options.line_figures(steps));
      summary.alarms.insert(summary.alarms.end(), line.begin(), line.end());
    } catch (const std::runtime_error &e) {
      // On one line of the summary: a client's message may run over several.
      std::string reason;
      for (const char c : std::string(e.what())) {
        const bool blank = c == '\n' || c == '\t' || c == ' ';
        if (!blank) reason += c;
        else if (!reason.empty() && reason.back() != ' ') reason += ' ';
      }
      if (!reason.empty() && reason.back() == ' ') reason.pop_back();
      summary.line_unknown = "not compared, the results database cannot be asked: " + reason;
    }
  }
  order_alarms(summary.alarms);
}

// Asks for the next handset on the terminal until a line asks for one; the
// end of the input stops.
Start next_handset(std::istream &in, std::ostream &out, const SerialFormat &format) {
  for (;;) {
    out << kNextHandsetPrompt << ": " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) return Start{};
    std::string error;
    if (const std::optional<Start> start = start_from_line(answer, error, format)) return *start;
    out << "korvane-run: " << error << '\n';
  }
}

}  // namespace

std::optional<Start> start_from_line(const std::string &line, std::string &error, const SerialFormat &format) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return Start{true, ""};
  const size_t last = line.find_last_not_of(" \t\r");
  const std::string word = line.substr(first, last - first + 1);
  if (word == "q" || word == "Q") return Start{};
  std::string why;
  const std::string serial = clean_serial(word, why, format);
  if (!why.empty()) {
    error = "not a serial, " + quoted_word(word) + ": " + why;
    return std::nullopt;
  }
  return Start{true, serial};
}

StationSummary run_station(const StationOptions &options, const Tally &tally,
                           const std::function<RunSummary(const Start &)> &run_once, std::istream &in,
                           std::ostream &out) {
  StationSummary summary;
  bool stopped = false;
  auto next = [&] { return options.next_start ? options.next_start() : next_handset(in, out, options.serial_format); };
  auto stop_requested = [&options] { return options.stop_requested && options.stop_requested(); };
  Start start = options.start_first ? next() : options.first;
  // A start source of its own (the page's) answers a stop request with "stop".
  if (options.start_first && (start.test || options.next_start) && stop_requested()) {
    stopped = true;
    start.test = false;
  }
  for (int run = 1; start.test && (!options.runs || run <= *options.runs); ++run) {
    const RunSummary ran = run_once(start);
    summary.exit_status = std::max(summary.exit_status, ran.exit_status);
    if (ran.waiting_in_outbox) summary.waiting_in_outbox = ran.waiting_in_outbox;
    if (options.alarms_changed) {
      // The page shows the alarms as they stand, the line's among them once
      // the session has enough to compare: the database is asked between runs.
      StationSummary now;
      find_alarms(options, tally.values(), now);
      options.alarms_changed(now.alarms);
    }
    // A run stopped alone (the page's Stop) leaves the station waiting for
    // the next handset; any other stop ends the session, and so does an
    // export left running, which no other run may follow.
    if (ran.export_left_behind || (ran.outcome == RunSummary::Outcome::kAborted && !ran.stopped_alone)) break;
    const bool asked = !options.runs;
    start = asked ? next() : Start{run < *options.runs, ""};
    const bool more = start.test;
    // A stop request at the prompt ends the read at once (prompt_input).
    stopped = (more || asked) && stop_requested();
    if (stopped && asked) out << "\nstopping: no handset is being tested\n" << std::flush;
    if (!more || stopped) break;
  }
  static_cast<TallyFigures &>(summary) = tally.figures();
  if (options.shift) summary.shift = options.shift();
  if (stopped) summary.exit_status = kExitAborted;
  find_alarms(options, tally.values(), summary);
  if (options.alarms_changed) options.alarms_changed(summary.alarms);
  print_summary(summary, out);
  return summary;
}

StationSummary run_station(const StationOptions &options, const std::function<RunSummary(const Start &)> &run_once,
                           std::istream &in, std::ostream &out) {
  Tally tally;
  auto counted = [&](const Start &start) {
    RunSummary ran = run_once(start);
    tally.add(ran);
    return ran;
  };
  return run_station(options, tally, counted, in, out);
}

StationSummary run_station(const StationOptions &options, const std::function<RunSummary()> &run_once,
                           std::istream &in, std::ostream &out) {
  return run_station(options, [&run_once](const Start &) { return run_once(); }, in, out);
}

}  // namespace korvane::station
