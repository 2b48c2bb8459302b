/*
 * Passes over a folder of records again and again, handing them to a database, until a stop
 * request. One Collection and one StoreLink serve all passes. What each pass says of the database
 * decides whether an outage or recovery is announced and how long the loop waits.
 */
#include "cli/collect.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "station/sinks.h"
#include "store/collection.h"
#include "store/record_files.h"
#include "store/store.h"
#include "store/store_link.h"
#include "sys/exit_status.h"
#include "sys/stop_requests.h"

namespace korvane::cli {

using sys::kExitError;
using sys::kExitPass;
using sys::stop_request;

namespace {

// Waits up to `seconds`, ending early on a stop request.
void pause(double seconds) {
  // Sleeps in steps of 100 ms so that a stop request is noticed within about one step, even during
  // a long retry wait.
  for (double waited = 0; waited < seconds && !stop_request(); waited += 0.1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

int collect(const std::string &dir, const std::string &target, std::ostream &err, const CollectTiming &timing) {
  namespace st = korvane::store;
  using Database = st::Collection::Database;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    err << "korvane-run: --collect: " << st::shown(dir) << " is not a folder\n";
    return kExitError;
  }
  err << "collect: storing the records that arrive in " << st::shown(dir) << " in " << st::mask_target(target) << '\n';
  st::Collection collection(dir, {timing.settle_s, st::Collection::Timing{}.timeouts});
  st::StoreLink link(target);
  const auto started = std::chrono::steady_clock::now();
  bool down = false;  // the database failed at the last pass that asked it: said once, tried again after retry_s
  long long stored = 0;
  while (!stop_request()) {
    // A steady clock, so setting the system time does not disturb the ages measured with it.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const st::Collection::Pass pass = collection.look(link, now, [] { return stop_request() != nullptr; });
    station::tell(pass.delivery, err);
    stored += pass.delivery.stored;
    if (pass.database == Database::kFailing && !down) {
      err << "results: " << pass.failure << "; " << pass.waiting << " record(s) wait in " << st::shown(dir) << '\n'
          << "collect: the database failed; trying again every " << static_cast<int>(timing.retry_s) << " s\n";
    } else if (pass.database == Database::kWorking && down) {
      err << "collect: the database is back\n";
    }
    // Updated after the messages, which compare with the earlier state. A pass that did not ask
    // the database leaves the flag alone: failing, not asked, failing is announced once.
    if (pass.database != Database::kNotAsked) down = pass.database == Database::kFailing;
    err.flush();
    pause(down ? timing.retry_s : timing.poll_s);
  }
  err << "collect: stopped by " << stop_request() << "; " << stored << " record(s) stored\n";
  return kExitPass;
}

}  // namespace korvane::cli
