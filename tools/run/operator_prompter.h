// The operator at the bench, whom a plan's `prompt` step asks to do a manual
// step (close the shield box) and waits for: on the operator's page, at the
// terminal, or both, whichever answers first. The run's worker asks, looks
// for the answer between short waits of the run's clock, and withdraws the
// prompt however the step ends (answered, past its deadline, stopped).
#ifndef KORVANE_TOOLS_RUN_OPERATOR_PROMPTER_H
#define KORVANE_TOOLS_RUN_OPERATOR_PROMPTER_H

#include <optional>
#include <string>

namespace korvane::run {

class OperatorPrompter {
 public:
  virtual ~OperatorPrompter() = default;
  // Shows `text` until it is answered or withdrawn; `timeout_s` is how long
  // the operator has.
  virtual void ask(const std::string &text, double timeout_s) = 0;
  // Where the operator continued ("the page", "the terminal") once they
  // have; nullopt until then. Never waits.
  virtual std::optional<std::string> answer() = 0;
  // The prompt is over: shown no longer, and an answer that comes now is
  // not taken for the next prompt.
  virtual void withdraw() = 0;
};

// How often the worker looks for the operator's answer, in seconds of the
// run's clock.
constexpr double kOperatorLookSeconds = 0.05;

}  // namespace korvane::run

#endif
