#include "cli/collect.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "result/report.h"
#include "store/outbox.h"
#include "store/store.h"
#include "sys/stop_requests.h"

namespace korvane::cli {

using sys::kExitError;
using sys::kExitPass;
using sys::stop_request;

namespace {

// Waits up to `seconds`, ending early on a stop request.
void pause(double seconds) {
  for (double waited = 0; waited < seconds && !stop_request(); waited += 0.1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

int collect(const std::string &dir, const std::string &target, std::ostream &err, const CollectTiming &timing) {
  namespace st = korvane::store;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    err << "korvane-run: --collect: " << dir << " is not a folder\n";
    return kExitError;
  }
  err << "collect: storing the records that arrive in " << dir << " in " << st::mask_target(target) << '\n';
  bool down = false;  // the database failed at the last pass: said once, tried again after retry_s
  long long stored = 0;
  while (!stop_request()) {
    // flush_outbox reads only complete records (never a hidden .NAME.tmp
    // file still being written), removes each once committed and sets aside
    // what no database takes; it stops at the first failure of the moment.
    const st::Delivery delivery = st::flush_outbox(target, dir, [] { return stop_request() != nullptr; });
    const bool failed = delivery.kept > 0 && delivery.stored + delivery.already_there == 0 && !stop_request();
    for (const std::string &message : delivery.messages) {
      if (message.find(" is empty") != std::string::npos) continue;
      if (failed && down) continue;  // the outage was said already
      err << message << '\n';
    }
    stored += delivery.stored;
    if (failed != down) err << (failed ? "collect: the database failed; trying again every " : "collect: the database is back")
                            << (failed ? std::to_string(static_cast<int>(timing.retry_s)) + " s\n" : "\n");
    down = failed;
    err.flush();
    pause(down ? timing.retry_s : timing.poll_s);
  }
  err << "collect: stopped by " << stop_request() << "; " << stored << " record(s) stored\n";
  return kExitPass;
}

}  // namespace korvane::cli
