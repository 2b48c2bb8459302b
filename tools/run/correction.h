// The station's own losses, which a cell step (and a channel step) sends the
// tester as its external attenuations, so that levels and powers read at the
// handset's connector. A plan's own attn-in=/attn-out= win over them.
#ifndef KORVANE_TOOLS_RUN_CORRECTION_H
#define KORVANE_TOOLS_RUN_CORRECTION_H

#include <optional>
#include <string>

#include <korvane/korvane.h>

#include "bands/bands.h"

namespace korvane::run {

using bands::Band;
using bands::CellSettings;

// Losses in dB at one channel: uplink from the handset to the tester's input,
// downlink from the tester's output to the handset.
struct ChannelLosses {
  double uplink_db = 0.0;
  double downlink_db = 0.0;
};

class CellCorrection {
 public:
  virtual ~CellCorrection() = default;
  // The losses at `channel` of `band`; nullopt for a band the station has none for.
  virtual std::optional<ChannelLosses> at(Band band, KvLong channel) const = 0;
  // Where they come from, for the rows: "loss file stations/bench3.toml".
  virtual std::string source() const = 0;
};

// What a cell or channel step sent as the external attenuations, and why.
struct AppliedAttenuation {
  double input_db = 0.0;
  double output_db = 0.0;
  std::optional<ChannelLosses> losses;  // the station's at the channel, when it has some for the band
  bool input_from_plan = false;         // attn-in= won over the losses
  bool output_from_plan = false;        // attn-out= won over them
  std::string source;                   // the correction's source, with `losses`
};

// The attenuations for `cell` (its TCH channel) on `band`: the plan's where
// given, else the correction's, else the cell's defaults.
AppliedAttenuation attenuation_for(const CellSettings &cell, Band band, const CellCorrection *correction);

}  // namespace korvane::run

#endif
