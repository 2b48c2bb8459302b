// korvane-run --collect DIR --db TARGET: the line's collector. Stations
// whose outbox is DIR (a shared folder) leave their records there; the
// collector stores each one as it arrives and removes it once committed,
// exactly once by its id, sets aside into DIR/rejected/ with the reason what
// no database will take, and waits through database outages, until a stop
// request (SIGINT, SIGTERM). What it makes of each file is
// store/collection.h's.
#ifndef KORVANE_TOOLS_CLI_COLLECT_H
#define KORVANE_TOOLS_CLI_COLLECT_H

#include <ostream>
#include <string>

namespace korvane::cli {

struct CollectTiming {
  double poll_s = 1.0;     // how often DIR is looked at
  double retry_s = 5.0;    // how long to wait after the database failed
  double settle_s = 30.0;  // --settle: how long a file that is no record stays before it is set aside
};

// Exit status 0 after a stop request, 2 when DIR is not a folder.
int collect(const std::string &dir, const std::string &target, std::ostream &err, const CollectTiming &timing = {});

}  // namespace korvane::cli

#endif
