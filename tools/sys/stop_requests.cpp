#include "sys/stop_requests.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <ctime>
#endif

namespace korvane::sys {

namespace {

std::atomic<const char *> g_first{nullptr};
std::atomic<long long> g_first_ms{0};  // when the first request came, on the monotonic clock
std::atomic<bool> g_urgent{false};
std::atomic<bool> g_done{false};
std::atomic<bool> g_final{false};
std::atomic<const char *> g_run_stop{nullptr};
std::atomic<long long> g_run_stop_ms{0};  // when the run's own stop came
// Ctrl-Z's holds: the total of those that ended, and the start of the one
// under way, written by the handler around the hold and read by any thread,
// with `g_hold_changes` odd while the handler writes (a sequence lock: the
// handler cannot take a mutex). The start is written before the process
// stops, so that a thread resumed before the handler sees the hold.
std::atomic<long long> g_held_ms{0};
std::atomic<long long> g_hold_began_ms{0};
std::atomic<unsigned> g_hold_changes{0};
static_assert(std::atomic<const char *>::is_always_lock_free, "the handlers need a lock-free flag");
static_assert(std::atomic<long long>::is_always_lock_free, "the handlers need a lock-free clock");

// Milliseconds on a clock that a signal handler may read (clock_gettime is
// async-signal-safe), never 0.
long long monotonic_ms() {
#ifdef _WIN32
  return static_cast<long long>(GetTickCount64()) + 1;
#else
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
#endif
}

#ifdef _WIN32
// Windows ends the process once the handler of a console close returns (and
// after about 5 s in any case): hold it until the records are written.
constexpr double kCloseHoldSeconds = 4.5;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: request_stop("Ctrl-C"); return TRUE;
    case CTRL_BREAK_EVENT: request_stop("Ctrl-Break"); return TRUE;
    case CTRL_CLOSE_EVENT:
      g_final.store(true);
      request_stop("console close");
      for (double held = 0.0; !g_done.load() && held < kCloseHoldSeconds; held += 0.05) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return TRUE;
    default: return FALSE;
  }
}
#else
void on_signal(int number) {
  request_stop(number == SIGINT    ? "SIGINT"
               : number == SIGHUP  ? "SIGHUP"
               : number == SIGQUIT ? "SIGQUIT"
                                   : "SIGTERM");
}

struct sigaction hold_action {};

// Ctrl-Z: the process stops as it would without a handler (its default
// action, raised again), and the time until SIGCONT resumes it is noted.
void on_hold(int) {
  const int saved_errno = errno;
  const long long from = monotonic_ms();
  g_hold_changes.fetch_add(1);
  g_hold_began_ms.store(from);
  g_hold_changes.fetch_add(1);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // held here until resumed
  g_hold_changes.fetch_add(1);
  g_held_ms.fetch_add(monotonic_ms() - from);
  g_hold_began_ms.store(0);
  g_hold_changes.fetch_add(1);
  sigaction(SIGTSTP, &hold_action, nullptr);
  errno = saved_errno;
}
#endif

}  // namespace

void request_stop(const char *name) {
  const long long now = monotonic_ms();
  // A stop of the run alone under way was the first of the two.
  const long long run_stop_ms = g_run_stop.load() != nullptr ? g_run_stop_ms.load() : 0;
  long long none_yet = 0;
  g_first_ms.compare_exchange_strong(none_yet, run_stop_ms != 0 ? run_stop_ms : now);
  const char *no_request = nullptr;
  if (g_first.compare_exchange_strong(no_request, name) && run_stop_ms == 0) return;
  if (now - g_first_ms.load() > static_cast<long long>(kRepeatSeconds * 1000)) g_urgent.store(true);
}

bool request_run_stop(const char *name) {
  const char *none = nullptr;
  if (g_first.load() != nullptr || !g_run_stop.compare_exchange_strong(none, name)) return false;
  g_run_stop_ms.store(monotonic_ms());
  return true;
}

const char *run_stop_request() {
  const char *first = g_first.load();
  return first != nullptr ? first : g_run_stop.load();
}

void clear_run_stop() {
  g_run_stop.store(nullptr);
  g_run_stop_ms.store(0);
}

const char *stop_request() { return g_first.load(); }

bool stop_is_urgent() { return g_urgent.load(); }

bool stop_request_is_final() { return g_final.load(); }

bool end_at_once() { return g_urgent.load() || g_final.load(); }

double held_seconds() {
  for (;;) {
    const unsigned before = g_hold_changes.load();
    const long long ended = g_held_ms.load();
    const long long began = g_hold_began_ms.load();
    if (before % 2 == 0 && g_hold_changes.load() == before) {
      return static_cast<double>(ended + (began != 0 ? monotonic_ms() - began : 0)) / 1000.0;
    }
  }
}

void stop_handlers_done() { g_done.store(true); }

void install_stop_handlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // SIGHUP: the terminal the station runs in was closed, the most common way
  // its window goes away. SIGQUIT: Ctrl-\, which would otherwise end the
  // program with the call up.
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
  // Ctrl-Z is left ignored where it was (a service, a job without job control).
  hold_action.sa_handler = on_hold;
  sigemptyset(&hold_action.sa_mask);
  hold_action.sa_flags = SA_RESTART;
  struct sigaction before {};
  if (sigaction(SIGTSTP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
    sigaction(SIGTSTP, &hold_action, nullptr);
  }
  // A reader of standard output that went away (korvane-run | head) is a
  // write that fails, seen and reported like any other, not the end of the
  // program with the call up.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

}  // namespace korvane::sys
