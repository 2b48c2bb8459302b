// korvane-run's exit statuses, which scripts and line controllers act on.
// A run's is that of its verdict (result/report.h).
#ifndef KORVANE_TOOLS_SYS_EXIT_STATUS_H
#define KORVANE_TOOLS_SYS_EXIT_STATUS_H

namespace korvane::sys {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitError = 2;    // also bad options, plans and outputs
constexpr int kExitAborted = 3;  // stopped by a stop request or a deadline

}  // namespace korvane::sys

#endif
