// The page's server as a station's end meets it: stopped as soon as it has
// started (the operator typed "q" before any browser came), and stopped
// right after the session's last change, which a browser must still see.
// Then as anyone who reaches its port may try it: floods of headers and of
// body, slow and many connections, foreign Hosts; each attack bounded in
// bytes and time (the server's limits made small), and Stop heard through
// all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "ui/page_server.h"
#include "ui/page_state.h"

namespace korvane::ui {
namespace {

constexpr const char *kToken = "Line1Station2Token0123456789";

TEST(PageServerTest, StoppedAsSoonAsStartedItEndsEveryTime) {
  PageState state("line-7");
  for (int i = 0; i < 20; ++i) {
    PageServer server(PageAddress{}, kToken, state, PageControls{});
  }
}

int port_of(const PageServer &server) {
  const std::string url = server.url();  // http://127.0.0.1:PORT/?token=...
  const size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

// A browser's event stream, read on a thread of its own until it ends.
class EventStream {
 public:
  explicit EventStream(int port)
      : reader_([this, port] {
          httplib::Client client("127.0.0.1", port);
          client.set_read_timeout(30, 0);
          client.Get("/api/events", [this](const char *data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(data, length);
            arrived_.notify_all();
            return true;
          });
        }) {}

  // Until the first state has come.
  void wait_for_first_state() {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(10),
                                  [this] { return text_.find("\n\n") != std::string::npos; }));
  }

  // Everything the stream sent, once it has ended.
  std::string all() {
    reader_.join();
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string text_;
  std::thread reader_;
};

// A run's last steps change the state in quick succession, then the
// session ends and the page closes at once: each browser's last state is the
// finished session's, whether its stream was waiting or busy sending.
TEST(PageServerTest, TheLastChangeBeforeTheStopReachesEveryBrowser) {
  constexpr int kBrowsers = 4;
  for (int round = 0; round < 10; ++round) {
    PageState state("line-7");
    auto server = std::make_unique<PageServer>(PageAddress{}, kToken, state, PageControls{});
    std::vector<std::unique_ptr<EventStream>> browsers;
    for (int i = 0; i < kBrowsers; ++i) browsers.push_back(std::make_unique<EventStream>(port_of(*server)));
    for (auto &browser : browsers) browser->wait_for_first_state();
    for (int change = 0; change < 200; ++change) state.set_handset("KV-" + std::to_string(change), 1);
    state.set_finished();
    server.reset();
    for (auto &browser : browsers) {
      const std::string text = browser->all();
      const size_t last = text.rfind("data: ");
      ASSERT_NE(last, std::string::npos) << text;
      EXPECT_NE(text.find("\"state\":\"finished\"", last), std::string::npos)
          << "round " << round << ": " << text.substr(last);
    }
  }
}


using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A client that sends what it is told, however it is told, from a loopback
// address of its choice (another address is another client).
class RawClient {
 public:
  explicit RawClient(int port, const char *from = "127.0.0.1") : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr *>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool connected() const { return connected_; }

  // False once the server will take no more: it has answered or closed.
  bool send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd entry{fd_, POLLOUT, 0};
      if (poll(&entry, 1, 1000) <= 0 || answered()) return false;
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) done += static_cast<size_t>(n), sent_ += static_cast<size_t>(n);
    }
    return true;
  }

  // Whether the server has said something or closed, without waiting.
  bool answered() {
    pollfd entry{fd_, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
  }

  // What the server sends until it closes the connection, or `within` has passed.
  std::string read_all(milliseconds within = milliseconds(3000)) {
    const auto until = Clock::now() + within;
    char bytes[4096];
    while (Clock::now() < until) {
      pollfd entry{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      if (poll(&entry, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
      const ssize_t n = recv(fd_, bytes, sizeof bytes, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      text_.append(bytes, static_cast<size_t>(n));
    }
    return text_;
  }

  // The server closed the connection (read_all saw its end).
  bool closed() const { return closed_; }
  size_t sent() const { return sent_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  size_t sent_ = 0;
  std::string text_;
};

int status_of(const std::string &response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

// A server with small limits, and what its buttons were asked.
class GuardedServer : public ::testing::Test {
 protected:
  static PageLimits small_limits() {
    PageLimits limits;
    limits.request_deadline = milliseconds(600);
    limits.write_stall = milliseconds(500);
    limits.connections = 48;
    limits.connections_per_client = 24;
    limits.streams = 8;
    return limits;
  }

  void SetUp() override { open(PageAddress{}); }

  // A server's end closes its state for good: each has a state of its own.
  void open(const PageAddress &address) {
    server_.reset();
    state_ = std::make_unique<PageState>("line-7");
    server_ = std::make_unique<PageServer>(
        address, kToken, *state_,
        PageControls{[this](const std::string &) { return ++starts_, std::string(); },
                     [this] { return ++stops_, PageControls::Stopped::kStopping; },
                     [this] { return ++continues_, true; }},
        small_limits());
    port_ = port_of(*server_);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  std::string stop_request() const {
    return "POST /api/stop HTTP/1.1\r\nHost: " + host() + "\r\nX-Korvane-Token: " + kToken +
           "\r\nContent-Length: 0\r\n\r\n";
  }

  // A whole request's answer, and how long it took.
  std::string exchange(const std::string &request, milliseconds *took = nullptr, const char *from = "127.0.0.1") {
    const auto began = Clock::now();
    RawClient client(port_, from);
    client.send(request);
    const std::string answer = client.read_all();
    if (took) *took = std::chrono::duration_cast<milliseconds>(Clock::now() - began);
    return answer;
  }

  // Stop, heard at once and answered: what every attack below leaves working.
  void expect_stop_heard() {
    const int stops = stops_;
    milliseconds took{};
    const std::string answer = exchange(stop_request(), &took);
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_LT(took.count(), 300);
    EXPECT_EQ(stops_, stops + 1);
    EXPECT_EQ(status_of(exchange("GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n\r\n")), 200);
  }

  std::atomic<int> starts_{0};
  std::atomic<int> stops_{0};
  std::atomic<int> continues_{0};
  std::unique_ptr<PageState> state_;
  std::unique_ptr<PageServer> server_;
  int port_ = 0;
};

TEST_F(GuardedServer, AHeaderFloodIsCutAtTheHeadsLimit) {
  RawClient flood(port_);
  ASSERT_TRUE(flood.send("GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n"));
  const std::string line = "X-Flood: " + std::string(50, 'a') + "\r\n";
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += line;
  for (int i = 0; i < 1100 && flood.send(lines); ++i) {  // up to 64 MB, while the server takes them
  }
  const std::string answer = flood.read_all();
  EXPECT_EQ(status_of(answer), 431) << answer.substr(0, 200);
  EXPECT_TRUE(flood.closed());
  EXPECT_LT(flood.sent(), 16u * 1024 * 1024);  // what the sockets' buffers held, not what it read
  expect_stop_heard();
}

TEST_F(GuardedServer, AChunkedBodyIsCutAt4KBBeforeTheGuardIsAsked) {
  RawClient flood(port_);
  ASSERT_TRUE(flood.send("POST /api/stop HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "400\r\n" + std::string(1024, 'x') + "\r\n";
  std::string chunks;
  for (int i = 0; i < 64; ++i) chunks += chunk;
  for (int i = 0; i < 1024 && flood.send(chunks); ++i) {  // up to 64 MB
  }
  const std::string answer = flood.read_all();
  EXPECT_EQ(status_of(answer), 413) << answer.substr(0, 200);
  EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  EXPECT_LT(flood.sent(), 16u * 1024 * 1024);
  EXPECT_EQ(stops_, 0);
  // Within the limit, chunked is a body like another: heard, and refused for its missing token.
  const std::string small = "POST /api/stop HTTP/1.1\r\nHost: " + host() +
                            "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
  EXPECT_EQ(status_of(exchange(small)), 403);
  EXPECT_EQ(stops_, 0);
}

// 60 connections each sending a header line every 100 ms: each is closed
// at the request's deadline (408), a client at its bound closes its own
// oldest, and Stop from the same client is heard all the while.
TEST_F(GuardedServer, SlowConnectionsHoldNothingPastTheirDeadline) {
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 60; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    slow.back()->send("GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n");
  }
  const auto began = Clock::now();
  for (int tick = 0; tick < 3; ++tick) {
    std::this_thread::sleep_for(milliseconds(100));
    for (auto &client : slow) client->send("X-Slow: " + std::to_string(tick) + "\r\n");
  }
  expect_stop_heard();  // 300 ms into the attack
  int timed_out = 0;
  int evicted = 0;
  for (auto &client : slow) {
    const std::string answer = client->read_all(milliseconds(1500));
    EXPECT_TRUE(client->closed());
    if (status_of(answer) == 408) ++timed_out;
    if (answer.empty()) ++evicted;
  }
  EXPECT_LT(Clock::now() - began, milliseconds(1500));  // the deadline is 600 ms from each connection
  EXPECT_GE(evicted, 60 - 24 - 2);                       // 24 a client, two of them Stop and the state
  EXPECT_GE(timed_out, 20);
  EXPECT_EQ(timed_out + evicted, 60);
}

// A browser that stops reading (a frozen tab, a dead link) while the run
// changes the state: the run's changes never wait for it, another browser
// still gets every change up to the session's end, and the stalled one is
// closed once its write has not moved on for the stall's limit.
TEST_F(GuardedServer, AStalledBrowserHoldsNeitherTheRunNorTheOtherBrowsers) {
  RawClient stalled(port_);
  ASSERT_TRUE(stalled.send("GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  EventStream watching(port_);
  watching.wait_for_first_state();
  // States of some 200 KB each: the stalled stream's socket buffers fill.
  std::vector<station::Alarm> alarms(200);
  for (station::Alarm &alarm : alarms) alarm.text = std::string(1000, 'x');
  for (int change = 0; change < 200; ++change) {
    alarms[0].subject = "change " + std::to_string(change);
    state_->set_alarms(alarms);
  }
  state_->set_finished();
  server_.reset();
  const std::string text = watching.all();
  const size_t last = text.rfind("data: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(text.find("\"subject\":\"change 199\"", last), std::string::npos);
  EXPECT_NE(text.find("\"state\":\"finished\"", last), std::string::npos);
  stalled.read_all(milliseconds(5000));
  EXPECT_TRUE(stalled.closed());
}

TEST_F(GuardedServer, AClientAtItsBoundLeavesOtherClientsTheirConnections) {
  std::vector<std::unique_ptr<RawClient>> greedy;
  for (int i = 0; i < 40; ++i) {
    greedy.push_back(std::make_unique<RawClient>(port_, "127.0.0.2"));
    ASSERT_TRUE(greedy.back()->connected());
    greedy.back()->send("GET / HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(milliseconds(100));
  std::vector<std::unique_ptr<RawClient>> other;
  for (int i = 0; i < 20; ++i) {
    other.push_back(std::make_unique<RawClient>(port_, "127.0.0.3"));
    other.back()->send("GET / HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(milliseconds(100));
  int greedy_open = 0;
  for (auto &client : greedy) greedy_open += client->read_all(milliseconds(1)).empty() && !client->closed();
  int other_open = 0;
  for (auto &client : other) other_open += client->read_all(milliseconds(1)).empty() && !client->closed();
  EXPECT_EQ(greedy_open, 24);
  EXPECT_EQ(other_open, 20);
}

TEST_F(GuardedServer, StreamsPastTheirBoundAre503AndClosedAndStopIsHeard) {
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<RawClient>(port_));
    streams.back()->send("GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\nConnection: keep-alive\r\n\r\n");
  }
  std::this_thread::sleep_for(milliseconds(200));
  int served = 0;
  int refused = 0;
  for (auto &stream : streams) {
    const std::string answer = stream->read_all(milliseconds(5));
    if (status_of(answer) == 200 && !stream->closed()) ++served;
    if (status_of(answer) == 503 && stream->closed()) ++refused;
    if (status_of(answer) == 503) {
      EXPECT_NE(answer.find("Retry-After: 2"), std::string::npos);
    }
  }
  EXPECT_EQ(served, 8);
  EXPECT_EQ(refused, 12);
  expect_stop_heard();
}

// One Host check for every route: the addresses the server was reached
// on, the loopback's names for a client of this machine, names given to
// it, each with the port; nothing else, whatever the rest of the request.
TEST_F(GuardedServer, EveryRouteAnswersOnlyForThisStationsHost) {
  PageAddress address;
  address.names = {"station-7.line.example"};
  open(address);
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    bool own;
  };
  const Case hosts[] = {
      {"127.0.0.1:" + port, true},
      {"localhost:" + port, true},
      {"LocalHost:" + port, true},
      {"[::1]:" + port, true},
      {"station-7.line.example:" + port, true},
      {"STATION-7.line.example:" + port, true},
      {"attacker.example:" + port, false},
      {"127.0.0.1.attacker.example:" + port, false},
      {"station-7.line.example.attacker.example:" + port, false},
      {"127.0.0.1:" + std::to_string(port_ + 1), false},
      {"127.0.0.1", false},  // the port is not 80
      {"127.0.0.1:" + port + "@attacker.example", false},
      {"[::1]x:" + port, false},
      {"", false},
  };
  const std::string routes[] = {"GET / ",           "GET /page.js ",   "GET /api/state ",      "GET /api/events ",
                                "POST /api/start ", "POST /api/stop ", "POST /api/continue "};
  for (const Case &c : hosts) {
    for (const std::string &route : routes) {
      const std::string origin = c.host.empty() ? "" : "Origin: http://" + c.host + "\r\n";
      const std::string request = route + "HTTP/1.1\r\n" + (c.host.empty() ? "" : "Host: " + c.host + "\r\n") +
                                  origin + "X-Korvane-Token: " + kToken + "\r\nContent-Length: 0\r\n\r\n";
      RawClient client(port_);
      client.send(request);
      const std::string answer = client.read_all(milliseconds(route == "GET /api/events " ? 50 : 3000));
      if (c.own) {
        EXPECT_EQ(status_of(answer), 200) << route << c.host;
      } else {
        EXPECT_EQ(status_of(answer), 403) << route << c.host;
        EXPECT_NE(answer.find("not this station's address"), std::string::npos) << route << c.host;
      }
    }
  }
  EXPECT_EQ(starts_, 6);
  EXPECT_EQ(stops_, 6);
  EXPECT_EQ(continues_, 6);
}

// Listening on every address: the address a client reached is the
// station's, a name that leads there is not, with the token and a matching
// Origin too.
TEST_F(GuardedServer, OnEveryAddressAForeignHostIsRefusedControlAndView) {
  PageAddress everywhere;
  everywhere.host = "0.0.0.0";
  open(everywhere);
  const std::string port = std::to_string(port_);
  for (const std::string &host : {"attacker.example:" + port, "10.66.0.1:" + port}) {
    for (const char *route : {"POST /api/start ", "POST /api/stop ", "GET /api/state "}) {
      const std::string answer = exchange(route + std::string("HTTP/1.1\r\nHost: ") + host + "\r\nOrigin: http://" + host +
                                          "\r\nX-Korvane-Token: " + kToken + "\r\nContent-Length: 0\r\n\r\n");
      EXPECT_EQ(status_of(answer), 403) << route << host;
    }
  }
  EXPECT_EQ(starts_ + stops_, 0);
  expect_stop_heard();  // as 127.0.0.1:PORT, the address it was reached on
}

// What held with the server before stays: no route but the page's, no
// CORS preflight, no way out of the page's files, control still guarded.
TEST_F(GuardedServer, OnlyThePagesRoutesAnswer) {
  struct Case {
    std::string request_line;
    std::string headers;
    int status;
  };
  const std::string token = std::string("X-Korvane-Token: ") + kToken + "\r\n";
  const Case cases[] = {
      {"GET /../page.js", "", 404},
      {"GET /%2e%2e/etc/passwd", "", 404},
      {"GET /page.js/..", "", 404},
      {"GET /api/state/", "", 404},
      {"GET //api/state", "", 404},
      {"GET /index.html", "", 404},
      {"HEAD /", "", 404},
      {"OPTIONS /api/start", "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n", 404},
      {"GET /api/start", token, 404},
      {"POST /api/state", token, 404},
      {"POST /api/stop", "", 403},
      {"POST /api/stop", token + "Origin: http://evil.example\r\n", 403},
      {"POST /api/stop", token + "Sec-Fetch-Site: cross-site\r\n", 403},
      {"POST /api/stop", "X-Korvane-Token: " + std::string(kToken).substr(1) + "x\r\n", 403},
      {"GET /api/continue", token, 404},
      {"POST /api/continue", "", 403},
      {"POST /api/continue", token + "Origin: http://evil.example\r\n", 403},
      {"GET /?token=x", "", 200},
      {"GET /page.css", "", 200},
  };
  for (const Case &c : cases) {
    const std::string answer =
        exchange(c.request_line + " HTTP/1.1\r\nHost: " + host() + "\r\n" + c.headers + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(status_of(answer), c.status) << c.request_line << "\n" << c.headers;
    EXPECT_EQ(answer.find("Access-Control-"), std::string::npos);
  }
  EXPECT_EQ(stops_, 0);
  EXPECT_EQ(continues_, 0);
}

// The page's port is its station's: a second station is refused it (and
// told so at start), rather than sharing the first one's browsers; once the
// station ends, the port is free again at once, although the connections
// it closed linger.
TEST(PageServerTest, APortInUseIsRefusedAndFreeAgainOnceTheStationEnds) {
  PageState state("line-7");
  auto first = std::make_unique<PageServer>(PageAddress{}, kToken, state, PageControls{});
  const PageAddress same{"127.0.0.1", port_of(*first), {}};
  for (int i = 0; i < 3; ++i) {
    httplib::Client browser("127.0.0.1", same.port);
    ASSERT_TRUE(browser.Get("/api/state"));
  }
  PageState other("line-8");
  EXPECT_THROW(PageServer(same, kToken, other, PageControls{}), std::runtime_error);
  first.reset();
  EXPECT_NO_THROW(PageServer(same, kToken, other, PageControls{}));
}

}  // namespace
}  // namespace korvane::ui
