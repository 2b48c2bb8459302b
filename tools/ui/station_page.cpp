#include "ui/station_page.h"

#include <stdexcept>

#include "sys/stop_requests.h"
#include "ui/page_server.h"
#include "ui/page_state.h"
#include "ui/start_channel.h"
#include "util/random_hex.h"

namespace korvane::ui {

namespace {

// Continue on the page, or Enter at the terminal the page's channel reads.
class PagePrompter : public run::OperatorPrompter {
 public:
  PagePrompter(PageState &state, StartChannel &channel) : state_(state), channel_(channel) {}
  void ask(const std::string &text, double timeout_s) override {
    channel_.ask_operator();
    state_.ask_operator(text, timeout_s);
  }
  std::optional<std::string> answer() override {
    if (state_.prompt_answered()) return "the page";
    if (channel_.operator_answered()) return "the terminal";
    return std::nullopt;
  }
  void withdraw() override {
    state_.withdraw_prompt();
    channel_.end_prompt();
  }

 private:
  PageState &state_;
  StartChannel &channel_;
};

class ServedPage : public StationPage {
 public:
  ServedPage(const PageAddress &address, std::string token, const std::string &station,
             const station::SerialFormat &serial_format)
      : state_(station),
        channel_(state_, serial_format),
        prompter_(state_, channel_),
        server_(address, std::move(token), state_,
                PageControls{[this](const std::string &serial) { return channel_.offer(serial); },
                             [this] { return stop(); }, [this] { return state_.continue_prompt(); },
                             serial_format}) {}

  run::RunObserver &observer() override { return state_; }
  void set_handset(const std::string &serial, int attempt) override { state_.set_handset(serial, attempt); }
  void not_tested(const std::string &serial, result::Verdict verdict, const std::string &message) override {
    state_.not_tested(serial, verdict, message);
  }
  void counted(const station::RunSummary &run, const station::TallyFigures &figures) override {
    state_.counted(run, figures);
  }
  void set_health(const station::StationHealth &health) override { state_.set_health(health); }
  void shift_began(double began, const station::TallyFigures &figures) override {
    state_.shift_began(began, figures);
  }
  station::Start wait_for_start(std::ostream &out, const std::function<bool()> &stop_requested) override {
    return channel_.wait(out, stop_requested);
  }
  void read_terminal(std::istream &in) override { channel_.read_terminal(in); }
  void set_alarms(const std::vector<station::Alarm> &alarms) override { state_.set_alarms(alarms); }
  void finish(const std::string &must_restart) override { state_.set_finished(must_restart); }
  run::OperatorPrompter &prompter() override { return prompter_; }
  std::string url() const { return server_.url(); }

 private:
  // The page's Stop stops the run under way alone, once: the station then
  // waits for the next start (sys/stop_requests.h).
  PageControls::Stopped stop() {
    if (!state_.running()) return PageControls::Stopped::kNoRun;
    return sys::request_run_stop("Stop on the operator's page") ? PageControls::Stopped::kStopping
                                                                : PageControls::Stopped::kAskedAlready;
  }

  PageState state_;
  StartChannel channel_;
  PagePrompter prompter_;
  PageServer server_;  // last: it serves until the rest is gone
};

}  // namespace

std::unique_ptr<StationPage> open_station_page(const std::string &address, const std::vector<std::string> &names,
                                               const std::optional<std::string> &token_file,
                                               const std::string &station, const station::SerialFormat &serial_format,
                                               std::ostream &err, std::string &error) {
  std::optional<PageAddress> parsed = parse_page_address(address, error);
  if (!parsed) return nullptr;
  parsed->names = names;
  std::string token = util::random_hex128();
  if (token_file) {
    token = read_token_file(*token_file, error);
    if (token.empty()) return nullptr;
  }
  try {
    auto page = std::make_unique<ServedPage>(*parsed, token, station, serial_format);
    err << "korvane-run: the operator's page: " << page->url() << '\n' << std::flush;
    return page;
  } catch (const std::runtime_error &e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace korvane::ui
