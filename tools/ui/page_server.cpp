#include "ui/page_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "station/serial.h"
#include "sys/stop_requests.h"
#include "ui/page_files.h"
#include "ui/sockets.h"
#include "util/input_file.h"
#include "util/text.h"

namespace korvane::ui {

using util::lower;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kAcceptsPerTurn = 32;  // fewer than a client's connections: see accept()
constexpr auto kLinger = std::chrono::seconds(1);  // after a response, for the rest of the request
constexpr std::size_t kDiscardedBytes = 64 * 1024;  // what a client sends after its request
constexpr auto kAcceptPause = std::chrono::milliseconds(100);  // when accept fails (no descriptor left)
constexpr auto kEndAtOnceSeen = std::chrono::milliseconds(100);  // while closing: a stop request that insists
constexpr std::size_t kMaxTokenFile = 4096;  // a token of up to 128 characters, and a few lines more

bool is_token_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Compares without stopping at the first difference.
bool same_token(const std::string &given, const std::string &token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

}  // namespace

std::optional<PageAddress> parse_page_address(const std::string &text, std::string &error) {
  PageAddress address;
  std::string port = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
      address.host = address.host.substr(1, address.host.size() - 2);
    }
    if (address.host.empty()) {
      error = "--ui takes [HOST:]PORT, not '" + text + "'";
      return std::nullopt;
    }
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    error = "--ui takes [HOST:]PORT with a port from 0 to 65535, not '" + text + "'";
    return std::nullopt;
  }
  address.port = std::stoi(port);
  return address;
}

std::string read_token_file(const std::string &path, std::string &error) {
  // A regular file of a few lines: a device or a named pipe is refused, not
  // read for good or waited for.
  const util::InputFile file = util::read_input_file(path, {}, kMaxTokenFile, "a token file");
  if (!file.error.empty()) {
    error = file.error;
    return "";
  }
  std::istringstream lines(file.text);
  std::string line;
  if (!std::getline(lines, line)) {
    error = path + ": no token can be read from it";
    return "";
  }
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  const std::string token = first == std::string::npos ? "" : line.substr(first, last - first + 1);
  if (token.size() < 16 || token.size() > 128) {
    error = path + ": the token must have 16 to 128 letters and digits";
    return "";
  }
  for (char c : token) {
    if (!is_token_char(c)) {
      error = path + ": the token must have 16 to 128 letters and digits";
      return "";
    }
  }
  return token;
}


namespace {

const char *reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

// The head of every response: one response a connection, which then closes.
std::string response_head(int status, const std::string &type, const std::string &extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
         "\r\nContent-Type: " + type +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY"
         "\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n" +
         extra;
}

std::string response(int status, const std::string &type, const std::string &body, const std::string &extra = "") {
  return response_head(status, type, extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string answer(int status, const std::string &message, const std::string &extra = "") {
  return response(status, "application/json",
                  nlohmann::ordered_json{{"ok", status == 200}, {"message", message}}.dump(), extra);
}

// An address of the loopback, as digits: "127.0.0.1.example" is a name.
bool is_loopback(const std::string &address) {
  return (address.rfind("127.", 0) == 0 && address.find_first_not_of("0123456789.") == std::string::npos) ||
         address == "::1";
}

}  // namespace

struct PageServer::Impl {
  struct Connection {
    enum class Phase { reading, answering, streaming, lingering };
    Socket socket;
    std::string peer;
    std::string local;
    Phase phase = Phase::reading;
    RequestReader reader;
    bool continued = false;  // "100 Continue" said
    std::string out;         // to be sent
    std::size_t sent = 0;
    // streaming: the state's event, one text shared by every stream; sent
    // after `out`, which a stream queues only when nothing is being sent
    std::shared_ptr<const std::string> frame;
    std::size_t frame_sent = 0;
    Clock::time_point deadline;  // reading: the request's; lingering: the linger's
    Clock::time_point progress;  // the last time `out` moved on, or was begun
    std::size_t discarded = 0;   // what the client sent after its request
    std::uint64_t seen = 0;      // streaming: the version sent last
    Clock::time_point last_sent;
    bool end_stream = false;  // streaming: ends once `out` is sent
    bool gone = false;

    bool writing() const { return sent < out.size() || frame; }
  };

  PageAddress address;
  std::string token;
  PageState &state;
  PageControls controls;
  PageLimits limits;
  Socket listener;
  Waker waker;
  int port = 0;
  std::vector<std::string> names;  // lower case: the address it listens on, the machine's, --ui-hostname's

  std::list<Connection> connections;  // oldest first
  std::map<std::string, std::size_t> per_client;
  std::size_t streams = 0;
  std::string snapshot;                      // the state as JSON at `version`
  std::shared_ptr<const std::string> frame;  // its event, made once for all streams
  std::uint64_t version = 0;
  Clock::time_point accept_again;
  bool closing = false;
  Clock::time_point closing_deadline;

  std::atomic<bool> stop{false};
  std::thread loop_thread;
  std::thread notifier;

  Impl(const PageAddress &a, std::string t, PageState &s, PageControls c, PageLimits l)
      : address(a), token(std::move(t)), state(s), controls(std::move(c)), limits(l) {
    if (address.host != "0.0.0.0" && address.host != "::") names.push_back(lower(address.host));
    if (const std::string host = machine_host_name(); !host.empty()) names.push_back(lower(host));
    for (const std::string &name : address.names) names.push_back(lower(name));
  }

  std::string authority(const std::string &host) const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  }

  // The Host of every request names this station: an address it was
  // reached on, a name of the loopback address for a client of this
  // machine, the address it was told to listen on, this machine's name or a
  // name given with --ui-hostname; with its port. Any other is a page of
  // another site whose name now leads here (DNS rebinding).
  bool own_host(const std::string &host, const std::string &local) const {
    std::string name = host;
    std::string given_port;
    if (!name.empty() && name.front() == '[') {
      const size_t close = name.find(']');
      if (close == std::string::npos) return false;
      const std::string rest = name.substr(close + 1);
      if (!rest.empty() && rest.front() != ':') return false;
      given_port = rest.empty() ? "" : rest.substr(1);
      name = name.substr(1, close - 1);
      if (name.empty()) return false;
    } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
      given_port = name.substr(colon + 1);
      name.erase(colon);
      if (given_port.find(':') != std::string::npos) return false;  // IPv6 without its brackets
    }
    const bool port_matches = given_port.empty() ? port == 80 : given_port == std::to_string(port);
    if (!port_matches || name.empty()) return false;
    name = lower(name);
    if (name == lower(local)) return true;
    if (is_loopback(local) && (name == "localhost" || is_loopback(name))) return true;
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // Control needs the token, and a browser's request must come from the
  // page's own origin (a page elsewhere cannot press Start).
  std::string refuse_control(const Request &request) const {
    const std::string &origin = request.header("origin");
    if (!origin.empty() && origin != "http://" + request.header("host")) return "a request from another origin";
    if (request.header("sec-fetch-site") == "cross-site") return "a request from another site";
    if (!same_token(request.header("x-korvane-token"), token)) return "the station's token is missing or wrong";
    return "";
  }

  static std::string file_response(const std::string &name) {
    const PageFile *file = page_file(name);
    if (!file) return answer(404, "no such file");
    const std::string policy =
        name == "index.html"
            ? "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; "
              "frame-ancestors 'none'\r\n"
            : "";
    return response(200, file->type, std::string(file->content, file->size), policy);
  }

  std::string start(const Request &request) {
    if (const std::string why = refuse_control(request); !why.empty()) return answer(403, why);
    std::string serial;
    try {
      const nlohmann::ordered_json body = request.body.empty() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::parse(request.body);
      if (!body.is_object()) throw std::invalid_argument("not an object");
      if (body.contains("serial") && !body["serial"].is_null()) {
        std::string error;
        serial = station::clean_serial(body["serial"].get<std::string>(), error, controls.serial_format);
        if (!error.empty()) return answer(400, error);
      }
    } catch (const nlohmann::ordered_json::exception &) {
      return answer(400, "the body is a JSON object: {\"serial\": \"...\"}");
    } catch (const std::invalid_argument &) {
      return answer(400, "the body is a JSON object: {\"serial\": \"...\"}");
    }
    if (const std::string refused = controls.start(serial); !refused.empty()) return answer(409, refused);
    return answer(200, serial.empty() ? "started" : "started: " + serial);
  }

  // The members `names` of the body, a JSON object of texts (a member
  // absent or null is ""); nullopt when it is no such object.
  static std::optional<std::vector<std::string>> text_members(const std::string &body,
                                                              const std::vector<const char *> &names) {
    try {
      const nlohmann::ordered_json object = body.empty() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::parse(body);
      if (!object.is_object()) return std::nullopt;
      std::vector<std::string> texts;
      for (const char *name : names) {
        const auto member = object.find(name);
        if (member == object.end() || member->is_null()) texts.emplace_back();
        else if (member->is_string()) texts.push_back(member->get<std::string>());
        else return std::nullopt;
      }
      return texts;
    } catch (const nlohmann::ordered_json::exception &) {
      return std::nullopt;
    }
  }

  std::string sign_in(const Request &request) {
    if (const std::string why = refuse_control(request); !why.empty()) return answer(403, why);
    const auto body = text_members(request.body, {"operator"});
    if (!body) return answer(400, "the body is a JSON object: {\"operator\": \"...\"}");
    const ControlAnswer done = controls.sign_in((*body)[0]);
    return answer(done.status, done.text);
  }

  std::string approve(const Request &request) {
    if (const std::string why = refuse_control(request); !why.empty()) return answer(403, why);
    const auto body = text_members(request.body, {"engineer", "secret"});
    if (!body) return answer(400, "the body is a JSON object: {\"engineer\": \"...\", \"secret\": \"...\"}");
    const ControlAnswer done = controls.approve((*body)[0], (*body)[1]);
    return answer(done.status, done.text);
  }

  std::string stop_run(const Request &request) {
    if (const std::string why = refuse_control(request); !why.empty()) return answer(403, why);
    switch (controls.stop()) {
      case PageControls::Stopped::kStopping: return answer(200, "stopping");
      case PageControls::Stopped::kNoRun: return answer(409, "no run is under way");
      case PageControls::Stopped::kAskedAlready: break;
    }
    return answer(409, "a stop was asked for already");
  }

  std::string continue_prompt(const Request &request) {
    if (const std::string why = refuse_control(request); !why.empty()) return answer(403, why);
    if (!controls.continue_prompt()) return answer(409, "no prompt is waiting for the operator");
    return answer(200, "continuing");
  }

  // The whole request is in: its answer, or the beginning of its stream.
  void serve(Connection &connection, Clock::time_point now) {
    const Request &request = connection.reader.request();
    if (!own_host(request.header("host"), connection.local)) return respond(connection, answer(403, "not this station's address"), now);
    const std::string &path = request.path;
    if (request.method == "GET") {
      if (path == "/") return respond(connection, file_response("index.html"), now);
      if (path == "/page.js" || path == "/page.css") return respond(connection, file_response(path.substr(1)), now);
      if (path == "/api/state") return respond(connection, response(200, "application/json", snapshot), now);
      if (path == "/api/events") return begin_stream(connection, now);
    } else if (request.method == "POST") {
      if (path == "/api/start") return respond(connection, start(request), now);
      if (path == "/api/stop") return respond(connection, stop_run(request), now);
      if (path == "/api/continue") return respond(connection, continue_prompt(request), now);
      if (path == "/api/operator" && controls.sign_in) return respond(connection, sign_in(request), now);
      if (path == "/api/approve" && controls.approve) return respond(connection, approve(request), now);
    }
    respond(connection, answer(404, "no such file"), now);
  }

  void respond(Connection &connection, std::string text, Clock::time_point now) {
    connection.phase = Connection::Phase::answering;
    queue(connection, std::move(text), now);
  }

  void queue(Connection &connection, std::string text, Clock::time_point now) {
    if (!connection.writing()) {
      connection.out.clear();
      connection.sent = 0;
      connection.progress = now;
    }
    connection.out += text;
  }

  // The state now, then again at every change; a browser that falls behind
  // is sent the latest state only (the next is begun once the last is out),
  // and one whose connection drops gets the whole state when its
  // EventSource connects again.
  void begin_stream(Connection &connection, Clock::time_point now) {
    if (streams >= limits.streams) {
      return respond(connection, answer(503, "too many browsers at once; try again", "Retry-After: 2\r\n"), now);
    }
    ++streams;
    connection.phase = Connection::Phase::streaming;
    queue(connection, response_head(200, "text/event-stream") + "\r\n", now);
    send_state(connection, now);
  }

  void send_state(Connection &connection, Clock::time_point now) {
    if (!connection.writing()) connection.progress = now;
    connection.frame = frame;
    connection.frame_sent = 0;
    connection.seen = version;
    connection.last_sent = now;
  }

  void drop(Connection &connection) {
    if (connection.gone) return;
    connection.gone = true;
    connection.socket.close();
    if (connection.phase == Connection::Phase::streaming) --streams;
    if (--per_client[connection.peer] == 0) per_client.erase(connection.peer);
  }

  // Sent all: the end of the response, then what is still coming of the
  // request is read and dropped for a moment, so that the client reads the
  // answer rather than a reset.
  void linger(Connection &connection, Clock::time_point now) {
    if (connection.phase == Connection::Phase::streaming) --streams;
    connection.phase = Connection::Phase::lingering;
    connection.socket.shutdown_send();
    connection.deadline = now + kLinger;
  }

  void read(Connection &connection, Clock::time_point now) {
    char bytes[4096];
    for (;;) {
      const long n = connection.socket.receive(bytes, sizeof bytes);
      if (n == Socket::kWouldBlock) return;
      if (n <= 0) return drop(connection);  // closed, or failed
      if (connection.phase != Connection::Phase::reading) {
        // A stream's client has nothing to say; a lingering one's rest is dropped.
        connection.discarded += static_cast<std::size_t>(n);
        if (connection.discarded > kDiscardedBytes) return drop(connection);
        continue;
      }
      std::size_t used = 0;
      const RequestReader::Status status = connection.reader.feed(bytes, static_cast<std::size_t>(n), used);
      if (status == RequestReader::Status::refused) {
        return respond(connection, answer(connection.reader.refusal(), connection.reader.refusal_message()), now);
      }
      if (status == RequestReader::Status::done) {
        try {
          serve(connection, now);
        } catch (const std::exception &) {
          respond(connection, answer(500, "the request could not be served"), now);
        }
        return;
      }
      if (connection.reader.wants_continue() && !connection.continued) {
        connection.continued = true;
        queue(connection, "HTTP/1.1 100 Continue\r\n\r\n", now);
      }
    }
  }

  void write(Connection &connection, Clock::time_point now) {
    while (connection.writing()) {
      const bool own = connection.sent < connection.out.size();
      const std::string &text = own ? connection.out : *connection.frame;
      std::size_t &sent = own ? connection.sent : connection.frame_sent;
      const long n = connection.socket.send(text.data() + sent, text.size() - sent);
      if (n == Socket::kWouldBlock) return;
      if (n <= 0) return drop(connection);
      sent += static_cast<std::size_t>(n);
      connection.progress = now;
      if (!own && sent == text.size()) connection.frame.reset();
    }
    const bool ended = connection.phase == Connection::Phase::answering ||
                       (connection.phase == Connection::Phase::streaming && connection.end_stream);
    if (ended) linger(connection, now);
  }

  // New connections, a few a turn, read in the next turn before any more
  // are taken: a client at its bound that opens connection after connection
  // closes its own oldest ones, never the request it sent just before.
  void accept(Clock::time_point now) {
    if (now < accept_again) return;
    for (std::size_t i = 0; i < kAcceptsPerTurn; ++i) {
      Accepted accepted = accept_from(listener);
      if (accepted.result == Accepted::Result::none) return;
      if (accepted.result == Accepted::Result::failed) {
        accept_again = now + kAcceptPause;
        return;
      }
      const auto client = per_client.find(accepted.peer);
      if (client != per_client.end() && client->second >= limits.connections_per_client &&
          !make_room(&accepted.peer)) {
        continue;
      }
      if (connections.size() >= limits.connections && !make_room(nullptr)) continue;
      Connection &connection = connections.emplace_back();
      connection.socket = std::move(accepted.socket);
      connection.peer = accepted.peer;
      connection.local = accepted.local;
      connection.reader = RequestReader(limits.request);
      connection.deadline = now + limits.request_deadline;
      ++per_client[connection.peer];
    }
  }

  // Closes the oldest connection of `peer` (of anyone for nullptr) that is
  // no event stream: one still sending its request, or one being answered;
  // false when there is none.
  bool make_room(const std::string *peer) {
    const auto oldest = std::find_if(connections.begin(), connections.end(), [peer](const Connection &connection) {
      return !connection.gone && connection.phase != Connection::Phase::streaming && (!peer || connection.peer == *peer);
    });
    if (oldest == connections.end()) return false;
    drop(*oldest);
    connections.erase(oldest);
    return true;
  }

  void refresh_snapshot() {
    std::uint64_t now_version = 0;
    std::string json = state.snapshot_json(&now_version);
    if (now_version != version || !frame) {
      frame = std::make_shared<const std::string>("retry: 1000\ndata: " + json + "\n\n");
      snapshot = std::move(json);
      version = now_version;
    }
  }

  // The session is over: no more connections; each stream is sent the state
  // it has not sent yet and ends.
  void begin_closing(Clock::time_point now) {
    closing = true;
    closing_deadline = now + limits.write_stall;
    listener.close();
    for (Connection &connection : connections) {
      if (connection.phase == Connection::Phase::reading) drop(connection);
      if (connection.phase == Connection::Phase::streaming) connection.end_stream = true;
    }
  }

  // Deadlines passed, streams sent their news or their comment.
  void keep_time(Connection &connection, Clock::time_point now) {
    if (connection.gone) return;
    using Phase = Connection::Phase;
    if (connection.writing() && now - connection.progress >= limits.write_stall) return drop(connection);
    if (connection.phase == Phase::reading && now >= connection.deadline) {
      return respond(connection, answer(408, "the request took too long"), now);
    }
    if (connection.phase == Phase::lingering && now >= connection.deadline) return drop(connection);
    if (connection.phase == Phase::streaming && !connection.writing()) {
      if (connection.seen != version) {
        send_state(connection, now);
      } else if (connection.end_stream) {
        linger(connection, now);
      } else if (now - connection.last_sent >= limits.keep_alive) {
        queue(connection, ": still here\n\n", now);
        connection.last_sent = now;
      }
    }
  }

  // How long the poll may wait: until the next deadline.
  int poll_timeout(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::seconds(1);
    if (closing) next = std::min({next, closing_deadline, now + kEndAtOnceSeen});
    if (now < accept_again) next = std::min(next, accept_again);
    for (const Connection &connection : connections) {
      if (connection.gone) continue;
      if (connection.writing()) next = std::min(next, connection.progress + limits.write_stall);
      if (connection.phase == Connection::Phase::reading || connection.phase == Connection::Phase::lingering) {
        next = std::min(next, connection.deadline);
      }
      if (connection.phase == Connection::Phase::streaming) next = std::min(next, connection.last_sent + limits.keep_alive);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::max<long long>(0, wait + 1));  // +1: past the deadline, not just before it
  }

  void turn() {
    std::vector<PollEntry> entries;
    entries.push_back({waker.handle(), true, false});
    const bool accepting = listener.valid() && Clock::now() >= accept_again;
    if (accepting) entries.push_back({listener.handle(), true, false});
    for (const Connection &connection : connections) {
      entries.push_back({connection.socket.handle(), true, connection.writing()});
    }
    poll_sockets(entries, poll_timeout(Clock::now()));
    const Clock::time_point now = Clock::now();
    if (entries[0].readable) {
      waker.drain();
      // Seen closed before the state is taken: the state then has every change made before the close.
      const bool ending = state.closed() || stop;
      refresh_snapshot();
      if (ending && !closing) begin_closing(now);
    }
    std::size_t index = accepting ? 2 : 1;
    for (Connection &connection : connections) {
      const PollEntry &entry = entries[index++];
      if (!connection.gone && entry.writable) write(connection, now);
      if (!connection.gone && entry.readable) read(connection, now);
      if (!connection.gone && connection.writing()) write(connection, now);  // what reading queued
    }
    for (Connection &connection : connections) {
      keep_time(connection, now);
      if (!connection.gone && connection.writing()) write(connection, now);
    }
    connections.remove_if([](const Connection &connection) { return connection.gone; });
    if (accepting && entries[1].readable && !closing) accept(now);
  }

  void run() {
    try {
      // Closing, each browser's stream is waited for as long as a write to it
      // may take, or until the station is to end at once.
      while (!closing || (!connections.empty() && Clock::now() < closing_deadline && !sys::end_at_once())) turn();
    } catch (const std::exception &e) {
      std::cerr << "korvane-run: the operator's page stopped serving: " << e.what() << '\n' << std::flush;
    }
    for (Connection &connection : connections) drop(connection);
    connections.clear();
  }

  // Wakes the loop at every change of the state, and when it closes.
  void notify() {
    std::uint64_t seen = 0;
    while (!stop) {
      const std::uint64_t now = state.wait_for_change(seen, std::chrono::milliseconds(1000));
      if (now != seen || state.closed()) {
        seen = now;
        waker.wake();
      }
      if (state.closed()) return;
    }
  }
};

PageServer::PageServer(const PageAddress &address, std::string token, PageState &state, PageControls controls,
                       PageLimits limits)
    : impl_(std::make_unique<Impl>(address, std::move(token), state, std::move(controls), limits)) {
  Impl &impl = *impl_;
  try {
    impl.listener = listen_on(address.host, address.port, impl.port);
  } catch (const std::runtime_error &e) {
    throw std::runtime_error("the operator's page cannot listen on " + address.host + ":" +
                             std::to_string(address.port) + " (" + e.what() + ")");
  }
  impl.refresh_snapshot();
  impl.loop_thread = std::thread([&impl] { impl.run(); });
  impl.notifier = std::thread([&impl] { impl.notify(); });
}

PageServer::~PageServer() {
  Impl &impl = *impl_;
  impl.stop = true;
  impl.state.close();
  impl.waker.wake();
  impl.loop_thread.join();
  impl.notifier.join();
}

std::string PageServer::url() const { return "http://" + impl_->authority(impl_->address.host) + "/?token=" + impl_->token; }

}  // namespace korvane::ui
