/*
 * Polls for the answer to a prompt without blocking, from the terminal's waiting input or from
 * several prompters in turn.
 */
#include "station/operator_prompts.h"

namespace korvane::station {

std::optional<std::string> TerminalPrompter::answer() {
  std::streambuf &input = *in_.rdbuf();
  while (input.in_avail() > 0) {
    // Characters before the newline are consumed and dropped, so a half-read line goes on at the
    // next call.
    if (std::streambuf::traits_type::to_char_type(input.sbumpc()) == '\n') return "the terminal";
  }
  return std::nullopt;
}

void FirstAnswer::ask(const std::string &text, double timeout_s) {
  for (run::OperatorPrompter *prompter : prompters_) prompter->ask(text, timeout_s);
}

std::optional<std::string> FirstAnswer::answer() {
  for (run::OperatorPrompter *prompter : prompters_) {
    if (std::optional<std::string> at = prompter->answer()) return at;
  }
  return std::nullopt;
}

void FirstAnswer::withdraw() {
  for (run::OperatorPrompter *prompter : prompters_) prompter->withdraw();
}

}  // namespace korvane::station
