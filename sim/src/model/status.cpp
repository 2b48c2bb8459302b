/*
 * Maps a status code to a fixed English text, which Simulator::error_message() falls back on when
 * it has no more specific detail.
 */
#include "status.h"

namespace sim {

// Returns string literals, so the caller may keep the pointer and must not free it.
const char *status_text(RsLong code) {
  switch (code) {
    case status::kOk: return "success";
    case status::kInvalidSession: return "invalid session handle";
    case status::kInvalidBand: return "invalid band number (1 GSM900, 2 DCS1800, 3 PCS1900, 4 GSM850)";
    case status::kOutOfRange: return "value out of range";
    case status::kWrongState: return "not possible in the present signalling state";
    case status::kBadText: return "malformed list or command text";
    case status::kUnknownCommand: return "unknown remote command";
    case status::kNoMeasurement: return "no finished measurement";
    case status::kBadResource: return "not a simulator resource or bad option";
    case status::kBadScenario: return "scenario does not load";
    case status::kBadTrace: return "trace cannot be opened";
    case status::kNullPointer: return "null pointer argument";
    case status::kInternal: return "driver libraries disagree on an operation";
    case status::kSimulatorFault: return "the simulator failed internally";
  }
  // A scenario may inject any number as a status, so a code without a case above is put down to
  // it.
  return "status injected by the scenario";
}

}  // namespace sim
