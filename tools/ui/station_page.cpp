/*
 * Joins the page's server to the station's session. ServedPage passes what the session shows on to
 * PageState, and answers the page's controls through callbacks it gives to PageServer. Starts and
 * sign-ins go through StartChannel, which takes the terminal's lines as well, so both sources obey
 * one lock; approvals go to the session's ChangeControl. open_station_page builds it all, and
 * sign_in_first must then hand over the change control before the page can approve anything.
 */
#include "ui/station_page.h"

#include <stdexcept>

#include "sys/stop_requests.h"
#include "ui/page_server.h"
#include "ui/page_state.h"
#include "ui/start_channel.h"
#include "run/run_clock.h"
#include "station/serial.h"
#include "util/random_hex.h"
#include "util/utc_time.h"

namespace korvane::ui {

namespace {

// Continue on the page, or Enter at the terminal the page's channel reads.
class PagePrompter : public run::OperatorPrompter {
 public:
  PagePrompter(PageState &state, StartChannel &channel) : state_(state), channel_(channel) {}
  // The channel is told first: a line typed as soon as the page shows the prompt then answers it,
  // and is not taken for a serial.
  void ask(const std::string &text, double timeout_s) override {
    channel_.ask_operator();
    state_.ask_operator(text, timeout_s);
  }
  // Never waits: the caller asks again while it gets nullopt. When both sides have answered, the
  // page is named.
  std::optional<std::string> answer() override {
    if (state_.prompt_answered()) return "the page";
    if (channel_.operator_answered()) return "the terminal";
    return std::nullopt;
  }
  // Needed after an answer too: until end_prompt, the channel goes on swallowing terminal lines as
  // answers, and none of them can start a run.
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
  // The callbacks hold `this`, so the object must stay at one address for as long as the server
  // lives.
  ServedPage(const PageAddress &address, std::string token, const std::string &station,
             const station::SerialFormat &serial_format)
      : state_(station),
        channel_(state_, serial_format),
        prompter_(state_, channel_),
        server_(address, std::move(token), state_,
                PageControls{[this](const std::string &serial) { return channel_.offer(serial); },
                             [this] { return stop(); }, [this] { return state_.continue_prompt(); },
                             serial_format,
                             [this](const std::string &name) { return sign_in(name); },
                             [this](const std::string &engineer, const std::string &secret) {
                               return approve(engineer, secret);
                             }}) {}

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
  std::string signed_in() override { return channel_.signed_in(); }
  // `control` is not owned and must outlive its use by the page. When it is null, approve answers
  // 404.
  void sign_in_first(const std::string &name, station::ChangeControl *control) override {
    channel_.sign_in_first(name);
    control_ = control;
    if (control_) state_.set_changes(true, control_->refusal());
  }
  std::string url() const { return server_.url(); }

 private:
  // The page's Stop stops the run under way alone, once: the station then
  // waits for the next start (sys/stop_requests.h).
  PageControls::Stopped stop() {
    if (!state_.running()) return PageControls::Stopped::kNoRun;
    // A false return is reported as a stop asked for already.
    return sys::request_run_stop("Stop on the operator's page") ? PageControls::Stopped::kStopping
                                                                : PageControls::Stopped::kAskedAlready;
  }

  // Between runs only: a run's operator is the one who started it.
  ControlAnswer sign_in(const std::string &name) {
    // A refused name is known by `error` alone: an empty cleaned name without an error is a
    // sign-out.
    std::string error;
    const std::string cleaned = station::clean_operator(name, error);
    if (!error.empty()) return {400, error};
    // The channel checks under its own lock that the station waits and no start is pending, so a
    // sign-in cannot change the operator of a start already taken.
    if (!channel_.sign_in(cleaned)) return {409, "not during a run: sign in once the station waits for a start"};
    return {200, cleaned.empty() ? "signed out" : "signed in: " + cleaned};
  }

  ControlAnswer approve(const std::string &engineer, const std::string &secret) {
    if (!control_) return {404, "this station has no engineer's secret: nothing to approve"};
    // Checked before the secret is looked at, so during a run even a right secret gets 409.
    if (!state_.waiting()) return {409, "not during a run: approve once the station waits for a start"};
    station::ChangeControl::Outcome approval;
    try {
      approval = control_->approve(engineer, secret, util::utc_iso8601(run::unix_now()));
    } catch (const store::ApprovalsError &e) {
      // Trouble with the stored approvals becomes an answer to the page instead of an exception in
      // its server.
      return {500, e.what()};
    }
    // 403 is kept for a wrong secret; other refusals are 400.
    if (!approval.refused.empty()) return {approval.wrong_secret ? 403 : 400, approval.refused};
    // The refusal is asked for again, since the approval may have changed it, and the page would
    // otherwise show the old one.
    state_.set_changes(true, control_->refusal());
    if (approval.made.empty()) return {200, "nothing to approve"};
    std::string files;
    for (const station::Approval &a : approval.made) files += (files.empty() ? "" : ", ") + station::file_words(a.kind);
    // front() relies on the return above for an empty list. Two approved files read as "approved
    // by NAME: first, second".
    return {200, "approved by " + approval.made.front().engineer + ": " + files};
  }

  // The order of these members counts. The channel, the prompter and the server are given
  // references to state_, so it is built first. Destruction runs backwards: server_ goes before
  // the objects its callbacks reach.
  PageState state_;
  StartChannel channel_;
  PagePrompter prompter_;
  station::ChangeControl *control_ = nullptr;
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
  // Used only without a token file; a file's token replaces it.
  std::string token = util::random_hex128();
  if (token_file) {
    token = read_token_file(*token_file, error);
    // An empty token counts as a failed read, so the page is never opened with one from a file.
    if (token.empty()) return nullptr;
  }
  // A std::runtime_error while the page is built or announced becomes nullptr with its text in
  // `error`; other kinds of exception pass to the caller.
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
