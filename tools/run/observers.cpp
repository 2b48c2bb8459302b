#include "run/observers.h"

#include <cstdio>

#include "plan/step_kinds.h"
#include "run/watchdog.h"
#include "sys/stop_requests.h"
#include "util/text.h"

namespace korvane::run {

using plan::CallMobile;
using plan::kind_of;
using result::verdict_name;
using util::fixed;
using util::seconds_shown;

namespace {

std::string at_time(double seconds) { return "[" + fixed(seconds) + " s] "; }

}  // namespace

// A call's line gives its deadline, and what the watchdog may wait after a
// stop for the library's loop to end (Watchdog::grace_seconds): past its
// own deadline, the grace time and the library's own waits of the step.
void ConsoleProgress::unit_started(const Unit &unit) {
  out_ << at_time(unit.started) << (unit.step ? unit.step->text + ": " : "") << unit.description;
  if (unit.step && std::holds_alternative<CallMobile>(unit.step->action)) {
    const bool own_deadline = unit.bound_source != kRunTimeoutSource;
    const double grace = kGraceSeconds + (own_deadline ? kind_of(unit.step->action).library_waits(unit.step->action) : 0.0);
    out_ << ", and up to " << seconds_shown(grace) << " s more past that for its polls to end";
  }
  out_ << " ... " << std::flush;
}

// Opening ends with its row's verdict; a step with its worst row's, and
// which row and why when that is not a pass.
void ConsoleProgress::unit_ended(const Unit &unit, const std::vector<Row> &rows) {
  const Row *worst = nullptr;
  for (const Row &row : rows) {
    if (!worst || static_cast<int>(row.verdict) > static_cast<int>(worst->verdict)) worst = &row;
  }
  if (!worst) {
    out_ << "done\n" << std::flush;
    return;
  }
  std::string outcome = verdict_name(worst->verdict);
  if (!unit.step) {
    if (!worst->note.empty()) outcome += ": " + worst->note;
  } else if (worst->verdict != Verdict::kPass) {
    outcome += ": " + worst->name + (worst->note.empty() ? "" : ", " + worst->note);
  }
  out_ << outcome << '\n' << std::flush;
}

void ConsoleProgress::stopping(const Unit *unit, const Stop &stop, double at) {
  stopped_for_handset_ = stop.of_handset();
  if (unit) {
    out_ << verdict_name(stop.verdict()) << ": " << stop.note << '\n';
  } else {
    out_ << at_time(at) << stop.note << '\n';
  }
  out_ << at_time(at) << "stopping: switching signalling off on every band" << std::flush;
}

void ConsoleProgress::switched_off(double) { out_ << '\n' << std::flush; }

// After a stop request, an export whose library loop needs more polls than
// the grace time allows is left behind by design; after a step's deadline,
// or a handset's stop, its not returning says the tester's side hangs.
void ConsoleProgress::given_up(double at) {
  out_ << at_time(at) << "the export under way did not return"
       << (stopped_for_handset_     ? ": the tester's side hangs"
           : sys::stop_is_urgent() ? ", and the stop was asked for again: left behind"
                                   : " in the grace time: left behind")
       << "; signalling is off and the session closed\n"
       << std::flush;
}

namespace {

// "15.000 line 3 [power 5] ": when, and in which step.
std::string log_heading(double started, const Step *step) {
  char time[64];
  std::snprintf(time, sizeof time, "%.3f", started);
  return std::string(time) + " line " + std::to_string(step ? step->line : 0) + " [" + (step ? step->text : "") + "] ";
}

std::string log_duration(double started, double ended) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", ended - started);
  return std::string(duration) + " s\n";
}

}  // namespace

void ExportLog::export_called(const ExportCall &call) {
  out_ << log_heading(call.started, call.step) << call.name << "(" << call.arguments << ") -> " << call.result
       << " state " << (call.state ? std::to_string(*call.state) : "-") << " "
       << log_duration(call.started, call.ended) << std::flush;
}

void ExportLog::waited(const SettlingWait &wait) {
  out_ << log_heading(wait.started, wait.step) << "wait(" << wait.reason << ") "
       << log_duration(wait.started, wait.ended) << std::flush;
}

}  // namespace korvane::run
