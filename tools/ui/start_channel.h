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

  // From the page: taken only while the station waits and no start is
  // pending; false otherwise.
  bool offer(const std::string &serial);

  // Says the prompt on `out`, tells the page the station waits, and waits
  // for a start; a stop request (`stop_requested` is asked every 50 ms)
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
  std::vector<std::string> refused_;  // why lines typed at the prompt were no serial
  bool prompting_ = false;          // a plan's prompt is asked
  bool prompt_answered_ = false;    // and a line answered it
  std::optional<std::thread> reader_;
};

}  // namespace korvane::ui

#endif
