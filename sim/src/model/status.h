// Driver statuses the simulator returns. Errors are negative, as instrument
// drivers report them; 0 is success.
#ifndef SIM_MODEL_STATUS_H
#define SIM_MODEL_STATUS_H

#include <rscmu/types.h>

namespace sim {

namespace status {
constexpr RsLong kOk = 0;
constexpr RsLong kInvalidSession = -1001;  // not an open session of the right kind
constexpr RsLong kInvalidBand = -1002;     // band number outside 1 to 4
constexpr RsLong kOutOfRange = -1003;      // a value the instrument rejects
constexpr RsLong kWrongState = -1004;      // not possible in the present signalling state
constexpr RsLong kBadText = -1005;         // a list or command text that does not parse
constexpr RsLong kUnknownCommand = -1006;  // a raw command the tester does not know
constexpr RsLong kNoMeasurement = -1007;   // no finished measurement to fetch
constexpr RsLong kBadResource = -1008;     // RSCMU_init: not a simulator resource, or a bad option
constexpr RsLong kBadScenario = -1009;     // RSCMU_init: the scenario does not load
constexpr RsLong kBadTrace = -1010;        // RSCMU_init: the trace cannot be opened
constexpr RsLong kNullPointer = -1011;     // a required pointer is null
constexpr RsLong kInternal = -1012;        // the two driver libraries disagree on an operation
constexpr RsLong kSimulatorFault = -1013;  // the simulator itself failed (out of memory, say)
}  // namespace status

// A short text for a status; statuses the simulator never produces itself
// (injected by a scenario) get a text that says so.
const char *status_text(RsLong status);

}  // namespace sim

#endif
