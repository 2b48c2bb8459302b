// korvane-run's exit statuses, which scripts and line controllers act on.
// A run's is that of its verdict (result/report.h).
#ifndef KORVANE_TOOLS_SYS_EXIT_STATUS_H
#define KORVANE_TOOLS_SYS_EXIT_STATUS_H

namespace korvane::sys {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitError = 2;    // also bad options, plans and outputs
constexpr int kExitAborted = 3;  // stopped by a stop request or a deadline
// The station must be started again: an export of a run did not return after
// the run was stopped, and no other run may follow it in this process (a
// station's service restarts it). A stop request that ended the station
// keeps kExitAborted.
constexpr int kExitRestart = 4;

}  // namespace korvane::sys

#endif
