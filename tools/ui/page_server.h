// The operator's page over HTTP (cpp-httplib): the page's own files, built
// into the program; GET /api/state, the state as JSON; GET /api/events, the
// same state as Server-Sent Events, sent again whenever it changes; POST
// /api/start and /api/stop, which need the station's token and a request of
// the page's own origin (docs/station.md). The server has threads of its own:
// a browser, however slow, only ever waits on them, never on the run.
#ifndef KORVANE_TOOLS_UI_PAGE_SERVER_H
#define KORVANE_TOOLS_UI_PAGE_SERVER_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/page_state.h"

namespace korvane::ui {

// --ui [HOST:]PORT; HOST is 127.0.0.1 unless given, PORT 0 takes a free one.
struct PageAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};
// The address, or nullopt with `error` set.
std::optional<PageAddress> parse_page_address(const std::string &text, std::string &error);

// The token in FILE (its first line, without blanks around it), or "" with `error` set.
std::string read_token_file(const std::string &path, std::string &error);

// What the page's buttons do. `start` is given the serial ("" for none) and
// answers whether the station took it (it does only while it waits for a
// start); `stop` answers whether a stop was requested.
struct PageControls {
  std::function<bool(const std::string &serial)> start;
  std::function<bool()> stop;
};

class PageServer {
 public:
  // Listens on `address` and serves from threads of its own until destroyed.
  // Throws std::runtime_error when the address cannot be bound.
  PageServer(const PageAddress &address, std::string token, PageState &state, PageControls controls);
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
