#include "ui/start_channel.h"

#include <cerrno>
#include <chrono>
#include <iostream>

#include <unistd.h>

namespace korvane::ui {

StartChannel::~StartChannel() {
  // The reader may be blocked on the terminal for good: it holds nothing of
  // ours but what a process's end frees.
  if (reader_) reader_->detach();
}

namespace {

// A line of standard input read from its file descriptor: std::getline on
// std::cin would hold stdio's lock on stdin while it waits, and a process
// that ends flushes every stdio stream under its lock.
bool read_line(std::istream &in, std::string &line) {
  if (&in != &std::cin) return static_cast<bool>(std::getline(in, line));
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

void StartChannel::read_terminal(std::istream &in) {
  reader_.emplace([this, &in] {
    std::string line;
    while (read_line(in, line)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (prompting_) {
        prompt_answered_ = true;
        continue;
      }
      std::string error;
      const std::optional<station::Start> start = station::start_from_line(line, error, serial_format_);
      if (!start) {
        refused_.push_back(error);
      } else if (!pending_) {
        pending_ = start;
      }
      arrived_.notify_all();
    }
  });
}

std::string StartChannel::offer(const std::string &serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_ || pending_) return "the station is not waiting for a start";
  if (operator_.empty()) return "no operator is signed in: sign in first";
  pending_ = station::Start{true, serial};
  arrived_.notify_all();
  return "";
}

bool StartChannel::sign_in(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_ || pending_) return false;
  operator_ = name;
  state_.set_operator(name);
  return true;
}

std::string StartChannel::signed_in() {
  std::lock_guard<std::mutex> lock(mutex_);
  return operator_;
}

void StartChannel::sign_in_first(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  operator_ = name;
  state_.set_operator(name);
}

station::Start StartChannel::wait(std::ostream &out, const std::function<bool()> &stop_requested) {
  out << station::kNextHandsetPrompt << " (or Start on the page): " << std::flush;
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_ = true;
  state_.set_waiting(true);
  for (;;) {
    // Lines that were no serial, typed before or while waiting.
    for (const std::string &error : refused_) {
      out << "\nkorvane-run: " << error << '\n' << station::kNextHandsetPrompt << " (or Start on the page): ";
    }
    if (!refused_.empty()) out << std::flush;
    refused_.clear();
    // A start from the terminal is the signed-in operator's too; with
    // nobody signed in it starts nothing.
    if (pending_ && pending_->test && operator_.empty()) {
      pending_.reset();
      out << "\nkorvane-run: no operator is signed in: sign in at the page first\n"
          << station::kNextHandsetPrompt << " (or Start on the page): " << std::flush;
      continue;
    }
    if (pending_ || (stop_requested && stop_requested())) break;
    arrived_.wait_for(lock, std::chrono::milliseconds(50));
  }
  waiting_ = false;
  state_.set_waiting(false);
  const station::Start start = pending_.value_or(station::Start{});
  pending_.reset();
  if (start.test && !start.serial.empty()) out << start.serial;
  out << '\n' << std::flush;
  return start;
}

void StartChannel::ask_operator() {
  std::lock_guard<std::mutex> lock(mutex_);
  prompting_ = true;
  prompt_answered_ = false;
}

bool StartChannel::operator_answered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return prompt_answered_;
}

void StartChannel::end_prompt() {
  std::lock_guard<std::mutex> lock(mutex_);
  prompting_ = prompt_answered_ = false;
}

}  // namespace korvane::ui
