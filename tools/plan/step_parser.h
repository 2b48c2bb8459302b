// Reads the words of one plan line into its step, keeping what the steps
// before it set up (the band in force, the cells set up, the call), so that
// a step that cannot run where it stands is refused at its line.
#ifndef KORVANE_TOOLS_PLAN_STEP_PARSER_H
#define KORVANE_TOOLS_PLAN_STEP_PARSER_H

#include <optional>
#include <string>
#include <vector>

#include "plan/plan.h"

namespace korvane::plan {

using bands::Band;

// A fault in one line; parse_plan adds FILE:LINE.
struct LineError {
  std::string what;
};

class StepParser {
 public:
  explicit StepParser(Band band) : band_(band) {}

  // The step of `words` (its keyword first), or throws LineError.
  Action parse(const std::vector<std::string> &words);
  // The band the next step works on.
  Band band() const { return band_; }

  // One per kind of step (step_kinds.cpp), on the words given to parse().
  Action select_band();
  Action configure_cell();
  Action call();
  Action power();
  Action error_ratios();
  Action sensitivity();
  Action handover();
  Action change_channel();
  Action prompt();
  // A step of one word that needs a call on the current band.
  template <typename A>
  Action bare_in_call() {
    bare();
    require_call();
    return A{};
  }
  // A step of one word that ends the call of the current band.
  template <typename A>
  Action bare_ending_call() {
    bare();
    if (call_band_ == band_) call_band_.reset();
    return A{};
  }

 private:
  void arguments(std::size_t min, std::size_t max, const std::string &usage) const;
  void bare() const;
  void require_call() const;
  void require_cell(Band band) const;
  KvLong channel(const std::string &token, const std::string &what) const;
  std::vector<KvLong> hopping_list(const std::string &text) const;
  std::vector<KvLong> ba_list(const std::string &text) const;

  std::vector<std::string> words_;
  std::string keyword_;  // words_[0] in lower case
  Band band_;
  std::optional<Band> call_band_;
  std::vector<Band> configured_;  // bands with a cell step so far
};

// Readers of one word, for the step parsers and the limit settings:
// a whole number in [min, max], a finite number in [min, max].
KvLong to_integer(const std::string &token, const std::string &what, KvLong min, KvLong max);
double to_real(const std::string &token, const std::string &what, double min, double max);

}  // namespace korvane::plan

#endif
