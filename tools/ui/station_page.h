// The operator's page as korvane-run's command line sees it (--ui): opened
// once for the session, what the session shows (station/session.h), and a
// start source.
#ifndef KORVANE_TOOLS_UI_STATION_PAGE_H
#define KORVANE_TOOLS_UI_STATION_PAGE_H

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/observers.h"
#include "run/operator_prompter.h"
#include "station/session.h"
#include "station/station.h"

namespace korvane::ui {

class StationPage : public station::SessionDisplay {
 public:
  // The next start: from the page, or from a line of `in`, whichever first.
  virtual station::Start wait_for_start(std::ostream &out, const std::function<bool()> &stop_requested) = 0;
  // Reads the terminal from now on (once).
  virtual void read_terminal(std::istream &in) = 0;
  // The session's alarms as they stand, red first.
  virtual void set_alarms(const std::vector<station::Alarm> &alarms) = 0;
  // The session is over; `must_restart` says why the station must be started
  // again, "" when it need not.
  virtual void finish(const std::string &must_restart) = 0;
  // The plan's prompts on the page (Continue), and at the terminal while the
  // page reads it (read_terminal).
  virtual run::OperatorPrompter &prompter() = 0;
  // The operator of --operator ("" for none: Start waits for a sign-in at
  // the page), and the station's change control (none without an
  // engineer's secret), whose approvals the page takes between runs.
  virtual void sign_in_first(const std::string &name, station::ChangeControl *control) = 0;
  // The operator signed in: the one of the start wait_for_start returned.
  virtual std::string signed_in() = 0;
};

// Serves the page on `address` ([HOST:]PORT), also reached by the host
// names `names`, with the token of `token_file` (or a new one), and prints
// its address on `err`; a start's serial, from the page or the terminal,
// must be of `serial_format`. nullptr with `error` set when it cannot.
std::unique_ptr<StationPage> open_station_page(const std::string &address, const std::vector<std::string> &names,
                                               const std::optional<std::string> &token_file,
                                               const std::string &station, const station::SerialFormat &serial_format,
                                               std::ostream &err, std::string &error);

}  // namespace korvane::ui

#endif
