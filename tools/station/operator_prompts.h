// Who answers a plan's prompts at a station (run/operator_prompter.h): the
// terminal, the operator's page, or both, whichever answers first.
#ifndef KORVANE_TOOLS_STATION_OPERATOR_PROMPTS_H
#define KORVANE_TOOLS_STATION_OPERATOR_PROMPTS_H

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "run/operator_prompter.h"

namespace korvane::station {

// Enter at the terminal: a line of `in` continues (a line typed ahead too,
// as at the next handset's prompt). `in` is read only as far as it holds
// input already (in_avail()): the run's worker never waits on it.
class TerminalPrompter : public run::OperatorPrompter {
 public:
  explicit TerminalPrompter(std::istream &in) : in_(in) {}
  void ask(const std::string &, double) override {}
  std::optional<std::string> answer() override;
  void withdraw() override {}

 private:
  std::istream &in_;
};

// Asks every one of `prompters` at once; the first answer continues.
class FirstAnswer : public run::OperatorPrompter {
 public:
  explicit FirstAnswer(std::vector<run::OperatorPrompter *> prompters) : prompters_(std::move(prompters)) {}
  void ask(const std::string &text, double timeout_s) override;
  std::optional<std::string> answer() override;
  void withdraw() override;
  bool empty() const { return prompters_.empty(); }

 private:
  std::vector<run::OperatorPrompter *> prompters_;
};

}  // namespace korvane::station

#endif
