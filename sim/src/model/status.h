// Driver statuses the simulator returns. Errors are negative, as instrument
// drivers report them; 0 is success.
#ifndef SIM_MODEL_STATUS_H
#define SIM_MODEL_STATUS_H

#include <korvane/korvane.h>

namespace sim {

namespace status {
constexpr KvLong kOk = 0;
constexpr KvLong kInvalidSession = -1001;  // not an open session of the right kind
constexpr KvLong kInvalidBand = -1002;     // band number outside 1 to 4
constexpr KvLong kOutOfRange = -1003;      // a value the instrument rejects
constexpr KvLong kWrongState = -1004;      // not possible in the present signalling state
constexpr KvLong kBadText = -1005;         // a list or command text that does not parse
constexpr KvLong kUnknownCommand = -1006;  // a raw command the tester does not know
constexpr KvLong kNoMeasurement = -1007;   // no finished measurement to fetch
constexpr KvLong kBadResource = -1008;     // RSCMU_init: not a simulator resource, or a bad option
constexpr KvLong kBadScenario = -1009;     // RSCMU_init: the scenario does not load
constexpr KvLong kBadTrace = -1010;        // RSCMU_init: the trace cannot be opened
constexpr KvLong kNullPointer = -1011;     // a required pointer is null
constexpr KvLong kInternal = -1012;        // the two driver libraries disagree on an operation
}  // namespace status

// A short text for a status; statuses the simulator never produces itself
// (injected by a scenario) get a text that says so.
const char *status_text(KvLong status);

}  // namespace sim

#endif
