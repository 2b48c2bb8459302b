// The operator's page as korvane-run's command line sees it (--ui): opened
// once for the session, an observer of every run, and a start source. A
// build without it (the Windows build: docs/station.md) says so at open().
#ifndef KORVANE_TOOLS_UI_STATION_PAGE_H
#define KORVANE_TOOLS_UI_STATION_PAGE_H

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "station/station.h"
#include "run/observers.h"

namespace korvane::ui {

class StationPage {
 public:
  virtual ~StationPage() = default;
  // The observer to add to every run.
  virtual run::RunObserver &observer() = 0;
  // The handset of the run about to start (serial "" for none).
  virtual void set_handset(const std::string &serial, int attempt) = 0;
  // A handset refused for rework, and why.
  virtual void rework(const std::string &serial, const std::string &message) = 0;
  // The next start: from the page, or from a line of `in`, whichever first.
  virtual run::Start wait_for_start(std::ostream &out, const std::function<bool()> &stop_requested) = 0;
  // Reads the terminal from now on (once).
  virtual void read_terminal(std::istream &in) = 0;
  // The session's alarms as they stand, red first.
  virtual void set_alarms(const std::vector<run::Alarm> &alarms) = 0;
  // The session is over.
  virtual void finish() = 0;
};

// Serves the page on `address` ([HOST:]PORT) with the token of
// `token_file` (or a new one), and prints its address on `err`. nullptr
// with `error` set when it cannot.
std::unique_ptr<StationPage> open_station_page(const std::string &address, const std::optional<std::string> &token_file,
                                               const std::string &station, std::ostream &err, std::string &error);

}  // namespace korvane::ui

#endif
