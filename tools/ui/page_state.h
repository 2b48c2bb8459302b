// What the operator's page shows, kept as a RunObserver: the run as it
// stands (its steps and their states, the values and limits, the verdict),
// the session's figures as the station counts them, and its last runs. The worker and the watchdog tell
// it events; it copies what it needs under a short lock and never waits on
// a browser. The server takes a snapshot (snapshot_json: a copy under the
// lock, made into JSON outside it) from its own threads, once per version,
// and waits for the next change with wait_for_change.
#ifndef KORVANE_TOOLS_UI_PAGE_STATE_H
#define KORVANE_TOOLS_UI_PAGE_STATE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "run/observers.h"
#include "station/alarms.h"
#include "station/session.h"
#include "station/tally.h"

namespace korvane::ui {

using plan::Plan;
using result::Report;
using result::Row;
using run::Unit;

// What the page shows, apart from its lock, so that a copy taken under the
// lock is made into JSON outside it: the run's worker waits for a copy at
// most, never for the JSON.
struct PageFacts {
  struct StepView {
    std::string text;
    int line = 0;
    std::string band;
    std::string state = "waiting";  // waiting, running, or a verdict's name
    double started = 0.0;
    double deadline = 0.0;  // seconds it may take, from its start
    double ended = 0.0;
    std::chrono::steady_clock::time_point began;  // real time, for the elapsed time while it runs
    std::vector<Row> rows;
  };
  struct RunView {
    std::string serial;
    int attempt = 0;
    std::string imei;
    std::string verdict;  // "" while it runs
    std::string started;  // calendar time, ISO 8601
    double duration_s = 0.0;
  };

  // The state as JSON (docs/station.md).
  std::string json() const;

  std::uint64_t version_ = 1;
  long long changed_unix_ms_ = 0;  // calendar time of the last change, for a client's latency

  std::string station_;
  std::string operator_;
  bool change_control_ = false;
  std::string changes_;  // why no handset is tested until an engineer approves
  bool waiting_ = false;
  bool finished_ = false;
  bool must_restart_ = false;
  const Plan *plan_ = nullptr;
  std::string plan_name_;
  std::string band_;
  std::string serial_;
  int attempt_ = 0;
  std::string imei_;
  std::vector<std::string> earlier_imeis_;  // the serial's other IMEIs before, when the run read another
  std::string message_;  // why the handset was not tested, until the next start
  struct Prompt {
    std::string text;
    double timeout_s = 0.0;
    std::chrono::steady_clock::time_point asked;
    bool answered = false;
  };
  std::optional<Prompt> prompt_;  // the operator's, while one is asked
  bool running_ = false;
  bool opening_ = false;
  std::vector<StepView> steps_;
  int current_ = -1;  // the step under way or last begun
  int stopped_step_ = -1;  // the step a stop cut short
  std::string verdict_;
  std::string stop_reason_;
  std::chrono::steady_clock::time_point run_began_;
  double elapsed_at_end_ = 0.0;

  double shift_began_ = 0.0;  // 0: the session is counted whole
  station::TallyFigures tally_;
  station::StationHealth health_;
  std::deque<RunView> last_runs_;  // newest first, up to 20
  std::vector<station::Alarm> alarms_;
};

class PageState : public run::RunObserver, private PageFacts {
 public:
  explicit PageState(std::string station);

  // The station between runs: waiting for a start (from the page or the
  // terminal), or not (a run under way, or the session over).
  void set_waiting(bool waiting);
  bool waiting() const;
  // The next run's handset, told before the run starts.
  void set_handset(const std::string &serial, int attempt);
  // A handset that was not tested (REWORK or REFUSED), and why.
  void not_tested(const std::string &serial, result::Verdict verdict, const std::string &message);
  // A run kept and counted (among the last runs), and the session's figures
  // after it (station/tally.h).
  void counted(const station::RunSummary &run, const station::TallyFigures &figures);
  // A shift began (UTC seconds): its figures so far, and no last runs yet.
  void shift_began(double began, const station::TallyFigures &figures);
  // The station's golden check, database and outbox.
  void set_health(const station::StationHealth &health);
  // The operator signed in ("" for none).
  void set_operator(const std::string &name);
  // The station's change control: whether it has one, and why it may not
  // test handsets until an engineer approves ("" when it may).
  void set_changes(bool controlled, const std::string &refusal);
  // The session's alarms as they stand, red first.
  void set_alarms(const std::vector<station::Alarm> &alarms);
  // The session is over: the page says so and takes no more starts;
  // `must_restart`, when not "", says why the station must be started again.
  void set_finished(const std::string &must_restart = "");
  // A run is under way (the page's Stop stops it).
  bool running() const;

  // A plan's prompt, shown large with a Continue button until it is
  // answered or withdrawn; `timeout_s` is how long the operator has.
  void ask_operator(const std::string &text, double timeout_s);
  // The page's Continue: taken once, while a prompt is shown.
  bool continue_prompt();
  bool prompt_answered() const;
  void withdraw_prompt();

  void run_started(const Plan &plan) override;
  void unit_started(const Unit &unit) override;
  void unit_ended(const Unit &unit, const std::vector<Row> &rows) override;
  void stopping(const Unit *unit, const run::Stop &stop, double at) override;
  void run_ended(const Report &report) override;

  // The state as JSON (docs/station.md), and its version: every change
  // raises it.
  std::string snapshot_json(std::uint64_t *version = nullptr) const;
  // Waits up to `timeout` for a version above `seen`, or for close();
  // returns the current version.
  std::uint64_t wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout) const;
  // Wakes every waiter for good (the server is closing).
  void close();
  bool closed() const;

 private:
  void changed();  // under the lock
  int step_index(const Unit &unit) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable change_;
  bool closed_ = false;
};

}  // namespace korvane::ui

#endif
