// What the step actions read from the tester, as the judge takes it: every
// library result with its status, every value as the export wrote it, and
// when each reading ended (seconds since the run began).
#ifndef KORVANE_TOOLS_RUN_READINGS_H
#define KORVANE_TOOLS_RUN_READINGS_H

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <korvane/korvane.h>

#include "bands/bands.h"
#include "run/correction.h"
#include "run/tester.h"

namespace korvane::run {

// The step needs a call on its band and none is up: nothing was sent.
struct NoCall {};

// A `band` step: nothing to read.
struct BandSelected {};

struct CellReadings {
  // The exports sent in order, up to and with the first that failed.
  std::vector<std::pair<const char *, Status>> sent;
  double ended = 0.0;
  AppliedAttenuation attenuation;  // what ConfigCmuGSM sent, and why
};

// A `channel` step: SetTchNumberGSM, SetTchLevelGSM when a level is given,
// SetAttnGSM with the attenuations at the new channel.
struct ChannelReadings {
  std::vector<std::pair<const char *, Status>> sent;
  AppliedAttenuation attenuation;
  KvLong state = KV_STATE_OFF;
  double ended = 0.0;
};

struct CallReadings {
  Status result;
  KvLong state = KV_STATE_OFF;
  double ended = 0.0;
};

struct PowerReading {
  KvLong pcl = 0;
  Status set;                   // SetPclGSM
  KvLong state = KV_STATE_OFF;  // what SetPclGSM read
  Status read;                  // ReadPowerGSM, when the PCL was set
  double dbm = KV_POWER_MISSING;
  double ended = 0.0;
};
struct PowerReadings {
  std::vector<PowerReading> levels;  // in the plan's order; fewer when the run was stopped
};

struct ModulationReadings {
  Status result;
  double peak = 0.0, rms = 0.0, frequency = 0.0;
  double ended = 0.0;
};

struct RxLevelReadings {
  Status result;
  KvLong level = KV_RX_LEVEL_MISSING;
  double tch_level_dbm = 0.0;  // what the cell sends the handset
  double ended = 0.0;
};

// One ReadFERGSM.
struct ErrorRatios {
  double level_dbm = 0.0;
  Status result;
  KvLong state = KV_STATE_OFF;
  double class_ib = 0.0, class_ii = 0.0, fer = 0.0;
  double ended = 0.0;
};

struct SensitivityReadings {
  std::vector<ErrorRatios> levels;  // from the start level down
  bool end_reached = false;         // the next level would have been below the end level
  double ended = 0.0;
};

struct ImeiReadings {
  Status result;
  std::string text;
  double ended = 0.0;
};

struct HandoverReadings {
  Status result;
  KvLong state = KV_STATE_OFF;  // read on the target band after a handover that did not fail
  double ended = 0.0;
};

struct ReleaseReadings {
  Status result;
  KvLong state = KV_STATE_OFF;
  double ended = 0.0;
};

struct SwitchOffReadings {
  Status result;
  double ended = 0.0;
};

// A `prompt` step: where the operator continued; "" when nobody was asked
// (a dry run: it answered itself).
struct PromptReadings {
  std::string answered_at;
  double ended = 0.0;
};

using Readings = std::variant<NoCall, BandSelected, CellReadings, CallReadings, PowerReadings, ModulationReadings,
                              RxLevelReadings, ErrorRatios, SensitivityReadings, ImeiReadings, HandoverReadings,
                              ReleaseReadings, SwitchOffReadings, ChannelReadings, PromptReadings>;

// The tester's no-result value, or not a number.
bool no_result(double value);
// A call counts as up in state 3, and in state 5 as the library treats it.
bool call_up(KvLong state);

}  // namespace korvane::run

#endif
