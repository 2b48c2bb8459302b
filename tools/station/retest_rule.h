// The retest rule (docs/station.md): a handset that has --retest-limit
// failed runs on the line is sent to rework instead of being tested again.
// A serial's attempt is reserved before its run, its runs under test at
// other stations counted as failures that may come; a handset without one
// is known by the IMEI its plan reads, and that lookup runs on a thread of
// its own while the run goes on (run/handset_check.h).
#ifndef KORVANE_TOOLS_STATION_RETEST_RULE_H
#define KORVANE_TOOLS_STATION_RETEST_RULE_H

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "run/handset_check.h"
#include "store/store.h"
#include "store/store_link.h"

namespace korvane::station {

using run::HandsetCheck;

// True when a handset with this history is not to be tested (limit 0:
// never): its failed runs and those under test reach the limit.
bool at_retest_limit(const store::Store::History &history, int limit);

// "send to rework: KV-7 failed 2 of its 2 runs on the line (0 passed; --retest-limit 2)";
// "... on the line and 1 more is under test (0 passed; ..." with runs under test.
std::string rework_message(const std::string &handset, const store::Store::History &history, int limit);

// How long a reservation outlasts its run's deadlines (run/deadlines.h:
// longest_run_seconds): the switch-off, and keeping the record, which the
// database may make wait 10 s per statement.
constexpr double kKeepingSeconds = 60.0;

// The lookup of one run's IMEI in the session's results database, on a
// thread of its own; the session uses the link again only once history()
// has waited for the lookup.
class ImeiRetestCheck : public HandsetCheck {
 public:
  ImeiRetestCheck(store::StoreLink &link, int limit) : link_(link), limit_(limit) {}
  ~ImeiRetestCheck() override;  // waits for the lookup

  void imei_read(const std::string &imei) override;
  bool settled() const override;
  std::string refusal() const override;

  // After the run: the IMEI's runs on the line before this one, once the
  // lookup has answered; nullopt when the plan read no IMEI or the database
  // could not be asked (then `error` says why).
  std::optional<store::Store::History> history(std::string &error);

 private:
  void look_up(const std::string &imei);

  store::StoreLink &link_;
  const int limit_;
  mutable std::mutex mutex_;
  bool asked_ = false;
  bool answered_ = false;
  std::optional<store::Store::History> history_;
  std::string refusal_;
  std::string error_;
  std::thread lookup_;
};

}  // namespace korvane::station

#endif
