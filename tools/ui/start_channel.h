// Where the station's next start comes from with the page: the page's Start
// button or the terminal's prompt, whichever comes first. The terminal is
// read on a thread of its own, so that a start from the page does not wait
// on a line typed at the prompt.
#ifndef KORVANE_TOOLS_UI_START_CHANNEL_H
#define KORVANE_TOOLS_UI_START_CHANNEL_H

#include <condition_variable>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "station/station.h"
#include "ui/page_state.h"

namespace korvane::ui {

class StartChannel {
 public:
  StartChannel(PageState &state, station::SerialFormat serial_format)
      : state_(state), serial_format_(std::move(serial_format)) {}
  ~StartChannel();

  // Reads `in` from now on, line by line: a line as at the terminal's prompt
  // ("q" stops, another line that is not empty is the serial; a line that is
  // no serial is refused at the next wait, which goes on waiting). The end
  // of the input leaves the page to start runs.
  void read_terminal(std::istream &in);

  // From the page: taken only while the station waits, no start is pending
  // and an operator is signed in: "", else why not.
  std::string offer(const std::string &serial);

  // The operator who starts runs from now on ("" signs out): taken only
  // between runs, while the station waits; false otherwise. The first, from
  // the command line, is taken before the station waits.
  bool sign_in(const std::string &name);
  void sign_in_first(const std::string &name);
  // Who is signed in: once wait() returned a start, the operator of its run.
  std::string signed_in();

  // Says the prompt on `out`, tells the page the station waits, and waits
  // for a start (a line of the terminal while nobody is signed in is
  // refused: the operator signs in at the page); a stop request (`stop_requested` is asked every 50 ms)
  // answers "stop".
  station::Start wait(std::ostream &out, const std::function<bool()> &stop_requested);

  // While a plan's prompt is asked, a line typed at the terminal answers it
  // (Enter) and starts nothing.
  void ask_operator();
  bool operator_answered();
  void end_prompt();

 private:
  PageState &state_;
  const station::SerialFormat serial_format_;  // of the serials typed at the prompt
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool waiting_ = false;
  std::optional<station::Start> pending_;
  std::string operator_;  // signed in; every start is that operator's
  std::vector<std::string> refused_;  // why lines typed at the prompt were no serial
  bool prompting_ = false;          // a plan's prompt is asked
  bool prompt_answered_ = false;    // and a line answered it
  std::optional<std::thread> reader_;
};

}  // namespace korvane::ui

#endif
