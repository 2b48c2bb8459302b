// Handset after handset: a station runs the plan once per handset, asking for
// the next one on the terminal (or a fixed number of times, for automation),
// and ends with a summary of the session: runs and handsets by verdict,
// first-pass yield and the steps that failed most.
#ifndef KORVANE_TOOLS_STATION_STATION_H
#define KORVANE_TOOLS_STATION_STATION_H

#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "result/report.h"
#include "station/alarms.h"
#include "station/serial.h"
#include "station/tally.h"

namespace korvane::station {

using sys::kExitPass;

// The answer at "next handset": test one (with its serial, "" for none), or stop.
struct Start {
  bool test = false;
  std::string serial;
};
// The terminal's prompt, and how a line typed at it is read: "q" stops,
// Enter alone tests without a serial, any other line is the serial, checked
// as the page and --serial check it (station/serial.h), against the line's
// serial format. A line that is no serial asks for nothing: nullopt, with
// `error` saying why and showing the line escaped.
constexpr const char *kNextHandsetPrompt = "Next handset: Enter to test, q to stop";
std::optional<Start> start_from_line(const std::string &line, std::string &error, const SerialFormat &format);

struct StationOptions {
  // Runs this many times without asking; unset: asks after every run.
  std::optional<int> runs;
  // Asked before every run after the first: true (a stop request came while
  // the station waited for the next handset) ends the session.
  std::function<bool()> stop_requested;
  // Where the next start comes from (the page, the terminal, whichever
  // first); unset: the prompt on `out`, read from `in`.
  std::function<Start()> next_start{};
  // Waits for a start before the first run too (a station with a page).
  bool start_first = false;
  Start first{true, ""};  // the first run's start when it is not waited for (--serial)
  SerialFormat serial_format{};  // what a serial typed at the prompt must match
  // With the results database: the line's figures over the session's hours,
  // for the steps given, asked once after the last run. Throws
  // std::runtime_error when the database cannot be asked.
  std::function<LineFigures(const std::vector<StepKey> &steps)> line_figures{};
  // Told the session's alarms as they stand after every run (capability and
  // drift over its runs so far), then all of them after the last run, the
  // line's too: the operator's page shows them.
  std::function<void(const std::vector<Alarm> &alarms)> alarms_changed{};
  // The shift the tally counts, for the summary's first line ("since
  // 06:00, ..."); unset: the session's runs alone.
  std::function<std::string()> shift{};
};

struct StationSummary : TallyFigures {
  std::string shift;            // the shift counted, when the tally is a shift's
  int exit_status = kExitPass;  // aborted if a run was aborted or a stop request ended the session, else the worst run's
  std::optional<int> waiting_in_outbox;  // after the last run, when it has one
  std::vector<Alarm> alarms;  // red first
  std::string line_unknown;   // why the line's figures could not be compared, when they could not
};

// Calls `run_once` for each handset; after a run asks on `out` and reads a
// line from `in`: an empty line tests the next handset, "q" (or the end of
// the input) stops. An aborted run ends the session, unless it was stopped
// alone (the page's Stop), and so does a run that left an export running
// and a stop request between runs; one that ends the read at the prompt is answered
// with "stopping: no handset is being tested". Prints the summary on `out`,
// its alarms last, and returns it. `run_once` adds each run to `tally`
// (the session's: station/session.h), which the summary is made of.
StationSummary run_station(const StationOptions &options, const Tally &tally,
                           const std::function<RunSummary(const Start &)> &run_once, std::istream &in,
                           std::ostream &out);
// The same with a tally of its own, which each run's summary is added to.
StationSummary run_station(const StationOptions &options, const std::function<RunSummary(const Start &)> &run_once,
                           std::istream &in, std::ostream &out);
StationSummary run_station(const StationOptions &options, const std::function<RunSummary()> &run_once,
                           std::istream &in, std::ostream &out);

}  // namespace korvane::station

#endif
