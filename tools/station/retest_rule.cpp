/*
 * Counts a handset's runs against the retest limit and, for one known by its IMEI, looks up its
 * history on a thread while the run goes on. imei_read() starts the lookup, settled() and
 * refusal() poll it, and history() waits for it.
 */
#include "station/retest_rule.h"

namespace korvane::station {

bool at_retest_limit(const store::Store::History &history, int limit) {
  // With limit 2, one failed run and one under test give 1 + 1 = 2: the limit is reached.
  return limit > 0 && history.failed + history.under_test >= limit;
}

std::string rework_message(const std::string &handset, const store::Store::History &history, int limit) {
  const std::string under_test = history.under_test == 0 ? ""
                                 : " and " + std::to_string(history.under_test) +
                                       (history.under_test == 1 ? " more is" : " more are") + " under test";
  return "send to rework: " + handset + " failed " + std::to_string(history.failed) + " of its " +
         std::to_string(history.runs) + " runs on the line" + under_test + " (" + std::to_string(history.passed) +
         " passed; --retest-limit " + std::to_string(limit) + ")";
}

ImeiRetestCheck::~ImeiRetestCheck() {
  if (lookup_.joinable()) lookup_.join();
}

void ImeiRetestCheck::imei_read(const std::string &imei) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first IMEI starts a thread: assigning to a std::thread that is still joinable would
    // end the program.
    if (asked_) return;
    asked_ = true;
  }
  lookup_ = std::thread([this, imei] { look_up(imei); });
}

void ImeiRetestCheck::look_up(const std::string &imei) {
  std::optional<store::Store::History> history;
  std::string error;
  try {
    history = link_.store().history(imei, true);
  } catch (const store::StoreError &e) {
    link_.drop();
    error = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  answered_ = true;
  history_ = history;
  error_ = error;
  if (history && at_retest_limit(*history, limit_)) refusal_ = rework_message("IMEI " + imei, *history, limit_);
}

bool ImeiRetestCheck::settled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !asked_ || answered_;
}

std::string ImeiRetestCheck::refusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusal_;
}

std::optional<store::Store::History> ImeiRetestCheck::history(std::string &error) {
  // Joined before locking: look_up() takes mutex_ to store its answer, so waiting with it held
  // would deadlock.
  if (lookup_.joinable()) lookup_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  error = error_;
  return history_;
}

}  // namespace korvane::station
