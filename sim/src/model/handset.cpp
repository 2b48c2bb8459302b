/*
 * Turns a scenario's handset name into a profile by starting from the struct defaults and changing
 * one field per name; an unknown name yields nullopt.
 */
#include "handset.h"

namespace sim {

const std::vector<std::string> &builtin_handset_names() {
  // Built once and returned by reference; a name added here also needs its branch in
  // builtin_handset.
  static const std::vector<std::string> names{"default",       "absent",     "no-answer",
                                              "poor-receiver", "drops-call", "calls-in"};
  return names;
}

std::optional<HandsetProfile> builtin_handset(std::string_view name) {
  HandsetProfile p;
  if (name == "default") return p;
  if (name == "absent") {
    p.present = false;
  } else if (name == "no-answer") {
    p.answers = false;
  } else if (name == "poor-receiver") {
    p.sensitivity = -98.0;  // misses the -102 dBm reference sensitivity
  } else if (name == "drops-call") {
    p.drop_after = 20.0;
  } else if (name == "calls-in") {
    p.call_in_after = 5.0;
  } else {
    return std::nullopt;
  }
  return p;
}

}  // namespace sim
