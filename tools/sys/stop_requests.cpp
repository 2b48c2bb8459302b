#include "sys/stop_requests.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "sys/exit_status.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace korvane::sys {

namespace {

std::atomic<const char *> g_first{nullptr};
std::atomic<bool> g_done{false};
std::atomic<bool> g_final{false};
static_assert(std::atomic<const char *>::is_always_lock_free, "the handlers need a lock-free flag");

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
  request_stop(number == SIGINT ? "SIGINT" : number == SIGHUP ? "SIGHUP" : "SIGTERM");
}
#endif

}  // namespace

void request_stop(const char *name) {
  const char *none = nullptr;
  if (!g_first.compare_exchange_strong(none, name)) std::_Exit(kExitAborted);  // the second request
}

const char *stop_request() { return g_first.load(); }

bool stop_request_is_final() { return g_final.load(); }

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
  // its window goes away.
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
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
