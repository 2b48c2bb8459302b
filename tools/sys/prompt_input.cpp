#include "sys/prompt_input.h"

#include <cerrno>
#include <chrono>
#include <streambuf>
#include <thread>
#include <vector>

#include "sys/stop_requests.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/stat.h>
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

#ifdef _WIN32
// A whole line waits in the console's input: a read returns it at once.
bool console_line_waiting(HANDLE input) {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0) return false;
  std::vector<INPUT_RECORD> events(count);
  DWORD read = 0;
  if (!PeekConsoleInputA(input, events.data(), count, &read)) return false;
  for (DWORD i = 0; i < read; ++i) {
    const INPUT_RECORD &event = events[i];
    if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        event.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
      return true;
    }
  }
  return false;
}
#endif

// Bytes standard input holds now, without waiting: 0 when none (or when a
// read would wait), -1 at its end.
long bytes_waiting() {
#ifdef _WIN32
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const DWORD type = GetFileType(input);
  if (type == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return -1;  // the writer has gone
    return static_cast<long>(available);
  }
  DWORD mode = 0;
  if (type == FILE_TYPE_CHAR && GetConsoleMode(input, &mode)) return console_line_waiting(input) ? 1 : 0;
  return 0;
#else
  pollfd input{0, POLLIN, 0};
  const int ready = ::poll(&input, 1, 0);
  if (ready <= 0) return 0;
  return (input.revents & POLLIN) ? 1 : -1;
#endif
}

class PromptInput : public std::streambuf {
 protected:
  // What a read can take now without waiting for input: the line (or the
  // bytes) that are in, read into the buffer.
  std::streamsize showmanyc() override {
    if (bytes_waiting() == 0) return 0;
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) return -1;
    return egptr() - gptr();
  }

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

bool standard_input_is_interactive() {
#ifdef _WIN32
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(input);
  DWORD mode = 0;
  return type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && GetConsoleMode(input, &mode));
#else
  struct stat status {};
  if (::fstat(0, &status) != 0) return false;
  return ::isatty(0) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
#endif
}

std::istream &prompt_input() {
  static PromptInput buffer;
  static std::istream stream(&buffer);
  return stream;
}

}  // namespace korvane::sys
