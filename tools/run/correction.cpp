/*
 * Picks the input and output attenuations for a cell, each on its own, so a plan can fix one while
 * the station's loss fills the other.
 */
#include "run/correction.h"

namespace korvane::run {

AppliedAttenuation attenuation_for(const CellSettings &cell, Band band, const CellCorrection *correction) {
  AppliedAttenuation a;
  a.input_db = cell.input_attenuation_db;
  a.output_db = cell.output_attenuation_db;
  const std::optional<ChannelLosses> losses = correction ? correction->at(band, cell.tch_channel) : std::nullopt;
  // Without losses, source stays empty and both plan flags stay false.
  if (!losses) return a;
  a.source = correction->source();
  a.losses = losses;
  a.input_from_plan = cell.input_attenuation_given;
  a.output_from_plan = cell.output_attenuation_given;
  if (!a.input_from_plan) a.input_db = losses->uplink_db;
  if (!a.output_from_plan) a.output_db = losses->downlink_db;
  return a;
}

}  // namespace korvane::run
