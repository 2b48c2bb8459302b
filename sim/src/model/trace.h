// The trace: one line per driver call (time, operation, arguments, status,
// signalling state), written to a file or to stderr when enabled.
#ifndef SIM_MODEL_TRACE_H
#define SIM_MODEL_TRACE_H

#include <cstdio>
#include <memory>
#include <string>
#include <variant>

namespace sim {

// Closes a trace file, leaves stderr open.
struct TraceCloser {
  bool owned = true;
  void operator()(std::FILE *f) const {
    if (owned) std::fclose(f);
  }
};

class Trace {
 public:
  Trace() = default;  // disabled
  // "stderr" or a file name (created or truncated); the error names the file.
  static std::variant<Trace, std::string> open(const std::string &destination);

  bool enabled() const { return file_ != nullptr; }
  void write(const std::string &line);

 private:
  std::unique_ptr<std::FILE, TraceCloser> file_;
};

}  // namespace sim

#endif
