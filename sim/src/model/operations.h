// The table of driver operations the simulator knows: name, argument shape,
// where it may be called and what it does. The dispatcher, the scenario
// parser (operation and output names) and the trace all read it.
#ifndef SIM_MODEL_OPERATIONS_H
#define SIM_MODEL_OPERATIONS_H

#include <array>
#include <string>
#include <string_view>

#include "args.h"

namespace sim {

class Tester;
struct BandUnit;

// Where an operation runs: on a band session or on any open session.
enum class Scope { kBand, kAnySession, kBase };

struct CallContext {
  Tester &tester;
  BandUnit *band;  // null for a base session
};

using Handler = RsLong (*)(CallContext &, const Args &);

constexpr std::size_t kMaxArgs = 10;

struct Operation {
  const char *name;   // as in the trace: "Sig_ProcSignAct", "Write", "Init_GSM_Sig"
  // One letter per argument after the session, message buffer excluded:
  // L long, D double, T text, S session; l long out, d double out, t text out,
  // s session out.
  const char *shape;
  Scope scope;
  Handler run;
  // Names of outputs a scenario can turn into no-result values, by argument
  // position (null: not a reading).
  std::array<const char *, kMaxArgs> readings{};
};

// The operation of that name; both "Sig_ReadPow" and "RSCMU_GSM_Sig_ReadPow"
// are accepted. Null when there is none.
const Operation *find_operation(std::string_view name);

}  // namespace sim

#endif
