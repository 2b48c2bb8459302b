#include "sys/prompt_input.h"

#include <cerrno>
#include <chrono>
#include <streambuf>
#include <thread>

#include "sys/stop_requests.h"

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace korvane::sys {

namespace {

#ifdef _WIN32
// How long an empty console read waits for the Ctrl-C handler's note.
constexpr double kCtrlWaitSeconds = 0.5;
#else
// How long one wait for input lasts before the stop requests are looked at.
constexpr int kPollMilliseconds = 50;
#endif

class PromptInput : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      if (stop_request() != nullptr) return traits_type::eof();
#ifdef _WIN32
      const int got = _read(0, buffer_, sizeof buffer_);
      // Ctrl-C ends a console read with nothing read; the handler that notes
      // the request runs on a thread of its own, and may come just after.
      if (got <= 0 && _isatty(0)) {
        for (double waited = 0.0; stop_request() == nullptr && waited < kCtrlWaitSeconds; waited += 0.01) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
#else
      pollfd input{0, POLLIN, 0};
      const int ready = ::poll(&input, 1, kPollMilliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      const long got = ready < 0 ? -1 : static_cast<long>(::read(0, buffer_, sizeof buffer_));
      if (got < 0 && errno == EINTR) continue;
#endif
      if (got <= 0) return traits_type::eof();
      setg(buffer_, buffer_, buffer_ + got);
      return traits_type::to_int_type(*gptr());
    }
  }

 private:
  char buffer_[4096];
};

}  // namespace

std::istream &prompt_input() {
  static PromptInput buffer;
  static std::istream stream(&buffer);
  return stream;
}

}  // namespace korvane::sys
