// korvane-run's command line: its options as read, their usage and help
// texts, and the checks of options against each other and against the plan.
#ifndef KORVANE_TOOLS_CLI_OPTIONS_H
#define KORVANE_TOOLS_CLI_OPTIONS_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <rscmu/simulator_resource.h>

#include "calibration/station_run.h"
#include "bands/bands.h"
#include "plan/plan.h"
#include "run/executor.h"
#include "station/serial.h"
#include "station/shift.h"

namespace korvane::cli {

using bands::Band;
using plan::Plan;
using run::Timeouts;

// The simulated tester's resource, the default.
constexpr const char *kSimulator = RSCMU_SIMULATOR;

struct Options {
  std::string resource = kSimulator;
  std::optional<long long> seed;  // --seed: the simulated tester's session seed
  Band band = Band::kGsm900;
  bool band_given = false;  // --band was on the command line
  std::optional<std::string> plan;
  std::optional<std::string> limits;
  std::optional<std::string> json;
  std::optional<std::string> junit;
  std::optional<std::string> log;
  std::optional<std::string> trace;
  std::optional<std::string> station;
  Timeouts timeouts;
  std::optional<int> handset_class;
  std::optional<std::string> db;
  std::optional<std::string> outbox;
  std::optional<double> db_wait;  // --db-wait: the store's busy bound, in seconds
  std::optional<std::string> import_dir;
  std::optional<std::string> collect_dir;  // --collect (cli/collect.h)
  std::optional<double> collect_settle;    // --settle
  bool flush_outbox = false;
  bool loop = false;
  std::optional<int> loop_runs;  // --loop N; unset: ask after every run
  bool dry_run = false;
  calibration::CalibrationOptions calibration;  // --losses, --calibrate, --golden-check, --no-golden-check
  // The operator's station (docs/station.md).
  std::optional<std::string> ui;
  std::optional<std::string> ui_token_file;
  std::vector<std::string> ui_hostnames;  // --ui-hostname
  std::string serial;
  station::SerialFormat serial_format;  // --serial-pattern
  int retest_limit = 3;
  station::ShiftStarts shift_starts{0};  // --shift-start: local midnight unless given
  // Who tests, and the engineer's change control (docs/station.md).
  std::string operator_name;                       // --operator
  std::optional<std::string> engineer_token_file;  // --engineer-token-file
  std::optional<std::string> approvals;            // --approvals FILE
  std::optional<std::string> approve_changes;      // --approve-changes ENGINEER
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

// The usage lines, and the help that follows them (--help).
const char *usage_text();
std::string help_text();

// The options of `arguments` (the program name excluded); throws UsageError.
Options parse_options(const std::vector<std::string> &arguments);

// The simulated tester's resource ("SIM", "sim::scenario=absent"): the rule
// that the simulator itself reads its resource with.
bool is_simulator(const std::string &resource);
// The resource with the simulated tester's trace option; throws UsageError.
std::string resource_with_trace(const Options &options);
// With the simulated tester: the session's noise seed, which each run's is
// derived from: the resource's seed option, else --seed, else 1 on a
// virtual clock (a dry run reads as it always did) and a random one on
// real time. nullopt for another tester, and for a seed option that is no
// number (the simulator refuses it as it opens). Throws UsageError.
std::optional<long long> session_seed(const Options &options, bool virtual_clock);
// Throws UsageError when two outputs are one file, or an output is an input.
void check_distinct_outputs(const Options &options);
// Says on `err` which options the plan does not use.
void warn_unused_options(const Options &options, const Plan &plan, std::ostream &err);

}  // namespace korvane::cli

#endif
