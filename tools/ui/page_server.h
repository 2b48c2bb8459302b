// The operator's page over HTTP: the page's own files, built into the
// program; GET /api/state, the state as JSON; GET /api/events, the same
// state as Server-Sent Events, sent again whenever it changes; POST
// /api/start, /api/stop, /api/continue (a plan's prompt), /api/operator and
// /api/approve, which need the station's token and a request of
// the page's own origin (docs/station.md). Every request must name this
// station in its Host. The server is one thread of its own that waits on no
// client: every connection is read and written as far as it goes without
// waiting, within the limits below, so a client however slow or hostile
// holds a connection's few kilobytes for a bounded time, never the server,
// and Start and Stop are heard whatever else arrives. The run never waits on
// the server.
#ifndef KORVANE_TOOLS_UI_PAGE_SERVER_H
#define KORVANE_TOOLS_UI_PAGE_SERVER_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/serial.h"
#include "ui/http_request.h"
#include "ui/page_state.h"

namespace korvane::ui {

// --ui [HOST:]PORT; HOST is 127.0.0.1 unless given, PORT 0 takes a free one.
struct PageAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  // Further names the page is reached by (--ui-hostname), besides the
  // addresses it listens on and this machine's name.
  std::vector<std::string> names;
};
// The address, or nullopt with `error` set.
std::optional<PageAddress> parse_page_address(const std::string &text, std::string &error);

// The token in FILE (its first line, without blanks around it), or "" with `error` set.
std::string read_token_file(const std::string &path, std::string &error);

// What the page's buttons do. `start` is given the serial ("" for none) and
// answers "" when the station took it, else why not (it takes one only while
// it waits for a start, with an operator signed in); `stop` answers whether
// the run under way is being stopped for it; `continue_prompt` whether a
// prompt of the plan was waiting for the operator. A serial not of
// `serial_format` is refused before `start` is asked. `sign_in` signs an
// operator in ("" signs out) and `approve` approves the station's changed
// files with the engineer's secret; each answers with the HTTP status and
// its text. A control that is not given is no route (404).
struct ControlAnswer {
  int status = 200;
  std::string text;
};
struct PageControls {
  enum class Stopped { kStopping, kNoRun, kAskedAlready };
  std::function<std::string(const std::string &serial)> start;
  std::function<Stopped()> stop;
  std::function<bool()> continue_prompt;
  station::SerialFormat serial_format{};
  std::function<ControlAnswer(const std::string &name)> sign_in{};
  std::function<ControlAnswer(const std::string &engineer, const std::string &secret)> approve{};
};

// What a client may hold of the server. A client is an address: each may
// hold `connections_per_client`, all of them together `connections`; a
// connection more takes the place of the oldest that is still sending its
// request (its own client's, else anyone's), or is closed when none is.
struct PageLimits {
  RequestLimits request;
  std::chrono::milliseconds request_deadline{10000};  // from the connection to the request's last byte
  std::chrono::milliseconds write_stall{5000};        // a client that reads nothing is closed after it
  std::chrono::milliseconds keep_alive{10000};        // a stream's comment between changes
  std::size_t connections = 256;
  std::size_t connections_per_client = 96;
  std::size_t streams = 64;  // event streams at once; more are answered 503
};

class PageServer {
 public:
  // Listens on `address` and serves from a thread of its own until destroyed.
  // Throws std::runtime_error when the address cannot be bound.
  PageServer(const PageAddress &address, std::string token, PageState &state, PageControls controls,
             PageLimits limits = {});
  // Ends every event stream with the state it has not yet sent, waiting at
  // most `write_stall` for a client that reads nothing.
  ~PageServer();
  PageServer(const PageServer &) = delete;
  PageServer &operator=(const PageServer &) = delete;

  // "http://127.0.0.1:8080/?token=..." as printed at start.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::ui

#endif
