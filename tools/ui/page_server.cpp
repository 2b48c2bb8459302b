#include "ui/page_server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ui/page_files.h"
#include "station/serial.h"

namespace korvane::ui {

namespace {

constexpr size_t kMaxBody = 4096;          // a start's JSON is a few dozen bytes
constexpr size_t kThreads = 96;            // every browser's event stream holds one
constexpr int kMaxStreams = 64;            // event streams at once; more are told to come back
constexpr auto kKeepAliveEvery = std::chrono::seconds(10);
constexpr int kWriteTimeoutSeconds = 5;    // a browser that reads nothing holds a stream this long

bool is_token_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Compares without stopping at the first difference.
bool same_token(const std::string &given, const std::string &token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

// The page's port is this station's alone. cpp-httplib's own options let a
// second socket bind a port in use (SO_REUSEPORT on Linux; SO_REUSEADDR on
// Windows, where its SO_EXCLUSIVEADDRUSE then fails): a second station on
// the same port would share the first one's browsers. SO_REUSEADDR on Linux
// only takes a port over from connections that are closing.
void own_the_port(socket_t socket) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
#else
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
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
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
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

struct PageServer::Impl {
  PageAddress address;
  std::string token;
  PageState &state;
  PageControls controls;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listen_returned{false};
  int port = 0;
  std::atomic<int> streams{0};

  Impl(const PageAddress &a, std::string t, PageState &s, PageControls c)
      : address(a), token(std::move(t)), state(s), controls(std::move(c)) {}

  std::string authority(const std::string &host) const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  }

  // The Host a browser of the page sends: the address it was given, or
  // localhost for the loopback address.
  bool own_authority(const std::string &value) const {
    if (value == authority(address.host)) return true;
    // Listening on every address: any name of this machine, on the port.
    const std::string port_suffix = ":" + std::to_string(port);
    if ((address.host == "0.0.0.0" || address.host == "::") && value.size() > port_suffix.size() &&
        value.compare(value.size() - port_suffix.size(), port_suffix.size(), port_suffix) == 0) {
      return true;
    }
    const bool loopback = address.host == "127.0.0.1" || address.host == "::1" || address.host == "localhost";
    return loopback && (value == authority("localhost") || value == authority("127.0.0.1"));
  }

  // Control needs the token, and a browser's request must come from the
  // page's own origin (a page elsewhere cannot press Start).
  bool refuse_control(const httplib::Request &request, httplib::Response &response) const {
    const std::string origin = request.get_header_value("Origin");
    const std::string host = request.get_header_value("Host");
    std::string why;
    if (!own_authority(host)) {
      why = "not this station's address";
    } else if (!origin.empty() && origin != "http://" + host) {
      why = "a request from another origin";
    } else if (request.get_header_value("Sec-Fetch-Site") == "cross-site") {
      why = "a request from another site";
    } else if (!same_token(request.get_header_value("X-Korvane-Token"), token)) {
      why = "the station's token is missing or wrong";
    }
    if (why.empty()) return false;
    answer(response, 403, why);
    return true;
  }

  static void answer(httplib::Response &response, int status, const std::string &message) {
    response.status = status;
    response.set_content(nlohmann::json{{"ok", status == 200}, {"message", message}}.dump(), "application/json");
  }

  void routes() {
    server.set_socket_options(own_the_port);
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    server.set_keep_alive_timeout(5);
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"}});

    server.Get("/", [](const httplib::Request &, httplib::Response &response) { serve_file("index.html", response); });
    server.Get(R"(/(page\.js|page\.css))", [](const httplib::Request &request, httplib::Response &response) {
      serve_file(request.matches[1], response);
    });
    server.Get("/api/state", [this](const httplib::Request &, httplib::Response &response) {
      response.set_content(state.snapshot_json(), "application/json");
    });
    server.Get("/api/events", [this](const httplib::Request &, httplib::Response &response) { events(response); });
    server.Post("/api/start", [this](const httplib::Request &request, httplib::Response &response) {
      if (refuse_control(request, response)) return;
      std::string serial;
      try {
        const nlohmann::json body = request.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(request.body);
        if (!body.is_object()) throw std::invalid_argument("not an object");
        if (body.contains("serial") && !body["serial"].is_null()) {
          std::string error;
          serial = station::clean_serial(body["serial"].get<std::string>(), error);
          if (!error.empty()) return answer(response, 400, error);
        }
      } catch (const std::exception &) {
        return answer(response, 400, "the body is a JSON object: {\"serial\": \"...\"}");
      }
      if (!controls.start(serial)) return answer(response, 409, "the station is not waiting for a start");
      answer(response, 200, serial.empty() ? "started" : "started: " + serial);
    });
    server.Post("/api/stop", [this](const httplib::Request &request, httplib::Response &response) {
      if (refuse_control(request, response)) return;
      if (!controls.stop()) return answer(response, 409, "a stop was asked for already");
      answer(response, 200, "stopping");
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
      answer(response, 500, "the request could not be served");
    });
  }

  static void serve_file(const std::string &name, httplib::Response &response) {
    const PageFile *file = page_file(name);
    if (!file) return answer(response, 404, "no such file");
    response.set_content(file->content, file->size, file->type);
    if (name == "index.html") {
      response.set_header("Content-Security-Policy",
                          "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    }
  }

  // The state now, then again at every change; a browser that falls behind
  // is sent the latest state only, and one whose connection drops gets the
  // whole state when its EventSource connects again. A change made as the
  // page closes (the session's verdict, as the station ends) is sent before
  // the stream ends.
  void events(httplib::Response &response) {
    if (streams.fetch_add(1) >= kMaxStreams) {
      streams.fetch_sub(1);
      response.set_header("Retry-After", "2");
      return answer(response, 503, "too many browsers at once; try again");
    }
    auto seen = std::make_shared<std::uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](size_t, httplib::DataSink &sink) {
          const std::uint64_t now = state.wait_for_change(*seen, kKeepAliveEvery);
          if (now <= *seen && state.closed()) return false;
          std::string message;
          if (now > *seen) {
            std::uint64_t version = 0;
            message = "retry: 1000\ndata: " + state.snapshot_json(&version) + "\n\n";
            *seen = version;
          } else {
            message = ": still here\n\n";
          }
          return sink.write(message.data(), message.size());
        },
        [this](bool) { streams.fetch_sub(1); });
  }
};

PageServer::PageServer(const PageAddress &address, std::string token, PageState &state, PageControls controls)
    : impl_(std::make_unique<Impl>(address, std::move(token), state, std::move(controls))) {
  impl_->routes();
  Impl &impl = *impl_;
  if (address.port == 0) {
    impl.port = impl.server.bind_to_any_port(address.host);
  } else {
    impl.port = impl.server.bind_to_port(address.host, address.port) ? address.port : -1;
  }
  if (impl.port <= 0) {
    throw std::runtime_error("the operator's page cannot listen on " + address.host + ":" +
                             std::to_string(address.port) + " (in use, or not an address of this machine)");
  }
  impl.thread = std::thread([&impl] {
    impl.server.listen_after_bind();
    impl.listen_returned = true;
  });
  // httplib's stop() does nothing until the listen loop has begun, and the
  // loop would then serve for good: the server is not handed out before it
  // serves, so that a station told to quit at once can stop it.
  while (!impl.server.is_running() && !impl.listen_returned) std::this_thread::yield();
}

PageServer::~PageServer() {
  Impl &impl = *impl_;
  impl.state.close();
  // Each browser's stream sends the state it has not sent yet and ends; once
  // the server stops, httplib asks a stream for nothing more. A browser that
  // reads nothing is waited for as long as a write to it may take.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWriteTimeoutSeconds);
  while (impl.streams > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl.server.stop();
  if (impl.thread.joinable()) impl.thread.join();
}

std::string PageServer::url() const { return "http://" + impl_->authority(impl_->address.host) + "/?token=" + impl_->token; }

}  // namespace korvane::ui
