// The page's server as a station's end meets it: stopped as soon as it has
// started (the operator typed "q" before any browser came), and stopped
// right after the session's last change, which a browser must still see.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// The page's port is its station's: a second station is refused it (and
// told so at start), rather than sharing the first one's browsers; once the
// station ends, the port is free again at once, although the connections
// it closed linger.
TEST(PageServerTest, APortInUseIsRefusedAndFreeAgainOnceTheStationEnds) {
  PageState state("line-7");
  auto first = std::make_unique<PageServer>(PageAddress{}, kToken, state, PageControls{});
  const PageAddress same{"127.0.0.1", port_of(*first)};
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
