#include "trace.h"

namespace sim {

std::variant<Trace, std::string> Trace::open(const std::string &destination) {
  Trace trace;
  if (destination == "stderr") {
    trace.file_ = std::unique_ptr<std::FILE, TraceCloser>(stderr, TraceCloser{false});
    return trace;
  }
  std::FILE *f = std::fopen(destination.c_str(), "w");
  if (!f) return "cannot open trace file '" + destination + "'";
  trace.file_ = std::unique_ptr<std::FILE, TraceCloser>(f, TraceCloser{true});
  return trace;
}

void Trace::write(const std::string &line) {
  if (!file_) return;
  std::fputs(line.c_str(), file_.get());
  std::fputc('\n', file_.get());
  std::fflush(file_.get());  // a trace is read while the test runs, or after a crash
}

}  // namespace sim
